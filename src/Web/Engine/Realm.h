#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::web {

/// An authentication realm over one folder of a site: the groups that may read it; nobody may change
/// it through the web. A plain value; any thread that owns it.
struct Realm {
    /// A realm whose AuthType is the engine property "RealmAuthType" ("Digest" by default).
    Realm();

    std::string folder;
    /// Null or empty: nobody may read.
    std::optional<std::vector<std::string>> browseGroups = std::vector<std::string>{};
    /// The realm guards the document root: its text goes inside the site's document-root block.
    bool isDocumentRootRealm = false;
    std::string authType;
    /// Set by reconstruct: "Realm ID " and eight digits that stay the same for the same folder.
    std::string authName;

    /// {"folder", "browseGroups"}.
    Dictionary settings() const;
    /// A realm from a settings entry: "folder" and "browseGroups" (null when missing).
    static Realm fromSettings(const Dictionary& settings);
    /// The realm's entry in the engine metadata file: its folder as "_id_", "ContainerType"
    /// "Directory", its "BrowseGroups" and five empty lists of the other access kinds.
    Dictionary metaDataEntry() const;

    /// The browse Require argument: "no-user" without groups, else "group" and each non-empty group
    /// name as one argument.
    std::string browseGroupsArg() const;
    /// The name that reconstruct gives the realm of `folder`.
    static std::string authNameForFolder(const std::string& folder);
    /// The realm's block: a Directory block for the folder (in composed form), unless it is the
    /// document-root realm, holding the AuthType and AuthName lines, a Limit block that lets nobody
    /// change content, one that lets the browse groups read, and the refusal of every request while the
    /// web service is off. Sets `authName`.
    std::string reconstruct();
};

}  // namespace corvane::web
