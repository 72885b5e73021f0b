#include <CorvaneFoundation/System/Network/HostAdditions.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {
namespace {

TEST(HostAdditions, SortsAddressesByAccessibility) {
    const std::vector<std::string> expected{"203.0.113.5", "192.168.1.2", "127.0.0.1", "::1", "server", "fe80::1%eth0"};
    std::vector<std::string> shuffled = expected;
    std::reverse(shuffled.begin(), shuffled.end());
    EXPECT_EQ(addressesSortedByAccessibility(shuffled), expected);
    std::rotate(shuffled.begin(), shuffled.begin() + 3, shuffled.end());
    EXPECT_EQ(addressesSortedByAccessibility(shuffled), expected);
    EXPECT_EQ(compareAddressAccessibility("10.0.0.1", "10.0.0.1"), 0);
    EXPECT_EQ(compareAddressAccessibility("2001:db8::1", "203.0.113.5"), 0);  // both public
    EXPECT_LT(compareAddressAccessibility("2001:db8::1", "10.0.0.1"), 0);
}

TEST(HostAdditions, HasAHostName) {
    const auto name = storedHostName();
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
}

/// A socket listening on an ephemeral loopback port, IPv4 or IPv6.
class Listener {
public:
    explicit Listener(int family) : fd_(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_storage address{};
        socklen_t length;
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *v4;
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            length = sizeof *v6;
        }
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 1) != 0) return;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    ~Listener() { close(fd_); }
    unsigned port() const { return port_; }

private:
    int fd_;
    unsigned port_ = 0;
};

TEST(HostAdditions, SeesListeningPortsOfBothFamilies) {
    EXPECT_TRUE(CVCheckAvailabilityOfPorts({}));
    for (int family : {AF_INET, AF_INET6}) {
        unsigned port;
        {
            Listener listener(family);
            port = listener.port();
            if (port == 0) GTEST_SKIP() << "no loopback for this family";
            const auto ports = CVGetListeningPorts();
            ASSERT_TRUE(ports);
            EXPECT_TRUE(ports->contains(port));
            EXPECT_FALSE(CVCheckAvailabilityOfPorts(IndexSet{port}));
        }
        EXPECT_FALSE(CVGetListeningPorts()->contains(port));
    }
}

}  // namespace
}  // namespace corvane
