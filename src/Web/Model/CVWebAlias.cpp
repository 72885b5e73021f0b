#include <CorvaneFoundation/Web/Model/CVWebAlias.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include "Web/Model/WebRecordFields.h"

namespace corvane {

using web::AliasKeys;
using namespace web::model;

CVWebAlias::CVWebAlias(const Dictionary& settings) {
    applyRecordSettings(*this, settings);
}

Dictionary CVWebAlias::settings() const {
    return recordSettings(*this);
}

const CVObjectClass& CVWebAlias::describedClass() {
    static const CVObjectClass& described = defineRecordClass<CVWebAlias>(kClassName, [](auto field) {
        field(AliasKeys::matchType, &CVWebAlias::matchType);
        field(AliasKeys::urlPathOrRegularExpression, &CVWebAlias::urlPathOrRegularExpression);
        field(AliasKeys::fileSystemPath, &CVWebAlias::fileSystemPath);
    });
    return described;
}

const CVObjectClass& CVWebAlias::objectClass() const {
    return describedClass();
}

}  // namespace corvane
