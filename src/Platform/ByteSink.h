/*
 * Collects output in a buffer that grows as needed; finish cuts it to the bytes used and gives it
 * away. Writers either append with the put methods or fill the space from room and then commit
 * what they wrote.
 */
#pragma once

// A growing output buffer for the writers: one allocation that doubles, no per-append checks of a
// vector's own.

#include <CorvaneFoundation/Platform/Value.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvane::plist {

class ByteSink {
public:
    explicit ByteSink(std::size_t expected = 4096) { bytes_.resize(expected); }

    // The pointer holds until the next call that may grow the buffer. With 4000 of 4096 bytes
    // used, a request for 200 exceeds the 96 left and resizes to max(8192, 8296).
    std::uint8_t* room(std::size_t count) {
        if (count > bytes_.size() - used_) bytes_.resize(std::max(bytes_.size() * 2, used_ + count + 4096));
        return bytes_.data() + used_;
    }
    void commit(std::size_t count) { used_ += count; }

    void put(std::uint8_t byte) {
        *room(1) = byte;
        ++used_;
    }
    void put(const void* data, std::size_t count) {
        if (count == 0) return;
        std::memcpy(room(count), data, count);
        used_ += count;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    /// `value` as `width` big-endian bytes (1 to 8).
    void putBigEndian(std::uint64_t value, unsigned width) {
        std::uint8_t* p = room(width);
        for (unsigned i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
        used_ += width;
    }

    std::size_t size() const { return used_; }
    Bytes finish() {
        bytes_.resize(used_);
        return std::move(bytes_);
    }

private:
    Bytes bytes_;
    std::size_t used_ = 0;
};

}  // namespace corvane::plist
