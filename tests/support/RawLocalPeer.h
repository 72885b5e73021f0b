#pragma once
// A peer of a local service that writes and reads the socket itself, for peers that do not speak the
// protocol properly: garbage, stalls, frames of any length, replies left unread.

#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <string>

namespace corvane::testing {

/// A connected client socket to `path`, or -1.
int rawConnect(const std::string& path);

/// A frame announcing `length` bytes, followed by `body` (which need not be that long).
Bytes rawFrame(std::uint32_t length, const Bytes& body);
/// The frame of `message` as a binary property list.
Bytes rawFrame(const Value& message);
/// The frame of a request with `id` and `body`.
Bytes rawRequestFrame(std::int64_t id, Dictionary body = {});

/// True once the peer has closed `fd` (reading what it sent until then); false after 20 seconds.
bool peerCloses(int fd);

}  // namespace corvane::testing
