#pragma once

#include <CorvaneFoundation/Admin/Session/CVAdminTransaction.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/HttpClient.h>
#include <CorvaneFoundation/Platform/PropertyList.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class CVRemoteAdminSession;

/// The notification after which this machine's daemon certificate is read again.
inline constexpr std::string_view CVAdminTransactionShouldReloadSystemKeychainNotification =
    "CVAdminTransactionShouldReloadSystemKeychainNotification";

/// One admin request to a remote daemon. On its own thread it makes up to 12 attempts (pausing 0.25 s
/// before the second and 1 s before the third) until one brings a reply dictionary, then delivers the
/// reply or an error text of the admin vocabulary. A server address, plug-in name or session
/// identifier that could change the URL or add a header is refused before anything is sent, with
/// "kReceivedUnknownError". An untrusted certificate is offered to the delegate once; accepting it
/// accepts exactly that certificate for the host, in this session. Thread-safe.
class CORVANE_EXPORT CVRemoteAdminTransaction : public CVAdminTransaction {
public:
    CVRemoteAdminTransaction(const std::shared_ptr<CVRemoteAdminSession>& session, std::string plugin,
                             std::optional<Dictionary> request,
                             std::weak_ptr<CVAdminTransactionDelegateProtocol> delegate, Options options = {});
    ~CVRemoteAdminTransaction() override;

    /// None once the session has been destroyed.
    std::shared_ptr<CVRemoteAdminSession> remoteAdminSession() const;
    /// The last attempt's connection failure, if it had one.
    std::optional<Error> connectionError() const override;
    /// The last attempt's HTTP status (0 before any answer).
    long httpStatusCode() const;

    /// True for the certificate failures of kUrlErrorDomain (-1201 to -1204).
    static bool isUntrustedCertificateError(const Error& error);
    /// Adds this machine's daemon certificate, read once from its PEM file under the product root, to
    /// what `trust` accepts for `host`, when a connection to `host` stays on this machine (a loopback
    /// address or "localhost", see isLocalConnectionHost). Any other host must prove itself: the
    /// certificate of this machine proves nothing about another.
    static void setAllowsLocalCorvanemgrdCertificateForHost(HttpTrust& trust, std::string_view host);
    /// Whether a connection to `host` reaches this machine whatever the name service says: a loopback
    /// literal (127/8, ::1) or "localhost", which the HTTP client always resolves to loopback.
    static bool isLocalConnectionHost(std::string_view host);
    /// "https://HOST:PORT/commands/PLUGIN" for `session`, or an error when the session's server address
    /// or `plugin` would change the URL's structure.
    static Result<std::string> commandUrl(const CVRemoteAdminSession& session, std::string_view plugin);
    /// `text` percent-escaped as urlEncodedString does.
    static std::string encodedStringForString(std::string_view text);
    /// `dict` as a property list; when it holds what a property list cannot, its bridge form.
    static std::optional<Bytes> dataForDictionary(const Dictionary& dict, PropertyListFormat format,
                                                  bool attemptCleanup = true);
    /// The reply dictionary of a body (either form), its archived entries decoded; throws Exception for
    /// an unreadable archive.
    static std::optional<Dictionary> dictionaryForData(const Bytes& data);

protected:
    void sendRequestOnThread() override;
    void authenticateWithPassword(const std::string& password) override;

private:
    struct Attempt;
    Attempt sendRequestWithExtraHeaders(const HttpHeaders& extraHeaders);
    void deliverOutcome(const Attempt& attempt, bool authentication);

    mutable std::mutex remoteMutex_;
    std::optional<Error> urlConnectionError_;
    long httpStatusCode_ = 0;
    std::vector<Bytes> offeredCertificates_;  ///< each is offered to the delegate once
};

}  // namespace corvane
