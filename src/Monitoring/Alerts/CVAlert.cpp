#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Monitoring/Alerts/CVAlert.h>
#include <CorvaneFoundation/Monitoring/Alerts/CVAlertBundles.h>
#include <CorvaneFoundation/Monitoring/Alerts/CVAlertCoding.h>
#include <CorvaneFoundation/Platform/Format.h>

#include "Monitoring/Alerts/AlertClassRegistry.h"

#include <exception>

namespace corvane {

namespace {

Error alertError(std::string description) {
    return Error::withDescription("CVAlert", 100, std::move(description));
}

}  // namespace

CVAlert::CVAlert() : CVAlert(kClassName) {}

CVAlert::CVAlert(std::string ownClassName) : ownClassName_(std::move(ownClassName)) {
    registerClasses();
    fields_.type = ownClassName_;
    fields_.bundle = CVGetAlertBundleForClass(ownClassName_);
    fields_.creationDate = Date::now();
}

CVAlert::~CVAlert() = default;

std::shared_ptr<CVAlert> CVAlert::alertWithType(std::string type, std::string bundle) {
    auto alert = std::make_shared<CVAlert>();
    std::lock_guard guard(alert->mutex_);
    alert->fields_.type = std::move(type);
    alert->fields_.bundle = std::move(bundle);
    return alert;
}

std::shared_ptr<CVAlert> CVAlert::alertWithAlert(const CVAlert& alert) {
    auto made = std::make_shared<CVAlert>();
    made->takeFieldsOf(alert);
    return made;
}

void CVAlert::takeFieldsOf(const CVAlert& other) {
    auto taken = other.fields();
    taken.recoveryOptionLastRun.reset();
    std::lock_guard guard(mutex_);
    fields_ = std::move(taken);
}

CVAlert::Fields CVAlert::fields() const {
    std::lock_guard guard(mutex_);
    return fields_;
}

CVAlert::Subclassed CVAlert::alertSubclass() {
    auto self = weak_from_this().lock();
    auto type = this->type();
    if (auto made = CVMakeRegisteredAlert(type, *this)) return {made, std::nullopt};
    auto bundleName = bundle();
    if (CVLoadAlertBundle(bundleName)) {
        if (auto made = CVMakeRegisteredAlert(type, *this)) return {made, std::nullopt};
        return {self,
                alertError(format(CVFoundationLocalizedString("Alert type %@ not found.", "Alert type error"), type))};
    }
    if (CVLoadAllAlertBundles()) {
        if (auto made = CVMakeRegisteredAlert(type, *this)) return {made, std::nullopt};
    }
    return {self, alertError(format(CVFoundationLocalizedString("Alert bundle %@ not found.", "Alert bundle error"),
                                    bundleName))};
}

#define CORVANE_ALERT_PROPERTY(Type, getter, setter, field) \
    Type CVAlert::getter() const {                          \
        std::lock_guard guard(mutex_);                      \
        return fields_.field;                               \
    }                                                       \
    void CVAlert::setter(Type value) {                      \
        std::lock_guard guard(mutex_);                      \
        fields_.field = std::move(value);                   \
    }

CORVANE_ALERT_PROPERTY(std::string, bundle, setBundle, bundle)
CORVANE_ALERT_PROPERTY(std::string, type, setType, type)
CORVANE_ALERT_PROPERTY(std::string, identifier, setIdentifier, identifier)
CORVANE_ALERT_PROPERTY(std::optional<Date>, creationDate, setCreationDate, creationDate)
CORVANE_ALERT_PROPERTY(std::optional<Date>, sentDate, setSentDate, sentDate)
CORVANE_ALERT_PROPERTY(std::optional<Date>, readDate, setReadDate, readDate)
CORVANE_ALERT_PROPERTY(std::optional<Date>, resolvedDate, setResolvedDate, resolvedDate)
CORVANE_ALERT_PROPERTY(std::optional<Date>, recoveryOptionLastRun, setRecoveryOptionLastRun, recoveryOptionLastRun)
CORVANE_ALERT_PROPERTY(Dictionary, attributes, setAttributes, attributes)

#undef CORVANE_ALERT_PROPERTY

void CVAlert::setValueForAttribute(std::optional<Value> value, const std::string& key) {
    std::lock_guard guard(mutex_);
    if (value) {
        fields_.attributes[key] = std::move(*value);
    } else {
        fields_.attributes.erase(key);
    }
}

std::optional<Value> CVAlert::valueForUndefinedKey(const std::string& key) const {
    std::lock_guard guard(mutex_);
    auto found = fields_.attributes.find(key);
    if (found == fields_.attributes.end()) return std::nullopt;
    return found->second;
}

Dictionary CVAlert::dictionaryWithAlert(const CVAlert& alert) {
    auto fields = alert.fields();
    Dictionary dictionary = fields.attributes;
    auto putText = [&](const char* key, const std::string& text) {
        if (!text.empty()) dictionary[key] = text;
    };
    auto putDate = [&](const char* key, const std::optional<Date>& date) {
        if (date) dictionary[key] = *date;
    };
    putText("bundle", fields.bundle);
    putText("type", fields.type);
    putText("identifier", fields.identifier);
    putDate("creationDate", fields.creationDate);
    putDate("sentDate", fields.sentDate);
    putDate("readDate", fields.readDate);
    putDate("resolvedDate", fields.resolvedDate);
    return dictionary;
}

std::string CVAlert::subjectWithLocalization(const std::optional<std::string>& localization) const {
    return localizedString("Test Alert", localization);
}

std::string CVAlert::messageWithLocalization(const std::optional<std::string>& localization) const {
    return localizedString("This is a test alert.", localization);
}

std::string CVAlert::subject() const {
    try {
        return subjectWithLocalization(std::nullopt);
    } catch (const std::exception&) {
        return className();
    }
}

std::string CVAlert::message() const {
    try {
        return messageWithLocalization(std::nullopt);
    } catch (const std::exception&) {
        return identifier();
    }
}

std::string CVAlert::localizedString(const std::string& key, const std::optional<std::string>& localization) const {
    return localizedStringOfClass(type(), key, localization);
}

void CVAlert::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] { ClassRegistry::registerClass(kClassName, &CVAlert::decode); });
}

