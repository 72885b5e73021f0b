#pragma once

#include <CorvaneFoundation/Platform/DirectoryRecord.h>
#include <CorvaneFoundation/Platform/DirectoryTypes.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class DirectorySource;

/// How the local directory checks passwords: the PAM service, and a folder of PAM service files in
/// place of the system's (for tests and private set-ups).
struct LocalDirectoryOptions {
    std::string pamService = "corvane";
    std::optional<std::filesystem::path> pamConfigDirectory;
};

/// A directory server to bind to. `address` is a host, "host:port", "[v6]:port", or an "ldap://" or
/// "ldaps://" URL of one. `userName` is a distinguished name ("uid=ann,ou=people,dc=example") or a
/// user's name, which is looked up anonymously below the server's naming context.
struct DirectoryProxyOptions {
    std::string address;
    std::string userName;
    std::string password;
};

/// A connection to a directory: the machine's own users and groups (NSS, passwords through PAM), or
/// a server's, reached over LDAP.
///
/// A proxy session binds over TLS whose certificate is verified against the system authorities under
/// the product root ("/etc/ssl/certs/ca-certificates.crt"): ldaps, or StartTLS, which is required,
/// for a plain address or an "ldap://" URL. Nothing is sent before the channel is verified, and an
/// empty password is refused before connecting. The session forgets the password once bound.
/// Sessions are shared; every member may be called from any thread (a server's requests take turns).
class CORVANE_EXPORT DirectorySession {
public:
    /// The process-wide session over the machine's own directory, made on first use.
    static std::shared_ptr<DirectorySession> defaultSession();
    /// A session over the machine's own directory with its own PAM set-up.
    static std::shared_ptr<DirectorySession> localSession(LocalDirectoryOptions options);
    /// Connects and binds to a server; fails with the directory error of the step that failed.
    static Result<std::shared_ptr<DirectorySession>> proxySession(DirectoryProxyOptions options);

    explicit DirectorySession(std::shared_ptr<DirectorySource> source);

    /// The server's address for a proxy session; none for the local directory.
    std::optional<std::string> proxyAddress() const;

    /// The record of `recordType` named `recordName`, knowing `attributes` as well as its type and name.
    Result<std::shared_ptr<const DirectoryRecord>> record(std::string_view recordType, std::string_view recordName,
                                                          const DirectoryAttributeList& attributes = {}) const;

    /// Checks a user's password and account state (see DirectoryRecord::verifyPassword).
    Result<void> verifyPassword(std::string_view userName, std::string_view password) const;

    const std::shared_ptr<DirectorySource>& source() const { return source_; }

private:
    std::shared_ptr<DirectorySource> source_;
};

}  // namespace corvane
