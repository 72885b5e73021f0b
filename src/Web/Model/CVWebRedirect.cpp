/*
 * Reads a redirect record from its settings object and writes it back through the shared field
 * list, with a second pass for the destination URL.
 */
#include <CorvaneFoundation/Web/Model/CVWebRedirect.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include "Web/Model/WebRecordFields.h"

#include <algorithm>

namespace corvane {

using web::RedirectKeys;
using namespace web::model;

CVWebRedirect::CVWebRedirect(const Dictionary& settings) {
    applyRecordSettings(*this, settings);
    // The destination loses its double quotes before it is read as a URL.
    if (const Value* destination = member(settings, RedirectKeys::destinationURL);
        destination && destination->string()) {
        std::string text = *destination->string();
        std::erase(text, '"');
        // A double quote is no URL character, so the general pass has left a quoted destination
        // absent; this reads it again. The text "/new" in quotes becomes /new and is kept as a
        // relative reference, while a text of quotes alone becomes empty and gives no URL.
        destinationURL = isUrlText(text) ? std::optional<Url>(Url{std::move(text)}) : std::nullopt;
    }
}

Dictionary CVWebRedirect::settings() const {
    return recordSettings(*this);
}

const CVObjectClass& CVWebRedirect::describedClass() {
    static const CVObjectClass& described = defineRecordClass<CVWebRedirect>(kClassName, [](auto field) {
        field(RedirectKeys::matchType, &CVWebRedirect::matchType);
        field(RedirectKeys::status, &CVWebRedirect::status);
        field(RedirectKeys::urlPathOrRegularExpression, &CVWebRedirect::urlPathOrRegularExpression);
        field(RedirectKeys::destinationURL, &CVWebRedirect::destinationURL);
    });
    return described;
}

const CVObjectClass& CVWebRedirect::objectClass() const {
    return describedClass();
}

}  // namespace corvane
