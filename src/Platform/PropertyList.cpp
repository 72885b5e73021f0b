/*
 * Reads and writes property lists and holds the conversions that their formats share. The public
 * functions at the end only choose a format, on reading by the first bytes and on writing by the
 * caller's wish, and pass the work to the binary or XML codec. The helpers before them turn dates,
 * reals, Base64 and Unicode text into their stored forms and back. They keep no state; bad input
 * is reported by an empty optional, false or a marker value.
 */
#include <CorvaneFoundation/Platform/PropertyList.h>

#include "Platform/PropertyListCodec.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace corvane {
namespace plist {

Error readError(std::string_view reason) {
    return Error::withDescription(
        std::string(kCocoaErrorDomain), kReadCorruptError,
        "The data couldn’t be read because it isn’t in the correct format: " + std::string(reason));
}

Error writeError(std::string_view reason) {
    return Error::withDescription(std::string(kCocoaErrorDomain), kWriteInvalidError,
                                  "The property list couldn’t be written: " + std::string(reason));
}

std::optional<std::uint64_t> uidOf(const Value& value) {
    const Dictionary* d = value.dictionary();
    // A UID is represented as a dictionary with exactly one entry under kUidKey, whose number fits
    // 32 bits. A dictionary with a second entry, a negative number or another kind of value stays
    // an ordinary dictionary.
    if (!d || d->size() != 1) return std::nullopt;
    const auto& [key, number] = *d->begin();
    if (key != kUidKey || number.kind() != Value::Kind::Integer) return std::nullopt;
    const std::int64_t n = number.int64Value();
    if (n < 0 || n > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

Value makeUid(std::uint64_t n) {
    Dictionary d;
    d.emplace(std::string(kUidKey), Value(n));
    return Value(std::move(d));
}

// ---- Dates: days from the civil calendar and back (proleptic Gregorian, any year).

namespace {

// Counts days from 1970-01-01. The year is taken to begin in March, which puts the leap day at its
// end, so that the month lengths before it follow one formula. For 1970-01-01 the year becomes
// 1969: era 4, year of era 369, day of year 306 and day of era 135080, and 4 * 146097 + 135080 -
// 719468 is 0.
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too: year -1 belongs to era -1, whereas plain division would
    // give 0 and a negative year of era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Five months from March on have 153 days, and the division spreads them as 31, 30, 31, 30,
    // 31. April, one month after March, gives (153 + 2) / 5 = 31 days before its first.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil, with the same March-based year and eras of 400 years or 146097
// days.
constexpr Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters only on the final day
    // of an era: for day 146096 the sum is 146096 - 100 + 4 - 1 = 145999, which gives year 399;
    // without it the result would be 400, outside the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Months 0 to 9 are March to December, while 10 and 11 are January and February, which belong
    // to the next calendar year.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2 ? 1 : 0), m, d};
}

// The calendar arithmetic is checked while compiling, including the distance to the reference date
// and a day before 1970.
static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(daysFromCivil(2001, 1, 1) == 11323);
static_assert(civilFromDays(-25567).year == 1900);

// The 31 years from 1970 to 2001 with their 8 leap days: 31 * 365 + 8.
constexpr std::int64_t kDaysFrom1970ToReference = 11323;
// Keeps the year within the five digits that parseIsoDate reads, and the seconds well inside what
// a double holds exactly.
constexpr double kMaxAbsSeconds = 3.0e12;  // about 95,000 years either way

bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, since it is used as an index; parseIsoDate checks it first.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

void appendDigits(std::string& out, std::uint64_t n, int width) {
    // The digits are produced from the last to the first and copied out in reverse. The width is a
    // minimum: 5 with width 2 gives "05", while 12345 with width 4 keeps all five digits. A 64-bit
    // number has at most 20 digits.
    char buffer[24];
    int i = 0;
    do {
        buffer[i++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int pad = i; pad < width; ++pad) out += '0';
    while (i > 0) out += buffer[--i];
}

}  // namespace

std::optional<std::string> formatIsoDate(const Date& date) {
    // Fractions are dropped towards the past, so half a second before the reference gives
    // 2000-12-31T23:59:59Z.
    const double seconds = std::floor(date.secondsSinceReference);
    // Tested before the cast below, which is undefined for a NaN or a number too large for the
    // integer.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxAbsSeconds) return std::nullopt;
    const auto total = static_cast<std::int64_t>(seconds);
    std::int64_t days = total / 86400;
    std::int64_t rest = total % 86400;
    // Division truncates towards zero, so a time before the reference leaves a negative rest. For
    // -1 second, day 0 and rest -1 become day -1 and rest 86399.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    const Civil civil = civilFromDays(days + kDaysFrom1970ToReference);
    std::string out;
    out.reserve(24);
    if (civil.year < 0) out += '-';
    // The sign is written separately so that the padding counts digits only: year -5 becomes
    // "-0005".
    appendDigits(out, static_cast<std::uint64_t>(civil.year < 0 ? -civil.year : civil.year), 4);
    out += '-';
    appendDigits(out, civil.month, 2);
    out += '-';
    appendDigits(out, civil.day, 2);
    out += 'T';
    appendDigits(out, static_cast<std::uint64_t>(rest / 3600), 2);
    out += ':';
    appendDigits(out, static_cast<std::uint64_t>(rest / 60 % 60), 2);
    out += ':';
    appendDigits(out, static_cast<std::uint64_t>(rest % 60), 2);
    out += 'Z';
    return out;
}

// The two helpers share the position i and move it over what they accept. A field left out keeps
// its smallest value, so "2024-03Z" is midnight on 1 March. A field that is begun must be
// complete, and the final Z must end the text.
std::optional<Date> parseIsoDate(std::string_view text) {
    std::size_t i = 0;
    auto number = [&](std::size_t minDigits, std::size_t maxDigits) -> std::optional<std::int64_t> {
        std::size_t start = i;
        std::int64_t n = 0;
        while (i < text.size() && i - start < maxDigits && text[i] >= '0' && text[i] <= '9') {
            n = n * 10 + (text[i++] - '0');
        }
        // Too few digits leave the position moved, which is harmless because each caller then
        // gives up.
        if (i - start < minDigits) return std::nullopt;
        return n;
    };
    auto expect = [&](char c) {
        if (i < text.size() && text[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    const bool negative = expect('-');
    auto year = number(4, 5);
    if (!year) return std::nullopt;
    std::int64_t y = negative ? -*year : *year;
    std::int64_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
    // The later fields are optional, each only after the one before it (as Python's plistlib reads them).
    if (expect('-')) {
        auto m = number(2, 2);
        if (!m) return std::nullopt;
        month = *m;
        if (expect('-')) {
            auto d = number(2, 2);
            if (!d) return std::nullopt;
            day = *d;
            if (expect('T')) {
                auto h = number(2, 2);
                if (!h) return std::nullopt;
                hour = *h;
                if (expect(':')) {
                    auto mi = number(2, 2);
                    if (!mi) return std::nullopt;
                    minute = *mi;
                    if (expect(':')) {
                        auto s = number(2, 2);
                        if (!s) return std::nullopt;
                        second = *s;
                    }
                }
            }
        }
    }
    if (!expect('Z') || i != text.size()) return std::nullopt;
    if (month < 1 || month > 12) return std::nullopt;
    // The month has been checked just above, as daysInMonth needs it.
    if (day < 1 || day > daysInMonth(y, static_cast<unsigned>(month))) return std::nullopt;
    // Second 60 is accepted for leap seconds; the sum below carries it into the next minute.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const std::int64_t days =
        daysFromCivil(y, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDaysFrom1970ToReference;
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    return Date{static_cast<double>(seconds)};
}

// ---- Reals

std::size_t formatReal(double d, char* out) {
    // A real of at most three decimals that is not a whole number: its fixed form with the trailing
    // zeros dropped is the shortest that reads back (below 2^43 two such decimals are more than an
    // ulp apart), and shorter than its scientific form, so it is what std::to_chars writes too.
    if (std::fabs(d) < 8.0e12 && d != std::trunc(d)) {
        const double scaled = std::nearbyint(d * 1000.0);
        // Dividing back tells whether three decimals are exact enough: -2.25 gives -2250 and
        // passes, while 0.0001 gives 0 and does not.
        if (scaled / 1000.0 == d) {
            char* p = out;
            auto n = static_cast<std::int64_t>(scaled);
            if (n < 0) {
                *p++ = '-';
                n = -n;
            }
            const auto whole = static_cast<std::uint64_t>(n / 1000);
            auto fraction = static_cast<unsigned>(n % 1000);
            p = std::to_chars(p, p + 20, whole).ptr;
            *p++ = '.';
            int digits = 3;
            // Ends because the fraction cannot be 0 here: whole numbers were excluded above. For
            // 2.25 the fraction 250 becomes 25 with two digits.
            while (fraction % 10 == 0) {
                fraction /= 10;
                --digits;
            }
            // Filled from the right with a fixed number of digits, so that leading zeros survive:
            // 1.05 has fraction 5 with two digits and yields "05".
            for (int i = digits - 1; i >= 0; --i) {
                p[i] = static_cast<char>('0' + fraction % 10);
                fraction /= 10;
            }
            return static_cast<std::size_t>(p + digits - out);
        }
    }
    return static_cast<std::size_t>(std::to_chars(out, out + 32, d).ptr - out);
}

// ---- Base64

namespace {
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its six-bit value, or to -1 for a foreign character, -2 for the padding sign
// and -3 for white space to be skipped.
constexpr std::array<std::int8_t, 256> makeBase64Table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
    table[static_cast<unsigned char>('=')] = -2;
    for (char c : {' ', '\t', '\n', '\r'}) table[static_cast<unsigned char>(c)] = -3;
    return table;
}
constexpr auto kBase64Table = makeBase64Table();
}  // namespace

// The output needs four characters for every three bytes begun, and gets no terminating null.
std::size_t encodeBase64(std::span<const std::uint8_t> bytes, char* out) {
    char* const start = out;
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *out++ = kBase64Alphabet[(v >> 18) & 63];
        *out++ = kBase64Alphabet[(v >> 12) & 63];
        *out++ = kBase64Alphabet[(v >> 6) & 63];
        *out++ = kBase64Alphabet[v & 63];
    }
    // One or two bytes are left. The missing bits count as zero and "=" fills the group: the
    // single byte 0x4D gives the values 19 and 16, thus "TQ==".
    if (i < n) {
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (i + 1 < n) v |= std::uint32_t{bytes[i + 1]} << 8;
        *out++ = kBase64Alphabet[(v >> 18) & 63];
        *out++ = kBase64Alphabet[(v >> 12) & 63];
        *out++ = i + 1 < n ? kBase64Alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    return static_cast<std::size_t>(out - start);
}

std::optional<Bytes> decodeBase64(std::string_view text) {
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t accumulated = 0;
    int bits = 0;
    int padding = 0;
    for (char c : text) {
        const std::int8_t v = kBase64Table[static_cast<unsigned char>(c)];
        if (v == -3) continue;
        if (v == -1) return std::nullopt;
        if (v == -2) {
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt;  // data after padding
        // Only the lowest bits are still wanted; older ones, already written out, move off the top
        // without harm.
        accumulated = (accumulated << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulated >> bits));
        }
    }
    // Four characters leave no bits over, three leave 2 and two leave 4, but a single one leaves
    // 6, too few for a byte. Padding may be absent: "TQ" decodes like "TQ==".
    if (padding > 2 || bits >= 6) return std::nullopt;
    return out;
}

// ---- UTF-8 and UTF-16

bool isAscii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t any = 0;
    // Eight bytes are gathered at a time; memcpy reads them without requiring alignment. A set top
    // bit in any byte survives the OR and shows in the mask at the end.
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        any |= word;
    }
    for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ULL) == 0;
}

// Reads one code point and moves p past it; p must be before end. Returns 0xFFFFFFFF for malformed
// input, with p possibly inside the sequence, so callers stop there.
std::uint32_t decodeUtf8(const unsigned char*& p, const unsigned char* end) {
    const unsigned char c = *p++;
    if (c < 0x80) return c;
    std::uint32_t cp;
    int more;
    std::uint32_t minimum;
    if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        more = 1;
        minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        more = 2;
        minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        more = 3;
        minimum = 0x10000;
    } else {
        return 0xFFFFFFFF;
    }
    // Checked before the loop, so a sequence cut off by the end of the text is not read past it.
    if (end - p < more) return 0xFFFFFFFF;
    for (int k = 0; k < more; ++k) {
        const unsigned char cc = *p++;
        if ((cc & 0xC0) != 0x80) return 0xFFFFFFFF;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The minimum rejects overlong forms: 0xC0 0x80 would decode to 0, which belongs in a single
    // byte. Surrogates are not characters of their own in UTF-8.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFFFFFF;
    return cp;
}

// Does not check the code point, which must be a valid one. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isValidUtf8(std::string_view text) {
    if (isAscii(text)) return true;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (decodeUtf8(p, end) == 0xFFFFFFFF) return false;
    }
    return true;
}

