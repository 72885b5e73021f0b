/*
 * Plays a socket client that may break the local service's rules. One half opens a stream socket
 * and watches for its end; the other builds frames, each a four-byte big-endian length followed by
 * a body. The overload for a message encodes it and announces its true size, while the basic
 * overload takes any length as given.
 */
#include "support/RawLocalPeer.h"

#include <CorvaneFoundation/Platform/PropertyList.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::testing {

int rawConnect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Bytes rawFrame(std::uint32_t length, const Bytes& body) {
    // Sized once: growing a four-byte vector trips a false array-bounds warning of GCC 12 at -O2.
    Bytes frame(4 + body.size());
    // Network order puts the high byte first: a length of 5 becomes 00 00 00 05.
    const std::uint32_t big = htonl(length);
    std::memcpy(frame.data(), &big, 4);
    std::copy(body.begin(), body.end(), frame.begin() + 4);
    return frame;
}

Bytes rawFrame(const Value& message) {
    const Bytes body = writePropertyList(message, PropertyListFormat::Binary).value();
    return rawFrame(static_cast<std::uint32_t>(body.size()), body);
}

Bytes rawRequestFrame(std::int64_t id, Dictionary body) {
    return rawFrame(Value(Dictionary{{"kind", "request"}, {"id", id}, {"body", std::move(body)}}));
}

bool peerCloses(int fd) {
    timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly close; a reset counts as closing too, while a timed-out read gives
        // another errno and so false.
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
    }
}

}  // namespace corvane::testing
