/*
 * Writes one redirect of a site as a single Apache directive line, and maps its fields to and from
 * settings through one field table, so that both directions use the same keys.
 */
#include "Web/Engine/Redirect.h"

#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/SettingsFields.h"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

namespace corvane::web {
namespace {

const SettingsFields<Redirect>& fields() {
    static const SettingsFields<Redirect> f =
        SettingsFields<Redirect>()
            .field(RedirectKeys::matchType, &Redirect::matchType)
            .field(RedirectKeys::status, &Redirect::status)
            .field(RedirectKeys::urlPathOrRegularExpression, &Redirect::urlPathOrRegularExpression)
            .field(RedirectKeys::destinationURL, &Redirect::destinationURL);
    return f;
}

}  // namespace

Dictionary Redirect::settings() const {
    return fields().settings(*this);
}

void Redirect::setSettings(const Dictionary* settings) {
    if (settings) fields().apply(*this, *settings, SettingsFields<Redirect>::Missing::reset);
}

std::string Redirect::reconstruct() const {
    std::string text = matchType != 0 ? "\tRedirectMatch " : "\tRedirect ";
    // The blank belongs to the status: "301" adds "301 ", and a null status adds nothing, so the
    // path follows the directive's name directly.
    if (status) text += directiveWord(*status) + " ";
    // Null texts are passed on as empty strings, so the line keeps its form.
    return text + format("%@ %@\n", directiveWord(urlPathOrRegularExpression.value_or("")),
                         directiveWord(destinationURL.value_or("")));
}

}  // namespace corvane::web
