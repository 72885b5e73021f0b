/*
 * Builds the Apache block that guards one folder, and the folder's settings and metadata entries.
 * The AuthType is chosen when a realm is made, from an engine property or the default. reconstruct
 * then derives authName from the folder and puts the browse groups into the limit for reading
 * methods, while the limit for changing methods holds a fixed refusal.
 */
#include "Web/Engine/Realm.h"

#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/SettingsFields.h"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Unicode.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <cstdint>

namespace corvane::web {
namespace {

constexpr std::string_view kDefaultAuthType = "Digest";

const SettingsFields<Realm>& fields() {
    static const SettingsFields<Realm> f = SettingsFields<Realm>()
                                               .field(RealmKeys::folder, &Realm::folder)
                                               .field(RealmKeys::browseGroups, &Realm::browseGroups);
    return f;
}

/// FNV-1a over the folder's bytes: the same in every process, unlike the standard library's hash.
std::uint64_t stableHash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        // Without the cast a signed char would be sign-extended, and folders with non-ASCII names
        // would hash differently from one platform to another.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

Realm::Realm() : authType(kDefaultAuthType) {
    if (auto property = ConfiggerPlist::property(kRealmAuthTypeKey); property && property->string())
        authType = *property->string();
}

Dictionary Realm::settings() const {
    return fields().settings(*this);
}

Realm Realm::fromSettings(const Dictionary& settings) {
    Realm realm;
    // A missing "browseGroups" replaces the default empty list with null; browseGroupsArg answers
    // "no-user" for both.
    fields().apply(realm, settings, SettingsFields<Realm>::Missing::reset);
    return realm;
}

Dictionary Realm::metaDataEntry() const {
    Dictionary entry{
        {"AuthorGroups", Array{}},
        {"AuthorUsers", Array{}},
        {"BrowseUsers", Array{}},
        {"WebDAVReadOnlyGroups", Array{}},
        {"WebDAVReadOnlyUsers", Array{}},
        {"ContainerType", "Directory"},
        {"_id_", folder},
    };
    // Null groups leave the key out, while an empty list is written as an empty array.
    if (browseGroups) entry.emplace("BrowseGroups", Array(browseGroups->begin(), browseGroups->end()));
    return entry;
}

std::string Realm::browseGroupsArg() const {
    if (!browseGroups || browseGroups->empty()) return "no-user";
    std::string arg = "group";
    for (const auto& group : *browseGroups)
        if (const std::string clean = directiveValue(group); !clean.empty()) arg += " " + directiveWord(clean);
    return arg;
}

std::string Realm::authNameForFolder(const std::string& folder) {
    // The remainder has at most eight digits and is padded with zeros: 1234 gives "Realm ID
    // 00001234". Two folders can share a name.
    return format("Realm ID %08llu", static_cast<unsigned long long>(stableHash(folder) % 100000000ULL));
}

std::string Realm::reconstruct() {
    // The hash takes the folder's bytes as stored, not the composed form that the Directory line
    // shows, so it agrees with a direct call of authNameForFolder.
    authName = authNameForFolder(folder);
    std::string text;
    // The closing tag at the end hangs on the same condition; the two must change together.
    if (!isDocumentRootRealm) text += format("\t<Directory \"%@\">\n", quotedContent(normalizeNfc(folder)));
    text += format("\t\tAuthType %@\n", directiveWord(authType));
    text += format("\t\tAuthName \"%@\"\n", authName);
    text +=
        "\t\t<Limit PUT DELETE PROPPATCH PROPFIND MKCOL COPY MOVE LOCK UNLOCK>\n"
        "\t\t  Require no-user\n"
        "\t\t</Limit>\n"
        "\t\t<Limit GET HEAD OPTIONS CONNECT POST>\n";
    text += format("\t\t  Require %@\n", browseGroupsArg());
    text +=
        "\t\t</Limit>\n"
        "\t\t<IfDefine !WEBSERVICE_ON>\n"
        "\t\t\tRequire all denied\n"
        "\t\t\tErrorDocument 403 /customerror/websitesoff403.html\n"
        "\t\t</IfDefine>\n";
    if (!isDocumentRootRealm) text += "\t</Directory>\n";
    return text;
}

}  // namespace corvane::web
