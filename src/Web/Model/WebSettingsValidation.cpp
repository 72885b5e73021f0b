/*
 * Checks decoded web server settings and turns JSON text into settings that passed those checks.
 * readWebSettings parses the text, hands the value to validateWebSettings and gives back its
 * dictionary. Validation goes from general to specific: checkWebSettings, then a walk through
 * nested texts and keys, then the main host and the sites. The first failure ends the run and
 * comes back as an error with the path and the offending value. The helpers keep no state between
 * calls.
 */
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Json.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <arpa/inet.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::web {
namespace {

bool isDigits(std::string_view text) {
    // An empty text would pass the loop below, as no character in it fails, so it is refused
    // first.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool isLabelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

/// Labels of letters, digits, "-" and "_", parted by single dots: nothing that could name another
/// folder, start a directive or stand for more than one host.
bool isHostName(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    std::size_t label = 0;
    for (char c : text) {
        // A dot closes a label, so a leading dot or two in a row meet a length of 0 here: in
        // "a..b" the second dot is refused.
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
        } else if (!isLabelCharacter(c) || ++label > 63) {
            return false;
        }
    }
    // A trailing dot leaves the count at 0, so "a." is refused too.
    return label > 0;
}

bool isAddress(std::string_view text) {
    // An IPv6 address may come in brackets, as in "[::1]", a form that inet_pton itself does not
    // take.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    // inet_pton needs a terminated string, which a view does not promise. It reads up to the first
    // zero character, so texts that hold one have to be refused earlier.
    const std::string address(text);
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, address.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

// Splits the text after its leading digits and compares the rest with exact units: "300" leaves an
// empty unit and "5mi" leaves "mi", while "1.5s" leaves ".5s" and is refused.
bool isTimeText(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    const std::string_view unit = text.substr(digits);
    return digits > 0 && (unit.empty() || unit == "ms" || unit == "s" || unit == "mi" || unit == "h");
}

tl::unexpected<Error> refused(const std::string& path, const Value& value, std::string_view what) {
    return fail(Error::withDescription(std::string(kCocoaErrorDomain), 3840,
                                       format("%@: %@ is not %@", path, writeJson(value).value_or("a value"), what)));
}

std::string joined(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

/// The first text, at any depth and in keys too, that holds a zero character: C calls would read a
/// shorter one.
Result<void> checkTexts(const Value& value, const std::string& path) {
    if (const std::string* text = value.string(); text && text->find('\0') != std::string::npos)
        return refused(path, value, "a text without a zero character");
    if (const Array* array = value.array())
        for (std::size_t i = 0; i < array->size(); ++i)
            if (auto checked = checkTexts((*array)[i], format("%@[%lu]", path, i)); !checked) return checked;
    if (const Dictionary* dictionary = value.dictionary()) {
        for (const auto& [key, member] : *dictionary) {
            // The path names the dictionary that holds the key; the key itself is shown as the
            // refused value.
            if (key.find('\0') != std::string::npos) return refused(path, Value(key), "a key without a zero character");
            if (auto checked = checkTexts(member, joined(path, key)); !checked) return checked;
        }
    }
    return {};
}

// A null port counts as absent, and an empty or "*" name or address is accepted as it is. A name
// or address that is not a text is passed over here.
Result<void> checkSite(const Value& site, const std::string& path) {
    if (const Value* port = site.find(SiteKeys::port); port && !port->isNull()) {
        const double number = port->doubleValue();
        if (number < 1 || number > 65535) return refused(joined(path, SiteKeys::port), *port, "a port");
    }
    if (const Value* name = site.find(SiteKeys::serverName); name && name->string()) {
        const std::string& text = *name->string();
        if (!text.empty() && text != "*" && !isHostName(text))
            return refused(joined(path, SiteKeys::serverName), *name, "a host name");
    }
    if (const Value* address = site.find(SiteKeys::serverAddress); address && address->string()) {
        const std::string& text = *address->string();
        if (!text.empty() && text != "*" && !isAddress(text))
            return refused(joined(path, SiteKeys::serverAddress), *address, "an address");
    }
    return {};
}

Result<void> checkMainHost(const Value& mainHost, const std::string& path) {
    if (const Value* maxClients = mainHost.find(MainHostKeys::maxClients);
        maxClients && maxClients->string() && !isDigits(*maxClients->string()))
        return refused(joined(path, MainHostKeys::maxClients), *maxClients, "a whole number");
    if (const Value* timeout = mainHost.find(MainHostKeys::keepAliveTimeout); timeout && !timeout->isNull()) {
        // A text may carry a unit, as in "5s"; a value of another kind is read as a number, which
        // has to be finite and not negative.
        const bool fits = timeout->string() ? isTimeText(*timeout->string())
                                            : std::isfinite(timeout->doubleValue()) && timeout->doubleValue() >= 0;
        if (!fits) return refused(joined(path, MainHostKeys::keepAliveTimeout), *timeout, "a time");
    }
    return {};
}

}  // namespace

// The order matters: checkTexts has to run before the sites are checked, because isAddress reads
// its text as a C string and would judge just the part before a zero character.
Result<void> validateWebSettings(const Value& settings) {
    if (auto checked = checkWebSettings(settings); !checked) return checked;
    if (auto checked = checkTexts(settings, ""); !checked) return checked;

    if (const Value* mainHost = settings.find(WebConfigKeys::mainHost); mainHost && !mainHost->isNull())
        if (auto checked = checkMainHost(*mainHost, std::string(WebConfigKeys::mainHost)); !checked) return checked;
    for (const std::string_view key : {WebConfigKeys::defaultSite, WebConfigKeys::defaultSecureSite}) {
        if (const Value* site = settings.find(key); site && !site->isNull())
            if (auto checked = checkSite(*site, std::string(key)); !checked) return checked;
    }
    if (const Value* sites = settings.find(WebConfigKeys::customSites); sites && sites->array()) {
        // The index goes into the path, so an error tells which of the custom sites was refused.
        for (std::size_t i = 0; i < sites->array()->size(); ++i)
            if (auto checked = checkSite((*sites->array())[i], format("%@[%lu]", WebConfigKeys::customSites, i));
                !checked)
                return checked;
    }
    return {};
}

Result<Dictionary> readWebSettings(std::string_view text) {
    auto value = readJson(text);
    if (!value) return tl::unexpected(value.error());
    if (auto checked = validateWebSettings(*value); !checked) return tl::unexpected(checked.error());
    // Taking the dictionary without a test needs the validation above to have refused a top-level
    // value of another kind.
    return std::move(*value->dictionary());
}

}  // namespace corvane::web
