#pragma once

// A real MIT KDC for the tests of Kerberos and HTTP Negotiate.

#include "support/PeerLaunch.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

/// A KDC for the realm CORVANE.TEST on a free loopback port, under a scratch folder, with the service
/// HTTP/localhost (its keys in the acceptor keytab), the user ann (keys in the client keytab) and the
/// user bea, whose password is kPasswordUserSecret. The process's Kerberos settings point at it while
/// it lives, and are put back after.
class KdcPeer {
public:
    static constexpr const char* kRealm = "CORVANE.TEST";
    static constexpr const char* kPasswordUser = "bea";
    static constexpr const char* kPasswordUserSecret = "bea-secret";

    /// Null, with the reason in `whyNot`, when the KDC's tools are missing or it does not start.
    static std::unique_ptr<KdcPeer> start(std::string& whyNot);
    ~KdcPeer();
    KdcPeer(const KdcPeer&) = delete;
    KdcPeer& operator=(const KdcPeer&) = delete;

    /// Fetches ann's ticket into the credential cache, as a user's login would.
    bool logIn() const;

    std::filesystem::path folder;

private:
    KdcPeer() = default;
    void setEnvironment(const std::string& name, const std::string& value);

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::unique_ptr<SpawnedPeer> kdc_;
};

}  // namespace corvane::testing
