/*
 * Finds resources, translated strings and a loadable module in a bundle, which is a folder with an
 * optional Info.plist and a Resources folder. Bundle::atPath checks the folder and reads its
 * property list before a Bundle is made, while Bundle::library builds the one for this library's
 * own data. Lookups without a given localization walk them in the order that orderedLocalizations
 * yields. String tables and the outcome of loading the module are kept in Impl under one mutex, so
 * const methods can fill them in on first use.
 */
#include <CorvaneFoundation/Platform/Bundle.h>

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/PropertyList.h>

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace corvane {

namespace {

constexpr std::size_t kMaxInfoSize = std::size_t{1} << 20;
constexpr std::size_t kMaxTableSize = std::size_t{16} << 20;
constexpr std::string_view kBundleErrorDomain = kCocoaErrorDomain;
constexpr std::int64_t kFileReadCorruptFile = 259;
constexpr std::int64_t kExecutableLoadError = 3587;
constexpr std::int64_t kExecutableNotLoadable = 3584;

using StringTable = std::map<std::string, std::string>;

Error bundleError(std::int64_t code, std::string description, const std::filesystem::path& path) {
    Error error = Error::withDescription(std::string(kBundleErrorDomain), code, std::move(description));
    error.setUserInfoValue(std::string(kFilePathErrorKey), Value(path.string()));
    return error;
}

// A bundle without Info.plist gets an empty dictionary and is still accepted. A list that exists
// but cannot be read or parsed, or whose top level is no dictionary, makes atPath fail.
Result<Dictionary> readInfoDictionary(const std::filesystem::path& bundle) {
    const std::filesystem::path path = bundle / "Info.plist";
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return Dictionary{};
    auto bytes = readFile(path, kMaxInfoSize);
    if (!bytes) return fail(bytes.error());
    auto plist = readPropertyList(*bytes);
    if (!plist)
        return fail(bundleError(kFileReadCorruptFile, format("Cannot read %@", path.string()), path)
                        .setUnderlying(plist.error()));
    if (const Dictionary* info = plist->dictionary()) return *info;
    return fail(bundleError(kFileReadCorruptFile, format("%@ holds no dictionary", path.string()), path));
}

/// The folder of the file that holds this library's code: the shared library, or the program that
/// links its objects directly.
std::filesystem::path folderOfThisCode() {
    Dl_info info{};
    std::error_code error;
    // A name without a slash says nothing of its folder, and canonical would resolve it against
    // the working directory, so such a name goes on to the /proc lookup below.
    if (::dladdr(reinterpret_cast<const void*>(&folderOfThisCode), &info) != 0 && info.dli_fname &&
        std::string_view(info.dli_fname).find('/') != std::string_view::npos) {
        auto file = std::filesystem::canonical(info.dli_fname, error);
        if (!error) return file.parent_path();
    }
    // dladdr names the main program as it was started; the kernel knows its real path.
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

// Accepts a single path component, so that joining it to a folder names an entry directly in that
// folder: "Tool" passes, "../Tool" and ".." do not.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

/// Opens the module that CFBundleExecutable names inside the bundle; the failure, if any.
std::optional<Error> openModule(const std::filesystem::path& bundle, const Dictionary& info) {
    auto executable = info.find("CFBundleExecutable");
    if (executable == info.end() || !executable->second.isString() || !isPlainName(*executable->second.string()))
        return bundleError(kExecutableNotLoadable, "The bundle names no loadable module", bundle);
    const std::filesystem::path module = bundle / *executable->second.string();
    // The handle stays open for the life of the process: code from it may be running anywhere.
    if (::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr) return std::nullopt;
    // Read at once, since a later dl call on this thread may replace the message.
    const char* reason = ::dlerror();
    return bundleError(kExecutableLoadError, format("Cannot load %@: %@", module.string(), reason ? reason : "?"),
                       module);
}

}  // namespace

// The part of a bundle that changes after construction; hold the mutex for access. A key of the
// tables is a localization with a table name, such as "fr" and "Errors".
class Bundle::Impl final {
public:
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, StringTable> tables;
    bool moduleTried = false;
    std::optional<Error> moduleError;
};

Bundle::Bundle(std::filesystem::path path, Dictionary info)
    : path_(std::move(path)), info_(std::move(info)), impl_(std::make_unique<Impl>()) {}

Bundle::~Bundle() = default;

Result<std::shared_ptr<const Bundle>> Bundle::atPath(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error))
        return fail(bundleError(4, format("No bundle at %@", path.string()), path));
    auto info = readInfoDictionary(path);
    if (!info) return fail(info.error());
    return std::make_shared<const Bundle>(path, std::move(*info));
}

const Bundle& Bundle::library() {
    static const Bundle* bundle = [] {
        // Code in /opt/x/lib gives /opt/x/lib/../share/CorvaneFoundation, which normalizes to
        // /opt/x/share/CorvaneFoundation.
        const std::filesystem::path path =
            (folderOfThisCode() / ".." / "share" / "CorvaneFoundation").lexically_normal();
        auto found = atPath(path);
        if (!found) {
            consoleLogFormat("The library's resources are missing: %@", found.error().localizedDescription());
            return new Bundle(path, {});
        }
        // Leaked on purpose: the library's bundle lives as long as the process.
        return new Bundle(path, (*found)->infoDictionary());
    }();
    return *bundle;
}

