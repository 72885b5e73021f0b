#include <CorvaneFoundation/Categories/Base64.h>

#include <array>
#include <cstdint>

namespace corvane {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 64;

/// The value of each byte as a Base64 digit, or kNotInAlphabet.
constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotInAlphabet);
    for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
    return values;
}();

std::uint8_t digitValue(char c) {
    return kDigitValues[static_cast<unsigned char>(c)];
}

/// The number of leading characters of `encoded` that belong to the alphabet.
int alphabetRun(const char* encoded) {
    int k = 0;
    while (digitValue(encoded[k]) != kNotInAlphabet) ++k;
    return k;
}

}  // namespace

int Base64encode_len(int length) {
    return ((length + 2) / 3) * 4 + 1;
}

int Base64encode(char* encoded, const char* input, int length) {
    const auto* in = reinterpret_cast<const unsigned char*>(input);
    char* out = encoded;
    int i = 0;
    for (; i + 2 < length; i += 3) {
        *out++ = kAlphabet[in[i] >> 2];
        *out++ = kAlphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
        *out++ = kAlphabet[((in[i + 1] & 0x0F) << 2) | (in[i + 2] >> 6)];
        *out++ = kAlphabet[in[i + 2] & 0x3F];
    }
    if (i < length) {
        *out++ = kAlphabet[in[i] >> 2];
        if (i + 1 == length) {
            *out++ = kAlphabet[(in[i] & 0x03) << 4];
            *out++ = '=';
        } else {
            *out++ = kAlphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
            *out++ = kAlphabet[(in[i + 1] & 0x0F) << 2];
        }
        *out++ = '=';
    }
    *out++ = '\0';
    return static_cast<int>(out - encoded);
}

int Base64decode_len(const char* encoded) {
    return ((alphabetRun(encoded) + 3) / 4) * 3 + 1;
}

int Base64decode(char* decoded, const char* encoded) {
    const int run = alphabetRun(encoded);
    auto* out = reinterpret_cast<unsigned char*>(decoded);
    int written = 0;
    for (int i = 0; i < run; i += 4) {
        const int group = run - i < 4 ? run - i : 4;
        std::uint32_t bits = 0;
        for (int j = 0; j < 4; ++j) bits = (bits << 6) | (j < group ? digitValue(encoded[i + j]) : 0);
        // A group of n characters carries n - 1 whole bytes; a lone character carries none.
        for (int j = 0; j < group - 1; ++j) out[written++] = static_cast<unsigned char>(bits >> (16 - 8 * j));
    }
    out[written] = '\0';
    return written;
}

}  // namespace corvane
