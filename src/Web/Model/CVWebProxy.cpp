/*
 * Fills a proxy record from a settings object and writes it back, both by way of the field list in
 * its class description.
 */
#include <CorvaneFoundation/Web/Model/CVWebProxy.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include "Web/Model/WebRecordFields.h"

namespace corvane {

using web::ProxyKeys;
using namespace web::model;

CVWebProxy::CVWebProxy(const Dictionary& settings) {
    // While the constructor body runs, objectClass() already resolves to this class's override, so
    // the fields listed below are found.
    applyRecordSettings(*this, settings);
}

Dictionary CVWebProxy::settings() const {
    return recordSettings(*this);
}

const CVObjectClass& CVWebProxy::describedClass() {
    static const CVObjectClass& described = defineRecordClass<CVWebProxy>(kClassName, [](auto field) {
        field(ProxyKeys::urls, &CVWebProxy::urls);
        field(ProxyKeys::path, &CVWebProxy::path);
    });
    return described;
}

const CVObjectClass& CVWebProxy::objectClass() const {
    return describedClass();
}

}  // namespace corvane