std::string Bundle::identifier() const {
    auto at = info_.find("CFBundleIdentifier");
    return at != info_.end() && at->second.isString() ? *at->second.string() : std::string();
}

namespace {

/// The bundle's localizations in the order of the user's preferences, then its development region.
std::vector<std::string> orderedLocalizations(const Bundle& bundle) {
    const std::vector<std::string> available = bundle.localizations();
    std::vector<std::string> ordered;
    // Keeps a name that the bundle has and that was not taken before. With de, en and fr
    // available, preferences fr, es, en and the region en, the result is fr, en; de is left out.
    // Names must match exactly, so "en-US" does not pick "en".
    auto take = [&](const std::string& name) {
        if (std::find(available.begin(), available.end(), name) != available.end() &&
            std::find(ordered.begin(), ordered.end(), name) == ordered.end())
            ordered.push_back(name);
    };
    for (const std::string& language : preferredLanguages()) take(language);
    auto region = bundle.infoDictionary().find("CFBundleDevelopmentRegion");
    if (region != bundle.infoDictionary().end() && region->second.isString()) take(*region->second.string());
    return ordered;
}

}  // namespace

// The first match wins: for icon.png in img, Resources/fr.lproj/img/icon.png is tried before
// Resources/img/icon.png, which comes last.
std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view extension,
                                                             std::string_view subdirectory) const {
    std::string file(name);
    if (!extension.empty()) file += format(".%@", extension);
    const std::filesystem::path resources = path_ / "Resources";
    std::error_code error;
    for (const std::string& localization : orderedLocalizations(*this)) {
        auto candidate = resources / (localization + ".lproj") / subdirectory / file;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    auto candidate = resources / subdirectory / file;
    if (std::filesystem::exists(candidate, error)) return candidate;
    return std::nullopt;
}

namespace {

// Problems are logged and give an empty table, so a lookup falls back instead of failing. An
// absent file is normal and is not logged.
StringTable loadTable(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return {};
    auto bytes = readFile(path, kMaxTableSize);
    if (!bytes) {
        consoleLogFormat("Cannot read the string table %@: %@", path.string(), bytes.error().localizedDescription());
        return {};
    }
    auto table = parseStringTable(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!table) {
        consoleLogFormat("Ignoring the string table %@: %@", path.string(), table.error().localizedDescription());
        return {};
    }
    return std::move(*table);
}

}  // namespace

// The first request for a localization and table reads the file, and the result is kept even if
// empty. A missing or broken table is therefore not read again, and later changes on disk go
// unnoticed. An empty fallback stands for the key itself.
std::string Bundle::localizedString(std::string_view key, std::string_view fallback, std::string_view table,
                                    std::string_view localization) const {
    const std::string name = format("%@.strings", table);
    // Held during the load too, so two threads asking for the same table do not both read it. The
    // mutex is not recursive, so nothing called below may lock it again.
    std::lock_guard guard(impl_->mutex);
    std::pair<std::string, std::string> tableKey(localization, table);
    auto at = impl_->tables.find(tableKey);
    if (at == impl_->tables.end()) {
        StringTable loaded;
        // A slash in either name could lead out of the Resources folder; such a request gets an
        // empty table without touching the disk.
        if (isPlainName(localization) && isPlainName(name))
            loaded = loadTable(path_ / "Resources" / format("%@.lproj", localization) / name);
        at = impl_->tables.emplace(std::move(tableKey), std::move(loaded)).first;
    }
    if (auto entry = at->second.find(std::string(key)); entry != at->second.end()) return entry->second;
    return std::string(fallback.empty() ? key : fallback);
}

std::string Bundle::localizedString(std::string_view key, std::string_view fallback, std::string_view table) const {
    for (const std::string& localization : orderedLocalizations(*this)) {
        // The marker tells a miss from a hit. An empty fallback would return the key, and a
        // translation spelled like its key could not be told from a missing one.
        std::string text = localizedString(key, "\x01", table, localization);
        if (text != "\x01") return text;
    }
    return std::string(fallback.empty() ? key : fallback);
}

// Yields "pt-BR" for the folder pt-BR.lproj. The names are sorted because a directory is listed in
// no fixed order; without a Resources folder the result is empty.
std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(path_ / "Resources", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path& path = entry->path();
        if (path.extension() == ".lproj" && entry->is_directory(error)) names.push_back(path.stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Tries the module once and repeats the stored outcome afterwards, even a failure. Concurrent
// callers wait on the mutex until the first attempt is over.
Result<void> Bundle::loadModule() const {
    std::lock_guard guard(impl_->mutex);
    if (!impl_->moduleTried) {
        impl_->moduleTried = true;
        impl_->moduleError = openModule(path_, info_);
    }
    if (impl_->moduleError) return fail(*impl_->moduleError);
    return {};
}

}  // namespace corvane
