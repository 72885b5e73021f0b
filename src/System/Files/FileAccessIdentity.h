#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The sixteen bytes of a GUID, in the order of its text.
using Guid = std::array<std::uint8_t, 16>;

/// The standard 36-character upper-case text; and its reading, which needs exactly that form in
/// either case.
std::string guidText(const Guid& guid);
std::optional<Guid> guidFromText(std::string_view text);

/// The user or group that an access entry names. The user and group databases hold no GUIDs, so
/// every account has the identifier made from its ID, and only such identifiers name anyone.
struct FileAccessPrincipal {
    enum class Kind { User, Group };

    Kind kind = Kind::User;
    std::uint32_t id = 0;

    friend bool operator==(const FileAccessPrincipal&, const FileAccessPrincipal&) = default;
};

std::optional<FileAccessPrincipal> principalForGuid(const Guid& guid);
Guid guidForPrincipal(FileAccessPrincipal principal);

/// An account as the user and group databases (NSS) give it. A group's full name is its name: the
/// group database keeps no other.
struct AccountRecord {
    std::uint32_t id = 0;
    std::string name;
    std::string fullName;
};

/// Look-ups through NSS; null when there is no such account. Safe from any thread.
std::optional<AccountRecord> userWithID(std::uint32_t uid);
std::optional<AccountRecord> userNamed(const std::string& name);
/// The first user whose full name (the first field of the GECOS text) is `fullName`.
std::optional<AccountRecord> userWithFullName(const std::string& fullName);
std::optional<AccountRecord> groupWithID(std::uint32_t gid);
std::optional<AccountRecord> groupNamed(const std::string& name);

/// The groups of the user with `uid`, its primary group included; empty for an unknown user.
std::vector<std::uint32_t> groupsOfUser(std::uint32_t uid);

}  // namespace corvane
