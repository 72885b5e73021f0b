#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/LocalService.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Errors of authorizations: the domain "AuthorizationStatus" with the platform's status codes.
inline constexpr std::string_view kAuthorizationStatusDomain = "AuthorizationStatus";
inline constexpr std::int64_t kAuthorizationStatusInvalidSet = -60001;
inline constexpr std::int64_t kAuthorizationStatusInvalidRef = -60002;
inline constexpr std::int64_t kAuthorizationStatusDenied = -60005;

inline constexpr std::size_t kAuthorizationExternalFormLength = 32;
using AuthorizationExternalForm = std::array<std::uint8_t, kAuthorizationExternalFormLength>;

/// A user name and password that an authorization is made with.
struct AuthorizationCredentials {
    std::string userName;
    std::string password;
};

/// An authorization that a client sends with its requests. It is a token and carries no power: a
/// service decides each right from who the kernel says connected (see `authorizationPeerHoldsRight`),
/// so a copied or invented token gives its sender no more than the sender holds anyway.
/// A plain value; thread-safe.
class CORVANE_EXPORT Authorization {
public:
    /// An authorization for `rights` (none may be empty). Given credentials, the name and password
    /// are checked through PAM first (service "corvane", with the files of "/etc/pam.d" under the
    /// product root when another root is set); a refusal gives kAuthorizationStatusDenied. The
    /// password is not kept.
    [[nodiscard]] static Result<Authorization> create(std::vector<std::string> rights,
                                                      const AuthorizationCredentials* credentials = nullptr);

    /// Rebuilds an authorization from its external form: exactly 32 bytes that begin with the form's
    /// mark. Anything else fails with kAuthorizationStatusInvalidRef.
    [[nodiscard]] static Result<Authorization> fromExternalForm(std::span<const std::uint8_t> bytes);

    /// The 32-byte form sent with requests: a mark of 8 bytes, then 24 random ones.
    AuthorizationExternalForm externalForm() const { return form_; }
    /// The rights asked for when it was made; empty for one rebuilt from its external form.
    const std::vector<std::string>& rights() const { return rights_; }

private:
    Authorization(AuthorizationExternalForm form, std::vector<std::string> rights)
        : form_(form), rights_(std::move(rights)) {}
    AuthorizationExternalForm form_;
    std::vector<std::string> rights_;
};

/// The rights table: "/Library/Corvane/Authorization/rights.plist" under the product root.
CORVANE_EXPORT std::filesystem::path authorizationRightsTablePath();

/// Decides whether `peer` holds `right`. Root holds every right. Anyone else holds a right that the
/// rights table names when one of the peer's groups (primary or supplementary) is among the right's
/// "groups" (group names or numbers). The table is a property list {right = {"groups" = [...]}};
/// it counts only when it and its folder belong to root (or to the owner of the product root) and
/// neither may be written by group or others. A missing, unreadable or unsafe table, an unknown right
/// or an empty name refuse with kAuthorizationStatusDenied. Reads the table on every call; thread-safe.
[[nodiscard]] CORVANE_EXPORT Result<void> authorizationPeerHoldsRight(const LocalServicePeer& peer,
                                                                      std::string_view right);

/// The same decision for this process, by its effective user and groups.
[[nodiscard]] CORVANE_EXPORT Result<void> authorizationProcessHoldsRight(std::string_view right);

}  // namespace corvane
