#include <CorvaneFoundation/Web/Model/CVWebApp.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include "Web/Model/WebRecordFields.h"

namespace corvane {

using web::WebAppKeys;
using namespace web::model;

CVWebApp::CVWebApp(const Dictionary& settings) {
    applyRecordSettings(*this, settings);
}

Dictionary CVWebApp::settings() const {
    return recordSettings(*this);
}

const CVObjectClass& CVWebApp::describedClass() {
    static const CVObjectClass& described = defineRecordClass<CVWebApp>(kClassName, [](auto field) {
        field(WebAppKeys::name, &CVWebApp::name);
        field(WebAppKeys::displayName, &CVWebApp::displayName);
        field(WebAppKeys::proxies, &CVWebApp::proxies);
        field(WebAppKeys::includeFiles, &CVWebApp::includeFiles);
        field(WebAppKeys::launchKeys, &CVWebApp::launchKeys);
        field(WebAppKeys::requiredModuleNames, &CVWebApp::requiredModuleNames);
        field(WebAppKeys::requiredWebAppNames, &CVWebApp::requiredWebAppNames);
        field(WebAppKeys::requiredByWebAppNames, &CVWebApp::requiredByWebAppNames);
        field(WebAppKeys::preflightCommand, &CVWebApp::preflightCommand);
        field(WebAppKeys::startCommand, &CVWebApp::startCommand);
        field(WebAppKeys::stopCommand, &CVWebApp::stopCommand);
        field(WebAppKeys::sslPolicy, &CVWebApp::sslPolicy);
        field(WebAppKeys::requiresSSL, &CVWebApp::requiresSSL);
    });
    return described;
}

const CVObjectClass& CVWebApp::objectClass() const {
    return describedClass();
}

}  // namespace corvane
