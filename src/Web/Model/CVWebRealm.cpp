/*
 * Moves a realm record to and from its settings form, driven by the field list that its class
 * description holds.
 */
#include <CorvaneFoundation/Web/Model/CVWebRealm.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include "Web/Model/WebRecordFields.h"

namespace corvane {

using web::RealmKeys;
using namespace web::model;

CVWebRealm::CVWebRealm(const Dictionary& settings) {
    applyRecordSettings(*this, settings);
}

Dictionary CVWebRealm::settings() const {
    return recordSettings(*this);
}

const CVObjectClass& CVWebRealm::describedClass() {
    // Each key serves as settings key, property name and instance variable name at once, so
    // changing it alters the settings and the archive alike.
    static const CVObjectClass& described = defineRecordClass<CVWebRealm>(kClassName, [](auto field) {
        field(RealmKeys::folder, &CVWebRealm::folder);
        field(RealmKeys::browseGroups, &CVWebRealm::browseGroups);
    });
    return described;
}

const CVObjectClass& CVWebRealm::objectClass() const {
    return describedClass();
}

}  // namespace corvane
