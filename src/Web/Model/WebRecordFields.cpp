/*
 * Converts web records to and from settings dictionaries without code for each record class, by
 * walking the fields that a record's class description lists. applyRecordSettings() shapes each
 * settings value to the field's declared class and sets it; recordSettings() reads each field and
 * turns URLs into texts and held records into dictionaries. Both recurse through held records:
 * reading goes by way of the constructors in the table of makers, writing by way of
 * recordSettings() itself. URL texts are checked for syntax before they become URLs.
 */
#include <CorvaneFoundation/Web/Model/CVWebAlias.h>
#include <CorvaneFoundation/Web/Model/CVWebApp.h>
#include <CorvaneFoundation/Web/Model/CVWebNetworkAccess.h>
#include <CorvaneFoundation/Web/Model/CVWebProxy.h>
#include <CorvaneFoundation/Web/Model/CVWebRealm.h>
#include <CorvaneFoundation/Web/Model/CVWebRedirect.h>

#include "Web/Model/WebRecordFields.h"

#include <map>

namespace corvane::web::model {

const Value* member(const Dictionary& settings, std::string_view key) {
    const auto found = settings.find(key);
    // A JSON null counts as missing, so callers need no separate test for it.
    return found == settings.end() || found->second.isNull() ? nullptr : &found->second;
}

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// The characters that stand in a URL as they are: unreserved, reserved and the percent sign.
bool isUrlCharacter(char c) {
    return isLetter(c) || isDigit(c) || std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// A scheme begins with a letter and goes on with letters, digits, "+", "-" or "."; the empty text
// is none, so ":x" is no URL.
bool isScheme(std::string_view text) {
    if (text.empty() || !isLetter(text.front())) return false;
    for (char c : text)
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

bool isUrlText(std::string_view text) {
    if (text.empty()) return false;
    bool fragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!isUrlCharacter(c)) return false;
        // A percent sign needs two hex digits after it, and the length test comes first to keep
        // the reads inside the text. For "%4" the size is 2 and i + 2 is 2, so it fails; "%41"
        // passes.
        if (c == '%' && (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))) return false;
        if (c == '#') {
            if (fragment) return false;
            fragment = true;
        }
    }
    // A colon before the first slash, question mark or hash ends a scheme.
    const auto colon = text.find(':');
    const auto path = text.find_first_of("/?#");
    // A colon further on belongs to the path, query or fragment: "/a:b" has its slash at 0 and its
    // colon at 2 and is accepted as relative. "1a:b" has no slash, so "1a" must be a scheme and
    // fails on its leading digit.
    if (colon != std::string_view::npos && (path == std::string_view::npos || colon < path))
        return isScheme(text.substr(0, colon));
    return true;
}

namespace {

template <class R>
std::shared_ptr<const CodedObject> made(const Dictionary& settings) {
    return std::make_shared<R>(settings);
}

/// The records that records hold, made as their own classes make them from settings.
std::shared_ptr<const CodedObject> recordFromSettings(std::string_view className, const Dictionary& settings) {
    using Make = std::shared_ptr<const CodedObject> (*)(const Dictionary&);
    // A record class held inside another needs an entry here; without one its elements convert to
    // null and are dropped from their lists and maps.
    static const std::map<std::string_view, Make> makers = {
        {CVWebAlias::kClassName, &made<CVWebAlias>},
        {CVWebApp::kClassName, &made<CVWebApp>},
        {CVWebNetworkAccess::kClassName, &made<CVWebNetworkAccess>},
        {CVWebProxy::kClassName, &made<CVWebProxy>},
        {CVWebRealm::kClassName, &made<CVWebRealm>},
        {CVWebRedirect::kClassName, &made<CVWebRedirect>},
    };
    const auto found = makers.find(className);
    return found == makers.end() ? nullptr : found->second(settings);
}

/// A settings value as an element of class `className` holds it; null when it cannot.
Value elementFromSettings(const Value& value, std::string_view className) {
    // The class name decides the accepted form: a URL or a string needs a text, and other names
    // need an object and a maker.
    if (className == "NSURL") {
        const std::string* text = value.string();
        return text && isUrlText(*text) ? Value(Url{*text}) : Value();
    }
    if (className == "NSString") return value.string() ? value : Value();
    if (const Dictionary* object = value.dictionary())
        if (auto record = recordFromSettings(className, *object)) return Value(std::move(record));
    return Value();
}

/// A settings value as `field` holds it: lists and maps keep the elements that their class can hold.
Value fieldFromSettings(const Value& value, const CVObjectClass::Field& field) {
    const std::optional<std::string>& declared = field.property.objectClass();
    // Fields that declare no object class, such as numbers and booleans, get the value
    // unconverted; whether it fits is left to the field's setter.
    if (!declared) return value;
    const std::string element = field.elementClasses.empty() ? std::string() : *field.elementClasses.begin();
    if (*declared == "NSArray") {
        const Array* elements = value.array();
        if (!elements) return Value();
        Array out;
        // Elements that do not convert are skipped and the rest close up: ["a", 5, "b"] for a list
        // of strings gives ["a", "b"].
        for (const Value& e : *elements)
            if (Value converted = elementFromSettings(e, element); !converted.isNull())
                out.push_back(std::move(converted));
        return out;
    }
    if (*declared == "NSDictionary") {
        const Dictionary* elements = value.dictionary();
        if (!elements) return Value();
        Dictionary out;
        for (const auto& [key, e] : *elements)
            if (Value converted = elementFromSettings(e, element); !converted.isNull())
                out.emplace(key, std::move(converted));
        return out;
    }
    return elementFromSettings(value, *declared);
}

/// A field's value in the settings form.
Value settingsValue(const Value& value) {
    if (const Url* url = value.url()) return url->text;
    // A held record becomes its own dictionary, and recordSettings() calls back here for its
    // fields, so nesting of any depth is unfolded.
    if (auto record = value.objectAs<CVObject>()) return recordSettings(*record);
    if (const Array* elements = value.array()) {
        Array out;
        for (const Value& e : *elements)
            if (Value converted = settingsValue(e); !converted.isNull()) out.push_back(std::move(converted));
        return out;
    }
    if (const Dictionary* elements = value.dictionary()) {
        Dictionary out;
        for (const auto& [key, e] : *elements)
            if (Value converted = settingsValue(e); !converted.isNull()) out.emplace(key, std::move(converted));
        return out;
    }
    return value;
}

}  // namespace

Dictionary recordSettings(const CVObject& record) {
    Dictionary out;
    for (const auto& field : record.objectClass().ownFields()) {
        if (!field.access) continue;
        // A null value leaves the key out, which applyRecordSettings() reads back as an absent
        // field.
        if (Value value = settingsValue(field.access->get(record)); !value.isNull())
            out.emplace(field.property.name(), std::move(value));
    }
    return out;
}

void applyRecordSettings(CVObject& record, const Dictionary& settings) {
    for (const auto& field : record.objectClass().ownFields()) {
        if (!field.access) continue;
        const Value* value = member(settings, field.property.name());
        // One fallback serves two cases: there is no value, or the setter refuses the converted
        // one. Either way the field is set to null, so a value it held before the call does not
        // survive.
        if (!value || !field.access->set(record, fieldFromSettings(*value, field))) field.access->set(record, Value());
    }
}

}  // namespace corvane::web::model
