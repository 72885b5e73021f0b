/*
 * Maps an address restriction to and from its settings, and to an Apache block. One field table
 * serves settings and setSettings, so both use the same keys; stripPath takes off the marks that
 * reconstruct puts around a path.
 */
#include "Web/Engine/NetworkAccess.h"

#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/SettingsFields.h"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

namespace corvane::web {
namespace {

const SettingsFields<NetworkAccess>& fields() {
    static const SettingsFields<NetworkAccess> f =
        SettingsFields<NetworkAccess>()
            .field(NetworkAccessKeys::allowedAddresses, &NetworkAccess::allowedAddresses)
            .field(NetworkAccessKeys::urlPath, &NetworkAccess::urlPath);
    return f;
}

std::string_view trimmed(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

}  // namespace

Dictionary NetworkAccess::settings() const {
    return fields().settings(*this);
}

void NetworkAccess::setSettings(const Dictionary* settings) {
    // Unlike MainHost's limits, a field whose key is missing is reset, not kept.
    if (settings) fields().apply(*this, *settings, SettingsFields<NetworkAccess>::Missing::reset);
}

std::optional<std::string> NetworkAccess::stripPath(const std::optional<std::string>& argument) {
    if (!argument) return std::nullopt;
    std::string_view path = *argument;
    // Quotes go first, as they hide "^" and "?" from the trims below; a bare pair of quotes is too
    // short and stays.
    if (path.size() >= 3 && path.front() == '"' && path.back() == '"') path = trimmed(path, '"');
    return std::string(trimmed(trimmed(path, '^'), '?'));
}

std::string NetworkAccess::reconstruct() const {
    if (!urlPath || urlPath->empty() || !allowedAddresses || allowedAddresses->empty()) return "";
    std::string path = *urlPath;
    // The "?" below applies to this slash: "/private" becomes "^/private/?", which matches with or
    // without it.
    if (!path.ends_with('/')) path += '/';
    std::string text = format("\t<LocationMatch \"^%@?\">\n", quotedContent(path));
    for (const auto& address : *allowedAddresses) text += format("\t\tRequire ip %@\n", directiveWord(address));
    // One matching Require line is enough for Apache to grant access.
    return text + "\t\tRequire local\n\t</LocationMatch>\n";
}

}  // namespace corvane::web
