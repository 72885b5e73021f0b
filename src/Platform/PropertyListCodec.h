#pragma once

// The property-list codecs behind PropertyList.h, for the platform layer's own use (keyed archives,
// local services). Not installed.

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::plist {

/// Error codes of kCocoaErrorDomain for reading and writing property lists.
inline constexpr std::int64_t kReadCorruptError = 3840;
inline constexpr std::int64_t kWriteInvalidError = 3851;

/// The key of the dictionary that stands for a keyed archive's object reference: {"CF$UID": n}.
/// Binary property lists have a marker of their own for it (0x80); XML ones use this dictionary.
inline constexpr std::string_view kUidKey = "CF$UID";

Error readError(std::string_view reason);
Error writeError(std::string_view reason);

/// The reference number when `value` is a {"CF$UID": n} dictionary with 0 <= n < 2^32.
std::optional<std::uint64_t> uidOf(const Value& value);
Value makeUid(std::uint64_t n);

/// How many bytes of texts and data a reader may produce from `inputSize` bytes: references to one
/// long text repeat it, and without a bound a few megabytes could ask for terabytes.
constexpr std::uint64_t textBudget(std::uint64_t inputSize) {
    constexpr std::uint64_t kFloor = 256ULL << 20;
    return inputSize > kFloor / 64 ? inputSize * 64 : kFloor;
}

struct WriteOptions {
    /// Write {"CF$UID": n} dictionaries as binary UIDs (keyed archives do).
    bool uids = false;
    /// Deeper values are refused, so that everything written can be read back with default limits.
    std::size_t maxDepth = PropertyListLimits{}.maxDepth;
};

/// Binary UIDs come back as {"CF$UID": n} dictionaries.
Result<Value> readBinary(std::span<const std::uint8_t> bytes, const PropertyListLimits& limits);
Result<Value> readXml(std::span<const std::uint8_t> bytes, const PropertyListLimits& limits);
/// What readXml gives, read by expat alone, without its quicker scan of the plain form.
Result<Value> readXmlWithExpat(std::span<const std::uint8_t> bytes, const PropertyListLimits& limits);
Result<Bytes> writeBinary(const Value& value, const WriteOptions& options);
Result<Bytes> writeXml(const Value& value, const WriteOptions& options);

/// Dates in XML property lists: "YYYY-MM-DDTHH:MM:SSZ" in UTC, for any year (proleptic Gregorian),
/// without time_t. Fractions of a second are dropped on writing.
/// Null for dates that are not a number or lie beyond the years -99999 to 99999.
std::optional<std::string> formatIsoDate(const Date& date);
std::optional<Date> parseIsoDate(std::string_view text);

/// The shortest text that reads back as `d` (as std::to_chars gives it, but quicker for reals of up
/// to three decimals, which property lists hold often). Writes at most 32 characters.
std::size_t formatReal(double d, char* out);

/// Base64 as XML property lists carry it; decoding skips white space and refuses anything else odd.
constexpr std::size_t base64Length(std::size_t bytes) {
    return (bytes + 2) / 3 * 4;
}
/// Writes base64Length(bytes.size()) characters at `out`; answers how many.
std::size_t encodeBase64(std::span<const std::uint8_t> bytes, char* out);
std::optional<Bytes> decodeBase64(std::string_view text);

/// UTF-8 checks and conversion for the binary form, which holds texts as ASCII or UTF-16 (big-endian).
bool isAscii(std::string_view text);
bool isValidUtf8(std::string_view text);
/// Decodes one code point at `p` and advances it; 0xFFFFFFFF for ill-formed UTF-8 (overlong forms and
/// surrogates among it).
std::uint32_t decodeUtf8(const unsigned char*& p, const unsigned char* end);
void appendUtf8(std::string& out, std::uint32_t codePoint);
/// Appends `text` as UTF-16BE code units; false (and nothing reliable appended) for ill-formed UTF-8.
bool appendUtf16BigEndian(Bytes& out, std::string_view text, std::size_t& units);
/// Appends the UTF-8 form of `count` UTF-16BE code units; an unpaired surrogate becomes U+FFFD.
void appendUtf8FromUtf16BigEndian(std::string& out, const std::uint8_t* units, std::size_t count);
/// Appends bytes that are ASCII as they are, and others as Latin-1 letters.
void appendUtf8FromLatin1(std::string& out, const std::uint8_t* bytes, std::size_t count);

}  // namespace corvane::plist
