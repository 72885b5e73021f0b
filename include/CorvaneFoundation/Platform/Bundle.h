#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// A folder of resources:
///
///     <bundle>/Info.plist                              information dictionary (XML or binary)
///     <bundle>/Resources/<file>                        resources that are not localized
///     <bundle>/Resources/<language>.lproj/<file>       localized resources and string tables
///     <bundle>/<CFBundleExecutable>                    optional loadable module
///
/// String tables are "<Table>.strings" files in UTF-8: `/* comment */ "key" = "value";` entries with
/// the usual backslash escapes. A Bundle is immutable after it is made, except that tables are
/// loaded on first use under a lock; all members are thread-safe.
class CORVANE_EXPORT Bundle {
public:
    /// The bundle at `path`; an error when the folder does not exist or its Info.plist is unreadable
    /// (a missing Info.plist gives an empty information dictionary).
    [[nodiscard]] static Result<std::shared_ptr<const Bundle>> atPath(const std::filesystem::path& path);

    /// The library's own bundle, found beside the library through dladdr (built or installed:
    /// "<libdir>/../share/CorvaneFoundation"). Never fails: a missing folder gives an empty bundle.
    static const Bundle& library();

    const std::filesystem::path& bundlePath() const { return path_; }
    const Dictionary& infoDictionary() const { return info_; }
    /// CFBundleIdentifier, or empty.
    std::string identifier() const;

    /// The path of resource `name` (with `extension`, which may be empty), looked up first in the
    /// preferred localizations, then unlocalized; null when absent.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view extension,
                                                         std::string_view subdirectory = {}) const;

    /// The entry for `key` in `table` for the preferred localization, else `fallback` when it is not
    /// empty, else `key`.
    std::string localizedString(std::string_view key, std::string_view fallback = {},
                                std::string_view table = "Localizable") const;
    /// The same for the given localization only (for example "de"), with the same fallbacks.
    std::string localizedString(std::string_view key, std::string_view fallback, std::string_view table,
                                std::string_view localization) const;

    /// The localizations that the bundle has (the "<name>.lproj" folders).
    std::vector<std::string> localizations() const;

    /// Loads the module named by CFBundleExecutable with dlopen (RTLD_NOW | RTLD_LOCAL), once.
    [[nodiscard]] Result<void> loadModule() const;

    class Impl;
    ~Bundle();
    Bundle(std::filesystem::path path, Dictionary info);

private:
    std::filesystem::path path_;
    Dictionary info_;
    std::unique_ptr<Impl> impl_;
};

/// The user's preferred languages, best first: those set here, else LANGUAGE, LC_ALL, LC_MESSAGES and
/// LANG ("de_DE.UTF-8" gives "de_DE" and "de"), then "en". Thread-safe.
CORVANE_EXPORT std::vector<std::string> preferredLanguages();
/// Sets the preferred languages for the rest of the process; empty goes back to the environment.
CORVANE_EXPORT void setPreferredLanguages(std::vector<std::string> languages);

/// The text of a table parsed as a string table; an error for a malformed one.
[[nodiscard]] CORVANE_EXPORT Result<std::map<std::string, std::string>> parseStringTable(std::string_view text);

}  // namespace corvane
