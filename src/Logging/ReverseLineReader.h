#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

/// Hands out the lines of an open file from the last to the first, reading backward in chunks.
///
/// It holds at most about twice `maxLineLength` bytes: a longer line comes back as its first
/// `maxLineLength` bytes. The descriptor stays the caller's. When the file shrinks under it, the
/// lines end where the data ends. Not thread-safe.
class ReverseLineReader {
public:
    /// Reads the first `size` bytes of `fd`.
    ReverseLineReader(int fd, std::uint64_t size, std::size_t maxLineLength);

    /// The line before the one returned last, without its newline; null when there is none left.
    std::optional<std::string> previousLine();

private:
    bool prependChunk(std::size_t length);
    std::optional<std::string> headOfOverlongLine();
    bool readAt(std::uint64_t offset, char* into, std::size_t length) const;

    int fd_;
    std::size_t maxLineLength_;
    /// Bytes of the file from position_ on that are not handed out yet.
    std::string buffer_;
    std::uint64_t position_;
    bool done_ = false;
};

}  // namespace corvane
