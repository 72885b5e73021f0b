#include "Platform/LocalServiceFrames.h"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/LocalService.h>
#include <CorvaneFoundation/Platform/PropertyList.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

namespace corvane {
namespace {

constexpr std::size_t kLengthBytes = 4;

std::optional<LocalServiceEnvelope> envelopeOf(Dictionary&& message) {
    auto kind = message.find("kind");
    auto body = message.find("body");
    if (kind == message.end() || !kind->second.isString() || body == message.end() || !body->second.isDictionary())
        return std::nullopt;
    LocalServiceEnvelope envelope{*kind->second.string(), 0, std::move(*body->second.dictionary())};
    if (envelope.kind == "event") return envelope;
    auto id = message.find("id");
    if ((envelope.kind != "request" && envelope.kind != "reply") || id == message.end() || !id->second.isInteger())
        return std::nullopt;
    envelope.id = id->second.int64Value();
    return envelope;
}

}  // namespace

Result<Bytes> encodeLocalServiceFrame(const Dictionary& message) {
    auto body = writePropertyList(Value(message), PropertyListFormat::Binary);
    if (!body) return fail(body.error());
    if (body->size() > kLocalServiceMaximumFrame)
        return fail(errorFromErrno(EMSGSIZE, "A local service message is larger than 16 MiB"));
    Bytes frame(kLengthBytes + body->size());
    const std::uint32_t length = htonl(static_cast<std::uint32_t>(body->size()));
    std::memcpy(frame.data(), &length, kLengthBytes);
    std::memcpy(frame.data() + kLengthBytes, body->data(), body->size());
    return frame;
}

void LocalServiceFrameReader::append(std::span<const std::uint8_t> bytes) {
    if (failure_) return;
    // Drop what has been read before growing, so that the buffer holds one unfinished frame at most
    // beside the bytes just taken.
    if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<LocalServiceEnvelope> LocalServiceFrameReader::next() {
    if (failure_ || buffer_.size() - start_ < kLengthBytes) return std::nullopt;
    std::uint32_t length = 0;
    std::memcpy(&length, buffer_.data() + start_, kLengthBytes);
    length = ntohl(length);
    if (length == 0) return fail("A frame has a length of 0");
    if (length > kLocalServiceMaximumFrame)
        return fail(format("A frame announces %@ bytes, more than 16 MiB", std::to_string(length)));
    if (buffer_.size() - start_ - kLengthBytes < length) return std::nullopt;
    const auto body = std::span(buffer_).subspan(start_ + kLengthBytes, length);
    start_ += kLengthBytes + length;
    auto value = readPropertyList(body);
    if (!value || !value->isDictionary()) return fail("A frame does not hold a dictionary");
    auto envelope = envelopeOf(std::move(*value->dictionary()));
    if (!envelope) return fail("A frame does not hold a well-formed message");
    return envelope;
}

std::optional<LocalServiceEnvelope> LocalServiceFrameReader::fail(std::string why) {
    failure_ = std::move(why);
    buffer_ = Bytes();
    start_ = 0;
    return std::nullopt;
}

}  // namespace corvane
