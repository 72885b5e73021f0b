#include <CorvaneFoundation/System/Files/CVFileAttributes.h>

#include "System/Files/FileAccessIdentity.h"

#include <sys/stat.h>

namespace corvane {
namespace {

/// lstat of `path`; null when it fails.
std::optional<struct stat> statOfFileAtPath(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

std::optional<std::string> nameOf(const std::optional<AccountRecord>& account) {
    return account ? std::optional(account->name) : std::nullopt;
}

}  // namespace

std::optional<Date> modificationDateAtPath(const std::string& path) {
    const auto status = statOfFileAtPath(path);
    if (!status) return std::nullopt;
    return Date::fromSecondsSince1970(static_cast<double>(status->st_mtim.tv_sec));
}

std::optional<CVFileOwnership> fileAttributesAtPath(const std::string& path) {
    const auto status = statOfFileAtPath(path);
    if (!status) return std::nullopt;
    return CVFileOwnership{nameOf(userWithID(status->st_uid)), nameOf(groupWithID(status->st_gid)),
                           static_cast<std::uint32_t>(status->st_mode & 07777)};
}

std::optional<std::string> ownerNameAtPath(const std::string& path) {
    const auto status = statOfFileAtPath(path);
    return status ? nameOf(userWithID(status->st_uid)) : std::nullopt;
}

std::optional<std::string> groupNameAtPath(const std::string& path) {
    const auto status = statOfFileAtPath(path);
    return status ? nameOf(groupWithID(status->st_gid)) : std::nullopt;
}

std::optional<std::uint32_t> posixPermissionsAtPath(const std::string& path) {
    const auto status = statOfFileAtPath(path);
    return status ? std::optional(static_cast<std::uint32_t>(status->st_mode & 07777)) : std::nullopt;
}

}  // namespace corvane
