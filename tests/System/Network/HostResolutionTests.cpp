/*
 * Checks host name and address lookups against resolver files the test controls. Each test first
 * re-runs itself in a private namespace, then binds its own files over those in /etc, so answers
 * come from known text and not from the machine's setup. One test points the resolver at a socket
 * that never replies and times the calls, one resolves through a hosts file, and one looks at the
 * answer when no address is set.
 */
#include "NetworkNamespace.h"

#include <CorvaneFoundation/System/Network/HostAdditions.h>
#include <CorvaneFoundation/System/Network/HostResolution.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace corvane {
namespace {

using testing::bindFileOver;
using testing::inPrivateNetworkNamespace;

using Seconds = std::chrono::duration<double>;

/// A name server on 127.0.0.1:53 that takes every query and never answers.
class SilentNameServer {
public:
    SilentNameServer() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SilentNameServer() { close(fd_); }
    bool bound() const { return bound_; }
    /// True once a query has come.
    bool heardQuery() const {
        // The datagram is never read, so the socket stays readable and a query that came before
        // this call still counts. The wait ends after 10 seconds.
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 10000) == 1;
    }

private:
    int fd_;
    bool bound_ = false;
};

template <class Call>
Seconds timed(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - start;
}

TEST(HostResolution, ReturnsWithinItsLimitWhenTheResolverHangs) {
    if (!inPrivateNetworkNamespace()) return;
    SilentNameServer server;
    ASSERT_TRUE(server.bound());
    // The resolver itself would wait 30 seconds, so a return within 1.5 seconds can only come from
    // the 0.3 second limit.
    bindFileOver("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    bindFileOver("/etc/nsswitch.conf", "hosts: dns\n");

    // The placeholder makes an empty result prove that the call returned an empty list.
    std::vector<std::string> addresses{"unset"};
    const Seconds forward = timed([&] { addresses = CVGetAddressesForHostName("hangs.example", 0.3); });
    EXPECT_TRUE(server.heardQuery()) << "the lookup reached the silent server";
    EXPECT_TRUE(addresses.empty());
    // The lower bound shows that the call waited for its limit and did not fail at once.
    EXPECT_GE(forward.count(), 0.29);
    EXPECT_LT(forward.count(), 1.5);

    std::vector<std::string> names;
    const Seconds reverse = timed([&] { names = CVGetHostNamesForAddress("192.0.2.7", 0.3); });
    EXPECT_LT(reverse.count(), 1.5);
    for (const std::string& name : names) EXPECT_EQ(name, "192.0.2.7") << "only the canonical text came in time";
}

TEST(HostResolution, ResolvesBothWaysAndFailsFast) {
    if (!inPrivateNetworkNamespace()) return;
    bindFileOver("/etc/hosts", "127.0.0.1 localhost\n10.50.0.9 box.example.test box\n2001:db8::9 box.example.test\n");
    bindFileOver("/etc/nsswitch.conf", "hosts: files\n");
    const auto addresses = CVGetAddressesForHostName("box.example.test", 5);
    // Comparing sets leaves the order open; the size check below then rules out duplicates.
    EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()),
              (std::set<std::string>{"2001:db8::9", "10.50.0.9"}));
    EXPECT_EQ(addresses.size(), 2U);
    const auto names = CVGetHostNamesForAddress("10.50.0.9", 5);
    EXPECT_NE(std::find(names.begin(), names.end(), "box.example.test"), names.end());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "each name once";
    EXPECT_TRUE(CVGetHostNamesForAddress("not an address", 5).empty());

    std::vector<std::string> none{"unset"};
    const Seconds failing = timed([&] { none = CVGetAddressesForHostName("nothing.invalid", 20); });
    EXPECT_TRUE(none.empty());
    EXPECT_LT(failing.count(), 5) << "a failed lookup does not wait for the limit";
}

TEST(HostResolution, WithoutAPrimaryAddressTheHostNameStandsIn) {
    if (!inPrivateNetworkNamespace()) return;
    // Only loopback exists here, so neither family has a primary address, which is the
    // precondition for the fallback below.
    EXPECT_EQ(storedIPv4Address(), std::nullopt);
    EXPECT_EQ(storedIPv6Address(), std::nullopt);
    EXPECT_EQ(CVGetHostNamesForAddress("", 1), (std::vector<std::string>{*storedHostName()}));
}

}  // namespace
}  // namespace corvane
