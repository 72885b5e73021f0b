/*
 * Converts a network access record between its settings object and its fields, with one class
 * description naming the fields for both directions.
 */
#include <CorvaneFoundation/Web/Model/CVWebNetworkAccess.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include "Web/Model/WebRecordFields.h"

namespace corvane {

using web::NetworkAccessKeys;
using namespace web::model;

CVWebNetworkAccess::CVWebNetworkAccess(const Dictionary& settings) {
    applyRecordSettings(*this, settings);
}

Dictionary CVWebNetworkAccess::settings() const {
    return recordSettings(*this);
}

const CVObjectClass& CVWebNetworkAccess::describedClass() {
    // Built on the first call and kept for the program's life; a field not listed here is neither
    // read from settings nor written to them.
    static const CVObjectClass& described = defineRecordClass<CVWebNetworkAccess>(kClassName, [](auto field) {
        field(NetworkAccessKeys::urlPath, &CVWebNetworkAccess::urlPath);
        field(NetworkAccessKeys::allowedAddresses, &CVWebNetworkAccess::allowedAddresses);
    });
    return described;
}

const CVObjectClass& CVWebNetworkAccess::objectClass() const {
    return describedClass();
}

}  // namespace corvane
