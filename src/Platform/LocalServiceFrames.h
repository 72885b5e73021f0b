#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace corvane {

/// One message of a local service: {"kind", "id", "body"} as docs/admin-protocols.md describes.
struct LocalServiceEnvelope {
    std::string kind;  ///< "request", "reply" or "event"
    std::int64_t id = 0;
    Dictionary body;
};

/// The frame for `message`: its length in network order, then its binary property list. Fails for a
/// message that a property list cannot hold or that is larger than the largest frame.
[[nodiscard]] Result<Bytes> encodeLocalServiceFrame(const Dictionary& message);

/// Cuts a stream of bytes, fed as they arrive, into messages. Its buffer holds only bytes that have
/// arrived: a frame's announced length reserves nothing. Once the stream proves not to be one of
/// well-formed messages (a length of 0 or above the largest frame, a body that is no dictionary or
/// no envelope), the reader has failed for good and takes nothing more. Not thread-safe.
class LocalServiceFrameReader final {
public:
    /// Takes the next bytes of the stream.
    void append(std::span<const std::uint8_t> bytes);
    /// The next whole message, or none until more bytes arrive (or after a failure).
    std::optional<LocalServiceEnvelope> next();

    /// True while some bytes of an unfinished frame have arrived.
    bool inFrame() const { return !failure_ && start_ < buffer_.size(); }
    /// Why the stream cannot be read; none while it can.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    std::optional<LocalServiceEnvelope> fail(std::string why);

    Bytes buffer_;
    std::size_t start_ = 0;  ///< where the first unread frame begins
    std::optional<std::string> failure_;
};

}  // namespace corvane
