#pragma once

#include "support/PythonPeer.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace corvane::testing {

/// A real slapd for a test: a scratch folder with a self-signed certificate for "localhost" and
/// 127.0.0.1, an mdb database below "dc=example,dc=test" holding the users ann, bob, carol, dave and
/// eve (uid 1001 to 1005, passwords "<name>-secret") and the groups "staff" (20) and
/// "com.tarvik.access_web" (1500), listening for ldap and ldaps on free loopback ports.
///
/// `root` is a scratch product root whose system authorities are that certificate alone;
/// `untrustedRoot` one whose authorities trust nothing the server shows. Ends slapd, by its id, and
/// removes its folder when destroyed.
class SlapdPeer {
public:
    /// Null, with the reason in `whyNot`, when slapd, slapadd or openssl are missing or fail.
    static std::unique_ptr<SlapdPeer> start(std::string& whyNot);
    ~SlapdPeer();
    SlapdPeer(const SlapdPeer&) = delete;
    SlapdPeer& operator=(const SlapdPeer&) = delete;

    std::string ldapAddress() const;   ///< "127.0.0.1:P": plain, to be secured with StartTLS
    std::string ldapsAddress() const;  ///< "ldaps://127.0.0.1:P"

    std::filesystem::path folder;
    std::filesystem::path root;
    std::filesystem::path untrustedRoot;
    int ldapPort = 0;
    int ldapsPort = 0;

private:
    SlapdPeer() = default;
    pid_t pid_ = -1;
};

}  // namespace corvane::testing

/// Starts `peer` (a std::unique_ptr<SlapdPeer>) or skips the test, failing it under CI=true.
#define CORVANE_REQUIRE_SLAPD(peer)                                           \
    do {                                                                      \
        std::string whyNot;                                                   \
        peer = ::corvane::testing::SlapdPeer::start(whyNot);                  \
        if (!peer) {                                                          \
            if (::corvane::testing::peerMissingIsFailure()) FAIL() << whyNot; \
            GTEST_SKIP() << whyNot;                                           \
        }                                                                     \
    } while (false)
