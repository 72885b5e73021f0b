/*
 * Reads whole files up to a size limit and changes files so that a crash leaves the old or the new
 * contents under a name, not a mixture. Replacing writes a temporary file in the target's folder,
 * gives it the owner and mode, syncs it, renames it over the target and syncs the folder, in that
 * order. The two move functions rename and then sync the folders concerned. Steps that change the
 * disk are preceded by beforeFileChange, so a new writing step needs that call too.
 */
#include <CorvaneFoundation/Platform/Files.h>

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Format.h>

#include "Platform/Descriptor.h"
#include "Platform/FileChangesTesting.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace corvane {

void (*fileChangeHookForTesting)() = nullptr;

namespace {

constexpr int kMaxSymbolicLinks = 40;

Error fileError(int errnum, std::string_view what, const std::filesystem::path& path) {
    Error error = errorFromErrno(errnum, format("%@ %@", what, path.string()));
    error.setUserInfoValue(std::string(kFilePathErrorKey), Value(path.string()));
    return error;
}

/// The file that `path` finally names, following symbolic links (which may dangle).
Result<std::filesystem::path> resolveLinks(std::filesystem::path path) {
    // A chain of 40 links is followed and its end returned in the last round; a chain of 41, or a
    // loop, falls out and fails with ELOOP.
    for (int hops = 0; hops <= kMaxSymbolicLinks; ++hops) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(path, error);
        // A path that is missing or cannot be inspected is returned as it is, so a dangling link
        // yields the name where its file can be created.
        if (error || status.type() != std::filesystem::file_type::symlink) return path;
        const std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error) return fail(fileError(error.value(), "Cannot read the link", path));
        // A relative link counts from the folder that holds it: a/b pointing to c becomes a/c.
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return fail(fileError(ELOOP, "Too many symbolic links at", path));
}

Result<void> writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    // write may take only part of the bytes, so the rest is tried again; empty contents write
    // nothing and succeed.
    while (!bytes.empty()) {
        beforeFileChange();
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(fileError(errno, "Cannot write", path));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

/// A temporary file in a folder that is removed unless it was renamed into place.
class TemporaryFile final {
public:
    // folder is borrowed, not owned: it must stay open until this object ends, as the destructor
    // unlinks through it.
    TemporaryFile(int folder, std::string name, Descriptor fd)
        : folder_(folder), name_(std::move(name)), fd_(std::move(fd)) {}
    // The source of the move is marked as kept, so that only the new object removes the file.
    TemporaryFile(TemporaryFile&& other) noexcept
        : folder_(other.folder_),
          name_(std::move(other.name_)),
          fd_(std::move(other.fd_)),
          keep_(std::exchange(other.keep_, true)) {}
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() {
        if (!keep_) ::unlinkat(folder_, name_.c_str(), 0);
    }
    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }
    int close() { return fd_.close(); }
    void keep() { keep_ = true; }

private:
    int folder_;
    std::string name_;
    Descriptor fd_;
    bool keep_ = false;
};

Result<TemporaryFile> createTemporaryBeside(int folder, const std::string& name, const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temporary = format(".%@.%@", name, hexString(randomBytes(6)));
        beforeFileChange();
        // O_EXCL makes an existing name fail, and the loop then tries another random one. Mode
        // 0600 keeps other users out until the final mode is set.
        const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return TemporaryFile(folder, std::move(temporary), Descriptor(fd));
        if (errno != EEXIST) return fail(fileError(errno, "Cannot create a temporary file beside", path));
    }
    return fail(fileError(EEXIST, "Cannot create a temporary file beside", path));
}

/// Makes a finished move survive a crash of the machine: both folders' entries reach the disk.
Result<void> syncFoldersOfMove(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto folderOf = [](const std::filesystem::path& path) {
        return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    };
    // An error here comes after the rename, so the caller may see a failure although the file has
    // moved. A folder shared by both paths is synced once.
    for (const auto& folderPath : {folderOf(to), folderOf(from)}) {
        Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        beforeFileChange();
        if (!folder || ::fsync(folder.get()) != 0) return fail(fileError(errno, "Cannot sync the folder", folderPath));
        if (folderOf(to) == folderOf(from)) break;
    }
    return {};
}

}  // namespace

