#pragma once

// A real mDNS daemon for a test: avahi-daemon on the loopback link of a network namespace of its own,
// behind a private message bus whose socket lies in a scratch folder. The test process reaches it
// through that bus (DBUS_SYSTEM_BUS_ADDRESS, set while the peer lives); services are announced with
// avahi-publish, or through the daemon's bus interface when their TXT record is to change. The daemon's
// host has one address, 127.0.0.1, so that a service on it resolves to that address alone.

#include "support/ChildProgram.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

class AvahiPeer {
public:
    /// Null, with the reason in `whyNot`, when the daemon cannot be started here (not root, a program
    /// missing, or no sign of readiness).
    static std::unique_ptr<AvahiPeer> start(std::string& whyNot);
    /// The bus address that the peers of this process use. The message-bus library reads the system
    /// bus's address once for the whole process, so every peer of one process puts its bus there.
    static std::string busAddress();
    /// Points the system bus at busAddress(), where no bus listens while no peer lives.
    static void useTestBus();

    /// Ends the daemon and its bus (by the namespace's first process), and removes the folder.
    ~AvahiPeer();
    AvahiPeer(const AvahiPeer&) = delete;
    AvahiPeer& operator=(const AvahiPeer&) = delete;

    /// The addresses that the daemon registered for its host name, as its log names them.
    std::vector<std::string> hostAddresses() const;

    /// Announces `name` of type "_corvane._tcp" with `txt` ("key=value" strings) until the returned
    /// program ends; `host` names a host other than the daemon's own. Null when it was not established.
    std::unique_ptr<ChildProgram> publish(const std::string& name, const std::vector<std::string>& txt,
                                          const std::string& host = {}) const;
    /// The same through the bus: sending the program a line of "key=value" words replaces the TXT record.
    std::unique_ptr<ChildProgram> publishChangeable(const std::string& name, const std::vector<std::string>& txt) const;

private:
    AvahiPeer() = default;
    std::filesystem::path folder_;
    std::unique_ptr<ChildProgram> daemon_;
};

}  // namespace corvane::test

/// Starts `peer` (a std::unique_ptr<AvahiPeer>) or skips the test, failing it under CI=true.
#define CORVANE_REQUIRE_AVAHI(peer)                                           \
    do {                                                                      \
        std::string whyNot;                                                   \
        peer = ::corvane::test::AvahiPeer::start(whyNot);                     \
        if (!peer) {                                                          \
            if (::corvane::testing::peerMissingIsFailure()) FAIL() << whyNot; \
            GTEST_SKIP() << whyNot;                                           \
        }                                                                     \
    } while (false)
