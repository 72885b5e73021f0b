#include "Logging/ReverseLineReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

constexpr std::size_t kChunkLength = 64 * 1024;

}  // namespace

ReverseLineReader::ReverseLineReader(int fd, std::uint64_t size, std::size_t maxLineLength)
    : fd_(fd), maxLineLength_(std::max<std::size_t>(maxLineLength, 1)), position_(size) {}

std::optional<std::string> ReverseLineReader::previousLine() {
    while (!done_) {
        if (auto newline = buffer_.rfind('\n'); newline != std::string::npos) {
            std::string line = buffer_.substr(newline + 1);
            buffer_.resize(newline);
            return line;
        }
        if (position_ == 0) {
            done_ = true;
            return std::move(buffer_);
        }
        if (buffer_.size() >= maxLineLength_) return headOfOverlongLine();
        // Growing with the partial line keeps a long line's reading linear in its length.
        if (!prependChunk(std::max(kChunkLength, buffer_.size()))) done_ = true;
    }
    return std::nullopt;
}

bool ReverseLineReader::prependChunk(std::size_t length) {
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, position_));
    std::string chunk(length, '\0');
    if (!readAt(position_ - length, chunk.data(), length)) return false;
    chunk += buffer_;
    buffer_ = std::move(chunk);
    position_ -= length;
    return true;
}

std::optional<std::string> ReverseLineReader::headOfOverlongLine() {
    auto lineEnd = position_ + buffer_.size();
    std::string().swap(buffer_);
    auto lineStart = std::uint64_t{0};
    std::string chunk(kChunkLength, '\0');
    while (position_ > 0) {
        auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkLength, position_));
        auto chunkStart = position_ - length;
        if (!readAt(chunkStart, chunk.data(), length)) {
            done_ = true;
            return std::nullopt;
        }
        position_ = chunkStart;
        if (auto* newline = static_cast<const char*>(memrchr(chunk.data(), '\n', length))) {
            auto at = static_cast<std::size_t>(newline - chunk.data());
            lineStart = chunkStart + at + 1;
            buffer_.assign(chunk.data(), at);
            break;
        }
    }
    if (position_ == 0 && buffer_.empty() && lineStart == 0) done_ = true;
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(maxLineLength_, lineEnd - lineStart)), '\0');
    if (!readAt(lineStart, head.data(), head.size())) {
        done_ = true;
        return std::nullopt;
    }
    return head;
}

bool ReverseLineReader::readAt(std::uint64_t offset, char* into, std::size_t length) const {
    while (length > 0) {
        auto n = pread(fd_, into, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace corvane
