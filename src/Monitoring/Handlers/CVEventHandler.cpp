#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Categories/VariableExpansion.h>
#include <CorvaneFoundation/Monitoring/Handlers/CVEventHandler.h>
#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>

#include "Monitoring/Handlers/ClassesByName.h"
#include "Monitoring/Handlers/HandlerTexts.h"

#include <map>
#include <mutex>

namespace corvane {

namespace {

constexpr std::string_view kHandlersDirectory =
    "/Applications/Corvane.app/Contents/CorvaneRoot/System/Library/EventHandlers";
constexpr std::string_view kLocalizableKey = "_LOCALIZABLE_";

ClassesByName<CVEventHandler>& handlerClasses() {
    static auto* classes = [] {
        auto* made = new ClassesByName<CVEventHandler>;
        made->add(CVEventHandler::kClassName, [] { return std::make_shared<CVEventHandler>(); });
        return made;
    }();
    return *classes;
}

/// The templates, by event type alone whatever folder they came from; process-wide, never emptied.
struct HandlerCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const CVEventHandler>> byEventType;
};

HandlerCache& handlerCache() {
    static auto* cache = new HandlerCache;
    return *cache;
}

/// Opened handler bundles stay open, so that their code stays mapped.
std::shared_ptr<const Bundle> openBundle(const std::filesystem::path& path) {
    static auto* mutex = new std::mutex;
    static auto* bundles = new std::map<std::filesystem::path, std::shared_ptr<const Bundle>>;
    std::lock_guard guard(*mutex);
    if (auto found = bundles->find(path); found != bundles->end()) return found->second;
    auto bundle = Bundle::atPath(path);
    if (!bundle) return nullptr;
    (void)(*bundle)->loadModule();  // a bundle without code serves with the base class
    bundles->emplace(path, *bundle);
    return *bundle;
}

bool boolAt(const Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    return found != dictionary.end() && found->second.boolValue();
}

/// An event type names files in the handlers folder: it may not name a folder of its own.
bool isSafeEventType(std::string_view type) {
    return !type.empty() && type.find('/') == std::string_view::npos && type.find('\0') == std::string_view::npos;
}

}  // namespace

CVEventHandler::CVEventHandler() = default;
CVEventHandler::~CVEventHandler() = default;

std::filesystem::path CVEventHandler::defaultBundleDirectory() {
    return underRoot(kHandlersDirectory);
}

void CVEventHandler::registerClass(std::string className, Factory factory) {
    handlerClasses().add(std::move(className), std::move(factory));
}

