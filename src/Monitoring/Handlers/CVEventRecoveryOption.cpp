#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Categories/VariableExpansion.h>
#include <CorvaneFoundation/Monitoring/Handlers/CVEventHandler.h>
#include <CorvaneFoundation/Monitoring/Handlers/CVEventRecoveryOption.h>
#include <CorvaneFoundation/Monitoring/Handlers/CVTaskEventRecoveryOption.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include "Monitoring/Handlers/ClassesByName.h"
#include "Monitoring/Handlers/HandlerTexts.h"

#include <map>

namespace corvane {

namespace {

ClassesByName<CVEventRecoveryOption>& optionClasses() {
    static auto* classes = [] {
        auto* made = new ClassesByName<CVEventRecoveryOption>;
        made->add(CVEventRecoveryOption::kClassName, [] { return std::make_shared<CVEventRecoveryOption>(); });
        made->add(CVTaskEventRecoveryOption::kClassName, [] { return std::make_shared<CVTaskEventRecoveryOption>(); });
        return made;
    }();
    return *classes;
}

}  // namespace

CVEventRecoveryOption::CVEventRecoveryOption() = default;
CVEventRecoveryOption::~CVEventRecoveryOption() = default;

void CVEventRecoveryOption::registerClass(std::string className, Factory factory) {
    optionClasses().add(std::move(className), std::move(factory));
}

std::shared_ptr<CVEventRecoveryOption> CVEventRecoveryOption::remoteRecoveryOptionWithConfigurationDictionary(
    const Dictionary& configuration, CVEventHandler* handler) {
    auto className = textAt(configuration, "handlerClass");
    if (className.empty()) return nullptr;
    auto option = optionClasses().make(className);
    if (option) option->initWithConfigurationDictionary(configuration, handler);
    return option;
}

std::string CVEventRecoveryOption::classForRecoveryOptionType(std::string_view type) {
    static const auto byType = [] {
        std::map<std::string, std::string, std::less<>> classes;
        for (const char* name : {"CVAdminRemoteEventRecoveryOption", "CVAdminRemoteTaskEventRecoveryOption"}) {
            auto option = optionClasses().make(name);
            if (auto optionType = option ? option->recoveryOptionType() : std::nullopt)
                classes.try_emplace(toLower(*optionType), name);
        }
        return classes;
    }();
    auto found = byType.find(toLower(type));
    return found == byType.end() ? std::string(kClassName) : found->second;
}

void CVEventRecoveryOption::initWithConfigurationDictionary(const Dictionary& configuration, CVEventHandler* handler) {
    eventHandler_ = handler;
    setConfigurationFromDictionary(configuration);
}

void CVEventRecoveryOption::setConfigurationFromDictionary(const Dictionary& configuration) {
    if (configured_ && configuration == configuration_) return;
    configuration_ = configuration;
    configured_ = true;
    const Dictionary* texts = &configuration_;
    if (auto localizable = configuration_.find("_LOCALIZABLE_");
        localizable != configuration_.end() && localizable->second.dictionary())
        texts = localizable->second.dictionary();
    auto translate = [&](std::string_view key) {
        auto text = textAt(*texts, key);
        return eventHandler_ && !text.empty() ? eventHandler_->localizedString(text) : text;
    };
    title_ = translate("title");
    description_ = translate("description");
    confirmationTitle_ = translate("confirmationDescription");
    if (confirmationTitle_.empty())
        confirmationTitle_ = CVFoundationLocalizedString("Recover", "Recovery option confirmation");
}

void CVEventRecoveryOption::applyEvent(const Dictionary& event) {
    auto title = objectWithResolvedVariables(title_, event);
    title_ = title ? textOfValue(*title) : std::string();
    description_ = textOfExpansion(CVEventHandler::resolveVariablesInObject(Value(description_), event));
}

std::shared_ptr<CVEventRecoveryOption> CVEventRecoveryOption::copy(CVEventHandler* handler) const {
    // From the dictionary as stored: what applySettings filled in is not filled in a second time.
    auto option = optionClasses().make(className());
    if (option) option->initWithConfigurationDictionary(configuration_, handler);
    return option;
}

}  // namespace corvane
