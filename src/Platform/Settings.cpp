/*
 * Looks up the library's settings, first among overrides held in memory and then in a property
 * list under the product root. One process-wide object keeps both behind a single mutex. Each
 * lookup that no override answers checks the file's stamp and reads the file again only when the
 * stamp differs. Storing merges one key into the current contents and replaces the whole file;
 * overrides are never written to it.
 */
#include <CorvaneFoundation/Platform/Settings.h>

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>

#include <sys/stat.h>

#include <map>
#include <mutex>

namespace corvane {
namespace {

constexpr std::string_view kSettingsPath = "/Library/Preferences/com.tarvik.CorvaneFoundation.plist";
// 16 MiB, or 16777216 bytes, passed to readFile as its size limit.
constexpr std::size_t kMaxSettingsSize = std::size_t{16} << 20;
/// Every program that links the library reads the settings; only their owner writes them.
constexpr mode_t kSettingsMode = 0644;

/// What identifies one version of the settings file: where it is and when it last changed.
struct FileStamp {
    // Part of the stamp because setProductRoot can point the library at a different file.
    std::filesystem::path path;
    bool exists = false;
    timespec modified{};
    // Tells a replaced file from the old one even when time and size agree.
    ino_t inode = 0;
    off_t size = 0;

    friend bool operator==(const FileStamp& a, const FileStamp& b) {
        return a.path == b.path && a.exists == b.exists && a.modified.tv_sec == b.modified.tv_sec &&
               a.modified.tv_nsec == b.modified.tv_nsec && a.inode == b.inode && a.size == b.size;
    }
};

FileStamp stampOf(std::filesystem::path path) {
    FileStamp stamp{.path = std::move(path)};
    struct stat status {};
    // When stat fails, the fields stay at their defaults, so a file that remains absent compares
    // equal and is not looked at again.
    if (::stat(stamp.path.c_str(), &status) == 0) {
        stamp.exists = true;
        stamp.modified = status.st_mtim;
        stamp.inode = status.st_ino;
        stamp.size = status.st_size;
    }
    return stamp;
}

// Failures are logged and give an empty dictionary. As refresh records the stamp regardless, an
// unreadable file is reported once per change and not at each lookup.
Dictionary readSettings(const FileStamp& stamp) {
    if (!stamp.exists) return {};
    auto bytes = readFile(stamp.path, kMaxSettingsSize);
    if (!bytes) {
        consoleLogFormat("Cannot read the library's settings: %@", bytes.error().localizedDescription());
        return {};
    }
    auto plist = readPropertyList(*bytes);
    if (!plist || !plist->isDictionary()) {
        consoleLogFormat("Ignoring the library's settings in %@: not a dictionary", stamp.path.string());
        return {};
    }
    return std::move(*plist->dictionary());
}

class LibrarySettings final {
public:
    std::optional<Value> value(std::string_view key) {
        std::lock_guard guard(mutex_);
        // Comes before refresh, so an overridden key costs no access to the file.
        if (auto at = overrides_.find(key); at != overrides_.end()) return at->second;
        refresh();
        if (auto at = stored_.find(key); at != stored_.end()) return at->second;
        return std::nullopt;
    }

    // An empty value removes the override, and the stored value shows through again.
    void setOverride(std::string key, std::optional<Value> value) {
        std::lock_guard guard(mutex_);
        if (value)
            overrides_.insert_or_assign(std::move(key), std::move(*value));
        else
            overrides_.erase(key);
    }

    bool store(std::string key, const Value& value) {
        std::lock_guard guard(mutex_);
        // Picks up what other programs have written since the last read, so that their keys are
        // carried into the new file.
        refresh();
        // Works on a copy, so a failed write leaves the cached settings as they were.
        Dictionary updated = stored_;
        updated.insert_or_assign(std::move(key), value);
        auto bytes = writePropertyList(Value(updated), PropertyListFormat::Xml);
        if (!bytes) {
            consoleLogFormat("Cannot store the library's settings: %@", bytes.error().localizedDescription());
            return false;
        }
        const std::filesystem::path path = underRoot(kSettingsPath);
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        ReplaceFileOptions options{.modeForNewFile = kSettingsMode};
        // An existing file keeps its mode, less anything beyond 0644: a file closed to its owner,
        // since it holds a password, stays closed.
        options.prepare = [](int fd) -> Result<void> {
            struct stat status {};
            // Masking can only take permissions away: 0600 stays 0600, while 0666 becomes 0644.
            if (::fstat(fd, &status) != 0 || ::fchmod(fd, status.st_mode & kSettingsMode) != 0)
                return fail(errorFromErrno(errno, "Cannot set the mode of the library's settings"));
            return {};
        };
        if (auto written = replaceFile(path, *bytes, options); !written) {
            consoleLogFormat("Cannot store the library's settings: %@", written.error().localizedDescription());
            return false;
        }
        stored_ = std::move(updated);
        // Records the file just written, so the next lookup does not read it back.
        stamp_ = stampOf(path);
        return true;
    }

private:
    /// Reads the file again when it moved, appeared, went or changed since the last read.
    void refresh() {
        // The stamp is taken before reading. If the file changes during the read, the recorded
        // stamp is the older one and the next lookup reads again.
        FileStamp current = stampOf(underRoot(kSettingsPath));
        if (read_ && current == stamp_) return;
        stored_ = readSettings(current);
        stamp_ = std::move(current);
        read_ = true;
    }

    std::mutex mutex_;
    bool read_ = false;
    FileStamp stamp_;
    Dictionary stored_;
    Dictionary overrides_;
};

LibrarySettings& librarySettings() {
    // Never destroyed, so settings can still be used while the process exits.
    static auto* settings = new LibrarySettings;
    return *settings;
}

}  // namespace

std::optional<Value> librarySetting(std::string_view key) {
    return librarySettings().value(key);
}

void setLibrarySetting(std::string key, std::optional<Value> value) {
    librarySettings().setOverride(std::move(key), std::move(value));
}

bool storeLibrarySetting(std::string key, const Value& value) {
    return librarySettings().store(std::move(key), value);
}

}  // namespace corvane