std::shared_ptr<CVEventHandler> CVEventHandler::eventHandlerWithEvent(
    const Dictionary& event, const std::optional<std::filesystem::path>& directory) {
    auto type = textAt(event, "eventType");
    if (!isSafeEventType(type)) return nullptr;
    auto withEvent = [&](const CVEventHandler& handler) {
        auto copy = handler.copy();
        if (copy) copy->setEvent(event);
        return copy;
    };
    {
        std::lock_guard guard(handlerCache().mutex);
        if (auto cached = handlerCache().byEventType.find(type); cached != handlerCache().byEventType.end())
            return withEvent(*cached->second);
    }

    auto search = (directory && !directory->empty() ? *directory : defaultBundleDirectory()).string() + "/";
    std::optional<std::filesystem::path> found;
    for (std::size_t start = 0; start <= type.size();) {
        auto dot = type.find('.', start);
        auto part = type.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        search += part + ".";
        std::error_code error;
        if (std::filesystem::exists(search + "bundle", error)) found = search + "bundle";
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (!found) return nullptr;
    auto bundle = openBundle(*found);
    if (!bundle) return nullptr;

    auto principal = textAt(bundle->infoDictionary(), "NSPrincipalClass");
    auto handler = handlerClasses().make(principal.empty() ? kClassName : principal);
    if (!handler) {
        consoleLogFormat("The principal class of the bundle at %@ is not a subclass of CVEventHandler", search);
        return nullptr;
    }
    if (!handler->initWithContentsOfBundle(*found, type)) return nullptr;
    {
        std::lock_guard guard(handlerCache().mutex);
        handlerCache().byEventType.emplace(type, handler);
    }
    return withEvent(*handler);
}

bool CVEventHandler::initWithContentsOfBundle(const std::filesystem::path& bundlePath, const std::string& eventType) {
    bundlePath_ = bundlePath;
    auto bundle = openBundle(bundlePath);
    auto resource = bundle ? bundle->pathForResource(configurationPlistName(), "plist") : std::nullopt;
    if (!resource) {
        consoleLogFormat("Failed to load the contents plist %@.plist from the bundle %@", configurationPlistName(),
                         bundlePath.string());
        return false;
    }
    auto bytes = readFile(*resource);
    auto plist = bytes ? readPropertyList(*bytes) : Result<Value>(fail(bytes.error()));
    if (!plist || !plist->dictionary()) return false;
    const auto& configuration = *plist->dictionary();

    const Dictionary* texts = nullptr;
    const Dictionary* options = nullptr;
    if (auto entry = configuration.find(eventType); entry != configuration.end() && entry->second.dictionary()) {
        texts = options = entry->second.dictionary();
    } else if (auto localizable = configuration.find(kLocalizableKey);
               localizable != configuration.end() && localizable->second.dictionary()) {
        texts = localizable->second.dictionary();
        options = &configuration;
    } else {
        return false;
    }
    templateTitle_ = eventTitle_ = localizedString(textAt(*texts, "eventTitle"));
    templateDescription_ = eventDescription_ = localizedString(textAt(*texts, "eventDescription"));
    if (auto list = options->find("recoveryOptions"); list != options->end() && list->second.array()) {
        for (const auto& element : *list->second.array()) {
            if (!element.dictionary()) continue;
            if (auto option =
                    CVEventRecoveryOption::remoteRecoveryOptionWithConfigurationDictionary(*element.dictionary(), this))
                recoveryOptions_.push_back(std::move(option));
        }
    }
    return true;
}

void CVEventHandler::setEvent(std::optional<Dictionary> event) {
    if (event == event_) return;
    event_ = std::move(event);
    const auto& values = event_.value_or(Dictionary{});
    // Always from the texts as translated: a value of the event is filled in once, never expanded.
    eventTitle_ = textOfExpansion(resolveVariablesInObject(Value(templateTitle_), values));
    eventDescription_ = textOfExpansion(resolveVariablesInObject(Value(templateDescription_), values));
    eventRead_ = boolAt(values, "eventRead");
    eventPerformed_ = boolAt(values, "eventPerformed");
    for (const auto& option : recoveryOptions_) option->applyEvent(values);
}

std::shared_ptr<CVEventHandler> CVEventHandler::copy() const {
    auto handler = handlerClasses().make(className());
    if (!handler) return nullptr;
    handler->bundlePath_ = bundlePath_;
    handler->templateTitle_ = handler->eventTitle_ = templateTitle_;
    handler->templateDescription_ = handler->eventDescription_ = templateDescription_;
    for (const auto& option : recoveryOptions_) {
        if (auto copied = option->copy(handler.get())) handler->recoveryOptions_.push_back(std::move(copied));
    }
    handler->setEvent(event_);
    return handler;
}

std::string CVEventHandler::localizedString(const std::string& key) const {
    if (key.empty()) return key;
    auto bundle = openBundle(bundlePath_);
    return bundle ? bundle->localizedString(key) : key;
}

Result<std::optional<Value>> CVEventHandler::resolveVariablesInObject(const Value& object,
                                                                      const Dictionary& variables) {
    if (const auto* array = object.array()) return resolveVariablesInArray(*array, variables);
    if (const auto* dictionary = object.dictionary()) return resolveVariablesInDictionary(*dictionary, variables);
    auto resolved = objectWithResolvedVariables(textOfValue(object), variables);
    if (!resolved) return fail(resolved.error());
    if (resolved->isNull()) return std::optional<Value>();
    return std::optional<Value>(std::move(*resolved));
}

// An element or value that fails fails the whole: a half-filled list would run or show the rest.

Result<std::optional<Value>> CVEventHandler::resolveVariablesInArray(const Array& array, const Dictionary& variables) {
    if (array.empty()) return std::optional<Value>(array);
    Array resolved;
    for (const auto& element : array) {
        auto value = resolveVariablesInObject(element, variables);
        if (!value) return fail(value.error());
        if (*value) resolved.push_back(std::move(**value));
    }
    return std::optional<Value>(std::move(resolved));
}

Result<std::optional<Value>> CVEventHandler::resolveVariablesInDictionary(const Dictionary& dictionary,
                                                                          const Dictionary& variables) {
    Dictionary resolved;
    for (const auto& [key, element] : dictionary) {
        auto value = resolveVariablesInObject(element, variables);
        if (!value) return fail(value.error());
        if (!*value) continue;
        auto expandedKey = objectWithResolvedVariables(key, variables);
        if (!expandedKey || !expandedKey->string())
            return fail(Error::withDescription(
                "com.tarvik.emond", 1,
                format(CVFoundationLocalizedString("The dictionary key %@ could not be resolved", "Event key error"),
                       key)));
        resolved[*expandedKey->string()] = std::move(**value);
    }
    return std::optional<Value>(std::move(resolved));
}

}  // namespace corvane