Result<void> replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> contents,
                         const ReplaceFileOptions& options) {
    auto target = options.followSymbolicLinks ? resolveLinks(path) : Result<std::filesystem::path>(path);
    if (!target) return fail(target.error());
    const std::filesystem::path folderPath = target->has_parent_path() ? target->parent_path() : ".";
    const std::string name = target->filename().string();
    // A path ending in a slash has an empty file name, and the dot names mean folders.
    if (name.empty() || name == "." || name == "..") return fail(fileError(EISDIR, "Cannot replace", *target));

    Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return fail(fileError(errno, "Cannot open the folder of", *target));

    struct stat old {};
    // Links are not followed here, so with followSymbolicLinks off a link is refused below as no
    // regular file.
    const bool exists = ::fstatat(folder.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return fail(fileError(errno, "Cannot inspect", *target));
    if (exists && !S_ISREG(old.st_mode)) return fail(fileError(EINVAL, "Not a regular file:", *target));

    auto temporary = createTemporaryBeside(folder.get(), name, *target);
    if (!temporary) return fail(temporary.error());
    if (auto written = writeAll(temporary->fd(), contents, *target); !written) return written;
    // The owner is set before the mode, because changing the owner can clear the set-user-ID and
    // set-group-ID bits.
    if (exists && ::fchown(temporary->fd(), old.st_uid, old.st_gid) != 0)
        return fail(fileError(errno, "Cannot keep the owner of", *target));
    const mode_t mode = exists ? (old.st_mode & 07777) : (options.modeForNewFile & 07777);
    if (::fchmod(temporary->fd(), mode) != 0) return fail(fileError(errno, "Cannot set the mode of", *target));
    // Called before the sync, so what it changes through the descriptor reaches the disk before
    // the rename.
    if (options.prepare)
        if (auto prepared = options.prepare(temporary->fd()); !prepared) return prepared;
    beforeFileChange();
    // Without this sync, a crash after the rename could leave the new name with missing contents.
    if (::fsync(temporary->fd()) != 0) return fail(fileError(errno, "Cannot sync", *target));
    if (temporary->close() != 0) return fail(fileError(errno, "Cannot close", *target));
    beforeFileChange();
    if (::renameat(folder.get(), temporary->name().c_str(), folder.get(), name.c_str()) != 0)
        return fail(fileError(errno, "Cannot rename into", *target));
    temporary->keep();
    beforeFileChange();
    // The new contents are already in place here; a failure means only that the rename may not
    // survive a crash.
    if (::fsync(folder.get()) != 0) return fail(fileError(errno, "Cannot sync the folder of", *target));
    return {};
}

Result<void> replaceFile(const std::filesystem::path& path, std::string_view contents,
                         const ReplaceFileOptions& options) {
    return replaceFile(path, std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()),
                       options);
}

Result<Bytes> readFile(const std::filesystem::path& path, std::size_t maxBytes) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(fileError(errno, "Cannot open", path));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fail(fileError(errno, "Cannot inspect", path));
    if (S_ISDIR(status.st_mode)) return fail(fileError(EISDIR, "Cannot read", path));
    if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > maxBytes)
        return fail(fileError(EFBIG, "Too large to read:", path));

    Bytes bytes;
    // The reported size is only a first guess for the buffer. The loop checks the limit again:
    // with a limit of 10 and 8 bytes held, reading 3 more fails, since only 2 fit. The subtraction
    // cannot wrap, as bytes never grows past maxBytes.
    if (S_ISREG(status.st_mode)) bytes.reserve(static_cast<std::size_t>(status.st_size));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(fileError(errno, "Cannot read", path));
        if (n == 0) return bytes;
        // The file may grow while it is read, or not be a regular file at all.
        if (static_cast<std::size_t>(n) > maxBytes - bytes.size())
            return fail(fileError(EFBIG, "Too large to read:", path));
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

Result<void> renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    beforeFileChange();
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return fail(fileError(errno, "Cannot move " + from.string() + " to", to));
        // A file system without the flag: check, then move.
        struct stat existing {};
        // lstat does not follow links, so even a dangling link at the destination counts as
        // existing.
        if (::lstat(to.c_str(), &existing) == 0)
            return fail(fileError(EEXIST, "Cannot move " + from.string() + " to", to));
        if (::rename(from.c_str(), to.c_str()) != 0)
            return fail(fileError(errno, "Cannot move " + from.string() + " to", to));
    }
    return syncFoldersOfMove(from, to);
}

Result<void> renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    beforeFileChange();
    if (::rename(from.c_str(), to.c_str()) != 0)
        return fail(fileError(errno, "Cannot move " + from.string() + " to", to));
    return syncFoldersOfMove(from, to);
}

}  // namespace corvane
