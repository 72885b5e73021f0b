#pragma once

#include <cstdint>
#include <cstring>

/// Tests on eight bytes at once, for scans over long texts.
namespace corvane::bytewords {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

/// The eight bytes from `bytes` as one word.
inline std::uint64_t load(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

constexpr bool hasNonAscii(std::uint64_t word) {
    return (word & kHighs) != 0;
}

/// Whether one of the bytes of `word` is below `limit`, which is at most 0x80.
constexpr bool hasAsciiBelow(std::uint64_t word, unsigned char limit) {
    return ((word - kOnes * limit) & ~word & kHighs) != 0;
}

constexpr bool hasByte(std::uint64_t word, unsigned char byte) {
    const std::uint64_t zeroWhereEqual = word ^ (kOnes * byte);
    return ((zeroWhereEqual - kOnes) & ~zeroWhereEqual & kHighs) != 0;
}

}  // namespace corvane::bytewords