std::string CVAlert::className() const {
    return ownClassName_;
}

void CVAlert::encode(KeyedArchiver& archiver) const {
    auto fields = this->fields();
    // An empty text is no value: an alert the daemon has not numbered yet carries no identifier.
    for (auto [key, text] : {std::pair{"bundle", &fields.bundle}, std::pair{"type", &fields.type},
                             std::pair{"identifier", &fields.identifier}}) {
        if (!text->empty()) archiver.encode(key, *text);
    }
    for (auto [key, date] : {std::pair{"creationDate", fields.creationDate}, std::pair{"sentDate", fields.sentDate},
                             std::pair{"readDate", fields.readDate}, std::pair{"resolvedDate", fields.resolvedDate}}) {
        if (date) archiver.encode(key, *date);
    }
    encodeDictionary(archiver, fields.attributes, "attributes");
}

std::shared_ptr<const CodedObject> CVAlert::decode(KeyedUnarchiver& coder) {
    auto alert = std::make_shared<CVAlert>();
    Fields fields;
    fields.bundle = coder.decodeString("bundle").value_or("");
    fields.type = coder.decodeString("type").value_or("");
    fields.identifier = coder.decodeString("identifier").value_or("");
    fields.creationDate = coder.decode("creationDate").date();
    fields.sentDate = coder.decode("sentDate").date();
    fields.readDate = coder.decode("readDate").date();
    fields.resolvedDate = coder.decode("resolvedDate").date();
    fields.attributes = decodeDictionary(coder, "attributes").value_or(Dictionary{});
    std::lock_guard guard(alert->mutex_);
    alert->fields_ = std::move(fields);
    return alert;
}

}  // namespace corvane