// Sets units to the number of 16-bit units appended, which is what the binary format stores as the
// length. On false, the units before the malformed place have already been added to out.
bool appendUtf16BigEndian(Bytes& out, std::string_view text, std::size_t& units) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    units = 0;
    auto unit = [&](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u >> 8));
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        ++units;
    };
    while (p < end) {
        const std::uint32_t cp = decodeUtf8(p, end);
        if (cp == 0xFFFFFFFF) return false;
        if (cp >= 0x10000) {
            // Splits the 20 bits above 0x10000 over a surrogate pair: U+1F600 leaves 0xF600 and
            // becomes D83D DE00.
            const std::uint32_t v = cp - 0x10000;
            unit(0xD800 | (v >> 10));
            unit(0xDC00 | (v & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return true;
}

void appendUtf8FromUtf16BigEndian(std::string& out, const std::uint8_t* units, std::size_t count) {
    // Each unit yields at least one byte on average only for plain text, so this is a starting
    // size and the string may still grow.
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t u = (std::uint32_t{units[2 * i]} << 8) | units[2 * i + 1];
        // The test for a following unit keeps a high surrogate at the very end from reading past
        // the input.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            const std::uint32_t low = (std::uint32_t{units[2 * i + 2]} << 8) | units[2 * i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner becomes U+FFFD, so the result is valid UTF-8 whatever
        // the units hold.
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        appendUtf8(out, u);
    }
}

void appendUtf8FromLatin1(std::string& out, const std::uint8_t* bytes, std::size_t count) {
    // Latin-1 bytes equal their code points, so those from 0x80 on become two bytes.
    for (std::size_t i = 0; i < count; ++i) appendUtf8(out, bytes[i]);
}

}  // namespace plist

// ---- The public interface

namespace {

bool looksBinary(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kMagic[] = {'b', 'p', 'l', 'i', 's', 't'};
    // The version after the magic is left to the binary reader, which can then name it in its
    // error. Anything else, even empty input, goes to the XML reader.
    return bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
}

}  // namespace

Result<Value> readPropertyList(std::span<const std::uint8_t> bytes, PropertyListFormat* detected,
                               const PropertyListLimits& limits) {
    if (looksBinary(bytes)) {
        // Set before reading, so the caller learns the format even if the reading fails.
        if (detected) *detected = PropertyListFormat::Binary;
        return plist::readBinary(bytes, limits);
    }
    if (detected) *detected = PropertyListFormat::Xml;
    return plist::readXml(bytes, limits);
}

Result<Bytes> writePropertyList(const Value& value, PropertyListFormat format) {
    const plist::WriteOptions options;
    return format == PropertyListFormat::Binary ? plist::writeBinary(value, options) : plist::writeXml(value, options);
}

}  // namespace corvane
