#include "Platform/DirectorySource.h"

#include <CorvaneFoundation/Platform/Authorization.h>
#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace corvane {
namespace {

constexpr std::string_view kExternalFormMark = "CVAUTH01";
constexpr std::string_view kPamService = "corvane";

Error authorizationError(std::int64_t status, std::string description) {
    return Error::withDescription(std::string(kAuthorizationStatusDomain), status, std::move(description));
}

Error denied(std::string why) {
    return authorizationError(kAuthorizationStatusDenied, std::move(why));
}

/// Checks the password through PAM, reusing the local directory's check; the password is wiped after.
Result<void> checkCredentials(const AuthorizationCredentials& credentials) {
    LocalDirectoryOptions options{.pamService = std::string(kPamService), .pamConfigDirectory = std::nullopt};
    if (productRoot() != std::filesystem::path("/")) options.pamConfigDirectory = underRoot("/etc/pam.d");
    auto checked =
        makeLocalDirectorySource(std::move(options))->verifyPassword(credentials.userName, credentials.password);
    if (!checked) return fail(denied("The user name or password is not accepted"));
    return {};
}

/// True when `path` belongs to root or the product root's owner and only its owner may write it.
bool isSafelyOwned(const std::filesystem::path& path, uid_t rootOwner) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return false;
    return (status.st_uid == 0 || status.st_uid == rootOwner) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<gid_t> groupNamed(const std::string& name) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return found->gr_gid;
}

/// The groups that the table gives `right`; an error when the table does not count or lacks it.
Result<std::vector<gid_t>> groupsOfRight(std::string_view right) {
    const std::filesystem::path table = authorizationRightsTablePath();
    struct stat root {};
    const uid_t rootOwner = ::stat(productRoot().c_str(), &root) == 0 ? root.st_uid : 0;
    if (!isSafelyOwned(table, rootOwner) || !isSafelyOwned(table.parent_path(), rootOwner))
        return fail(denied("The rights table is missing or may be written by others than root"));
    constexpr std::size_t kLargestTable = 1 << 20;
    auto bytes = readFile(table, kLargestTable);
    if (!bytes) return fail(denied("The rights table cannot be read"));
    auto value = readPropertyList(*bytes);
    if (!value || !value->isDictionary()) return fail(denied("The rights table is not a dictionary"));
    const auto entry = value->dictionary()->find(std::string(right));
    if (entry == value->dictionary()->end() || !entry->second.isDictionary())
        return fail(denied("Unknown right " + std::string(right)));
    const auto groups = entry->second.dictionary()->find("groups");
    if (groups == entry->second.dictionary()->end() || !groups->second.isArray()) return std::vector<gid_t>{};
    std::vector<gid_t> gids;
    for (const Value& group : *groups->second.array()) {
        if (group.isString()) {
            if (auto gid = groupNamed(*group.string())) gids.push_back(*gid);
        } else if (group.isInteger() && group.int64Value() >= 0) {
            gids.push_back(static_cast<gid_t>(group.int64Value()));
        }
    }
    return gids;
}

}  // namespace

Result<Authorization> Authorization::create(std::vector<std::string> rights,
                                            const AuthorizationCredentials* credentials) {
    if (std::any_of(rights.begin(), rights.end(), [](const std::string& right) { return right.empty(); }))
        return fail(authorizationError(kAuthorizationStatusInvalidSet, "A right has no name"));
    if (credentials) {
        if (auto checked = checkCredentials(*credentials); !checked) return fail(checked.error());
    }
    AuthorizationExternalForm form{};
    std::memcpy(form.data(), kExternalFormMark.data(), kExternalFormMark.size());
    const Bytes nonce = randomBytes(form.size() - kExternalFormMark.size());
    if (nonce.size() != form.size() - kExternalFormMark.size())
        return fail(authorizationError(kAuthorizationStatusInvalidRef, "No random bytes for an authorization"));
    std::copy(nonce.begin(), nonce.end(), form.begin() + static_cast<std::ptrdiff_t>(kExternalFormMark.size()));
    return Authorization(form, std::move(rights));
}

Result<Authorization> Authorization::fromExternalForm(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kAuthorizationExternalFormLength ||
        std::memcmp(bytes.data(), kExternalFormMark.data(), kExternalFormMark.size()) != 0)
        return fail(authorizationError(kAuthorizationStatusInvalidRef, "Not an authorization's external form"));
    AuthorizationExternalForm form{};
    std::copy(bytes.begin(), bytes.end(), form.begin());
    return Authorization(form, {});
}

std::filesystem::path authorizationRightsTablePath() {
    return underRoot("/Library/Corvane/Authorization/rights.plist");
}

Result<void> authorizationPeerHoldsRight(const LocalServicePeer& peer, std::string_view right) {
    if (right.empty()) return fail(denied("A right has no name"));
    if (peer.uid == 0) return {};
    auto groups = groupsOfRight(right);
    if (!groups) return fail(groups.error());
    for (const gid_t gid : *groups) {
        if (gid == peer.gid || std::find(peer.groups.begin(), peer.groups.end(), gid) != peer.groups.end()) return {};
    }
    return fail(denied("The right " + std::string(right) + " is not granted to the caller"));
}

Result<void> authorizationProcessHoldsRight(std::string_view right) {
    LocalServicePeer self;
    self.pid = ::getpid();
    self.uid = ::geteuid();
    self.gid = ::getegid();
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        self.groups.resize(static_cast<std::size_t>(count));
        self.groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(count, self.groups.data()))));
    }
    return authorizationPeerHoldsRight(self, right);
}

}  // namespace corvane
