#pragma once

#include <CorvaneFoundation/Platform/DirectoryRecord.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::int64_t CVAuthenticatorTypeNone = 0;
inline constexpr std::int64_t CVAuthenticatorTypeBasic = 1;
inline constexpr std::int64_t CVAuthenticatorTypeDigest = 2;
inline constexpr std::int64_t CVAuthenticatorTypeNegotiate = 3;

inline constexpr std::int64_t CVAuthenticatorVariantAutomatic = 0;
inline constexpr std::int64_t CVAuthenticatorVariantDigestRFC2069 = 1;
inline constexpr std::int64_t CVAuthenticatorVariantDigestRFC2617 = 2;
inline constexpr std::int64_t CVAuthenticatorVariantDigestSASL = 3;
inline constexpr std::int64_t CVAuthenticatorVariantDigestSASLAuthenticationOnly = 4;
inline constexpr std::int64_t CVAuthenticatorVariantDigestSASLAuthenticationWithIntegrity = 5;
inline constexpr std::int64_t CVAuthenticatorVariantDigestSASLAuthenticationWithConfidentiality = 6;

inline constexpr std::int64_t CVAuthenticatorRoleNone = 0;
inline constexpr std::int64_t CVAuthenticatorRoleServer = 1;
inline constexpr std::int64_t CVAuthenticatorRoleClient = 2;

inline constexpr std::int64_t CVAuthenticatorStatusBegin = 0;
inline constexpr std::int64_t CVAuthenticatorStatusContinue = 1;
inline constexpr std::int64_t CVAuthenticatorStatusSucceed = 2;
inline constexpr std::int64_t CVAuthenticatorStatusFail = 3;

/// One side, server or client, of one HTTP authentication exchange. The caller carries the header
/// values: a server asks for its challenge (WWW-Authenticate) and hands in the client's answer
/// (Authorization); a client hands in what the server sent and gets the text to send back.
///
/// Every call moves `status` along the scheme's states; a call out of order or in the wrong role ends
/// in Fail, which, like Succeed, is final until the caller sets `status`. One thread at a time; calls
/// block on the directory, the random source and Kerberos.
class CORVANE_EXPORT CVAuthenticator {
public:
    /// A Negotiate, Digest or Basic authenticator for types 3, 2 and 1; null for any other type.
    static std::shared_ptr<CVAuthenticator> authenticatorWithType(std::int64_t type, std::int64_t variant,
                                                                  std::int64_t role);

    CVAuthenticator(std::int64_t type, std::int64_t variant, std::int64_t role);
    CVAuthenticator(const CVAuthenticator&) = delete;
    CVAuthenticator& operator=(const CVAuthenticator&) = delete;
    virtual ~CVAuthenticator();

    /// The server's first challenge; null when this side has none or it cannot be made.
    virtual std::optional<std::string> generateInitialResponse();
    /// Takes the peer's text. `response`, when given, receives the text to send, and is written only
    /// on success with one.
    virtual bool validateChallenge(std::string_view challenge, std::string* response = nullptr);
    /// The same over bytes; the texts are ASCII (UTF-8 for credentials without an ASCII form).
    std::optional<Bytes> generateInitialResponseData();
    bool validateChallengeData(std::span<const std::uint8_t> challenge, Bytes* response = nullptr);

    /// True when the directory accepts the user's password and account.
    static bool verifyUserName(const std::optional<std::string>& userName, const std::optional<std::string>& password);
    /// The Active Directory domain's flat name when there is one, else the host name.
    static std::string defaultRealm();
    static std::string defaultHostName();
    /// "DomainNameFlat" of "/Library/Corvane/Directory/ActiveDirectory.plist" under the product root,
    /// where a binding to Active Directory records it; none without the file.
    static std::optional<std::string> activeDirectoryDomainNameFlat();

    std::int64_t type() const { return type_; }
    void setType(std::int64_t type) { type_ = type; }
    std::int64_t variant() const { return variant_; }
    void setVariant(std::int64_t variant) { variant_ = variant; }
    std::int64_t role() const { return role_; }
    void setRole(std::int64_t role) { role_ = role; }
    std::int64_t status() const { return status_; }
    void setStatus(std::int64_t status) { status_ = status; }
    const std::optional<Error>& error() const { return error_; }
    void setError(std::optional<Error> error) { error_ = std::move(error); }

    const std::optional<std::string>& serviceName() const { return serviceName_; }
    void setServiceName(std::optional<std::string> value) { serviceName_ = std::move(value); }
    const std::optional<std::string>& hostName() const { return hostName_; }
    void setHostName(std::optional<std::string> value) { hostName_ = std::move(value); }
    const std::optional<std::string>& realm() const { return realm_; }
    void setRealm(std::optional<std::string> value) { realm_ = std::move(value); }
    const std::optional<std::string>& method() const { return method_; }
    void setMethod(std::optional<std::string> value) { method_ = std::move(value); }
    const std::optional<std::string>& path() const { return path_; }
    void setPath(std::optional<std::string> value) { path_ = std::move(value); }
    /// The nonce of the exchange, where the scheme has one.
    virtual std::optional<std::string> nonce() const { return std::nullopt; }
    const std::optional<std::string>& userName() const { return userName_; }
    void setUserName(std::optional<std::string> value) { userName_ = std::move(value); }
    const std::optional<std::string>& password() const { return password_; }
    void setPassword(std::optional<std::string> value) { password_ = std::move(value); }
    /// The directory record of the user a server authenticated, where the scheme fetches one.
    const std::shared_ptr<const DirectoryRecord>& userRecord() const { return userRecord_; }
    void setUserRecord(std::shared_ptr<const DirectoryRecord> record) { userRecord_ = std::move(record); }

protected:
    /// Sets Fail and answers false, for the calls that are not allowed.
    bool failExchange();

private:
    std::int64_t type_;
    std::int64_t variant_;
    std::int64_t role_;
    std::int64_t status_ = CVAuthenticatorStatusBegin;
    std::optional<Error> error_;
    std::optional<std::string> serviceName_, hostName_, realm_, method_, path_, userName_, password_;
    std::shared_ptr<const DirectoryRecord> userRecord_;
};

}  // namespace corvane
