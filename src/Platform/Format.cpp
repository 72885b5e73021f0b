/*
 * Turns printf-style format strings and typed arguments into text. Both formatArgs and
 * formatSingleNumber scan for '%', let parseSpec fill a Spec, classify it with familyOf and pass
 * it to convert, which reads the FormatArg through asInt64, asUInt64, asDouble or asText. Numbers
 * go through snprintf with a specification rebuilt from the parsed parts, so the caller's string
 * itself never reaches snprintf; characters and text are assembled and padded here. The entry
 * points differ in strictness: formatArgs copies or drops what it cannot convert, while
 * formatSingleNumber gives up and returns nullopt.
 */
#include <CorvaneFoundation/Platform/Format.h>

#include <cstdio>
#include <string>
#include <vector>

namespace corvane {
namespace {

// The largest width or precision. The buffer in runPrintf is sized from it, and the digit limit in
// readNumber has to match it.
constexpr int kMaxWidth = 999;

/// One parsed conversion specification.
struct Spec {
    int position = 0;  // 1-based "%n$", or 0
    std::string flags;
    // For width and precision, -1 means absent, which differs from 0: "%.0f" sets precision to 0,
    // while "%f" leaves it at -1 and gets the default of printf.
    int width = -1;
    int precision = -1;
    std::string length;
    char conversion = 0;
    bool star = false;  // "*" seen: never honoured
};

bool isFlag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Reads up to four digits; more than `kMaxWidth` fails.
bool readNumber(std::string_view s, std::size_t& i, int& out) {
    int value = 0, digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        value = value * 10 + (s[i++] - '0');
        // The fourth digit fails at once, so value cannot overflow however long the run of digits
        // is. For "1234" the index has then moved past the 4.
        if (++digits > 3) return false;
    }
    // With no digits at all this still succeeds and yields 0.
    out = value;
    return value <= kMaxWidth;
}

/// Parses the conversion after a '%' at `i`; on success `i` points past the conversion character.
bool parseSpec(std::string_view s, std::size_t& i, Spec& spec) {
    // Parsing moves a copy of the index, so that on failure `i` still stands just after the '%'.
    std::size_t j = i;
    if (j < s.size() && isDigit(s[j]) && s[j] != '0') {
        // Leading digits may be a position or a width, and only a following '$' decides. In
        // "%2$05d" the 2 becomes the position, 0 a flag and 5 the width; in "%12d" no '$' follows,
        // so k is dropped and 12 is read again below as the width.
        std::size_t k = j;
        int n = 0;
        if (readNumber(s, k, n) && k < s.size() && s[k] == '$') {
            spec.position = n;
            j = k + 1;
        }
    }
    while (j < s.size() && isFlag(s[j])) spec.flags += s[j++];
    // The star is consumed so that parsing finds the end of the conversion; the callers look at
    // `star` and do not convert.
    if (j < s.size() && s[j] == '*') {
        spec.star = true;
        ++j;
    } else if (j < s.size() && isDigit(s[j])) {
        if (!readNumber(s, j, spec.width)) return false;
    }
    if (j < s.size() && s[j] == '.') {
        ++j;
        if (j < s.size() && s[j] == '*') {
            spec.star = true;
            ++j;
        } else {
            // A bare "." means precision 0, as in C: "%.f" prints no decimals.
            spec.precision = 0;
            if (!readNumber(s, j, spec.precision)) return false;
        }
    }
    // The first match wins, so "hh" and "ll" must come before "h" and "l"; otherwise "%lld" would
    // take "l" as the length and the second 'l' as the conversion.
    static constexpr std::string_view kLengths[] = {"hh", "ll", "h", "l", "q", "L", "z", "j", "t"};
    for (auto length : kLengths) {
        if (s.substr(j, length.size()) == length) {
            spec.length = length;
            j += length.size();
            break;
        }
    }
    // The text ended before a conversion character, as in "100%" or "%5".
    if (j >= s.size()) return false;
    spec.conversion = s[j];
    i = j + 1;
    return true;
}

enum class Family { Signed, Unsigned, Real, Character, Text, Percent, None };

// Picks the accessor and the printing path in convert. Characters outside the list give None,
// which both entry points must filter out before they call convert.
Family familyOf(char c) {
    switch (c) {
        case 'd':
        case 'i':
            return Family::Signed;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'p':
            return Family::Unsigned;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return Family::Real;
        case 'c':
        case 'C':
            return Family::Character;
        case '@':
        case 's':
        case 'S':
            return Family::Text;
        case '%':
            return Family::Percent;
        default:
            return Family::None;
    }
}

// Writes the specification again for snprintf, with the length modifier that fits the C type
// convert passes instead of the caller's own. The ' flag is dropped, so "%'8d" with "lld" becomes
// "%8lld".
std::string printfSpec(const Spec& spec, std::string_view lengthAndConversion) {
    std::string out = "%";
    for (char flag : spec.flags)
        if (flag != '\'') out += flag;
    if (spec.width >= 0) out += std::to_string(spec.width);
    if (spec.precision >= 0) out += "." + std::to_string(spec.precision);
    out += lengthAndConversion;
    return out;
}

// T must be exactly the type that the conversion in `fmt` names, since snprintf cannot check its
// variadic argument.
template <class T>
std::string runPrintf(const std::string& fmt, T value) {
    // 2398 bytes. The longest case is "%.999f" of the largest double: a sign, 309 digits, a point
    // and 999 decimals make 1310.
    std::vector<char> buffer(2 * kMaxWidth + 400);
    const int n = std::snprintf(buffer.data(), buffer.size(), fmt.c_str(), value);
    if (n < 0) return {};
    // snprintf returns the length it wanted to write, which may exceed the buffer, so the length
    // is capped and the terminator left out.
    return std::string(buffer.data(), std::min(static_cast<std::size_t>(n), buffer.size() - 1));
}

// Appends one code point as one to four bytes, the lead byte telling the length. For example 0xE9
// takes the second branch and gives C3 A9, and 0x20AC the third and gives E2 82 AC. From 0x110000
// on nothing is appended.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string padded(std::string text, const Spec& spec) {
    if (spec.width < 0 || static_cast<int>(text.size()) >= spec.width) return text;
    // Fills with spaces even when the '0' flag is set. For "ab" and width 5, three spaces go in
    // front, or behind with '-'.
    const std::string padding(static_cast<std::size_t>(spec.width) - text.size(), ' ');
    return spec.flags.find('-') != std::string::npos ? text + padding : padding + text;
}

/// Converts one argument as `spec` says. Signed and unsigned values narrow as a C argument would.
std::string convert(const Spec& spec, const FormatArg& arg) {
    const std::string& length = spec.length;
    switch (familyOf(spec.conversion)) {
        case Family::Signed: {
            // Without a length modifier the value is cut to int, with "h" to short, so "%hd" of
            // 70000 prints 4464. The other modifiers keep all 64 bits.
            std::int64_t v = arg.asInt64();
            if (length == "hh")
                v = ((v & 0xFF) ^ 0x80) - 0x80;  // sign-extends the low byte, as a char argument would
            else if (length == "h")
                v = static_cast<short>(v);
            else if (length.empty())
                v = static_cast<int>(v);
            return runPrintf(printfSpec(spec, "lld"), static_cast<long long>(v));
        }
        case Family::Unsigned: {
            std::uint64_t v = arg.asUInt64();
            // A pointer is printed at full width whatever the length modifier says; '#' adds the
            // 0x prefix, so 255 prints as 0xff.
            if (spec.conversion == 'p') return runPrintf(printfSpec(spec, "#llx"), static_cast<unsigned long long>(v));
            if (length == "hh")
                v = static_cast<unsigned char>(v);
            else if (length == "h")
                v = static_cast<unsigned short>(v);
            else if (length.empty())
                v = static_cast<unsigned int>(v);
            return runPrintf(printfSpec(spec, std::string("ll") + spec.conversion), static_cast<unsigned long long>(v));
        }
        case Family::Real:
            // The argument type has to change together with the modifier: "L" makes snprintf read
            // a long double.
            if (length == "L")
                return runPrintf(printfSpec(spec, std::string("L") + spec.conversion),
                                 static_cast<long double>(arg.asDouble()));
            return runPrintf(printfSpec(spec, std::string(1, spec.conversion)), arg.asDouble());
        case Family::Character: {
            std::string text;
            // Keeps 21 bits, enough for every Unicode code point.
            appendUtf8(text, static_cast<std::uint32_t>(arg.asUInt64() & 0x1FFFFF));
            return padded(std::move(text), spec);
        }
        case Family::Text: {
            // Precision limits the text before the width pads it: "%5.2s" of "abc" gives three
            // spaces and "ab".
            std::string text = arg.asText();
            if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size())
                text.resize(static_cast<std::size_t>(spec.precision));
            return padded(std::move(text), spec);
        }
        default:
            return {};
    }
}

}  // namespace

std::int64_t FormatArg::asInt64() const {
    return std::visit(
        [](const auto& v) -> std::int64_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                // Values above the int64 maximum wrap to negative ones; convert relies on this
                // when "%d" meets an unsigned argument.
                return static_cast<std::int64_t>(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return Value(v).int64Value();
            } else if constexpr (std::is_same_v<T, std::string_view>) {
                return Value(v).int64Value();
            } else {
                // The remaining alternative is a pointer to a Value, which must be non-null and
                // still alive when formatting runs.
                return v->int64Value();
            }
        },
        v_);
}

std::uint64_t FormatArg::asUInt64() const {
    if (const auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
    if (const auto* d = std::get_if<double>(&v_)) return Value(*d).uint64Value();
    if (const auto* value = std::get_if<const Value*>(&v_)) return (*value)->uint64Value();
    if (const auto* s = std::get_if<std::string_view>(&v_)) return Value(*s).uint64Value();
    // Only int64 is left here. A negative number wraps modulo 2^64, so -1 under "%u" is first 2^64
    // - 1 and is then cut to 4294967295 by convert.
    return static_cast<std::uint64_t>(asInt64());
}

double FormatArg::asDouble() const {
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
    if (const auto* value = std::get_if<const Value*>(&v_)) return (*value)->doubleValue();
    // std::get throws if the variant holds anything else, so a new alternative in FormatArg needs
    // its own branch above.
    return Value(std::get<std::string_view>(v_)).doubleValue();
}

std::string FormatArg::asText() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return Value(v).description();
            } else if constexpr (std::is_same_v<T, std::string_view>) {
                return std::string(v);
            } else {
                return v->description();
            }
        },
        v_);
}

std::string formatArgs(std::string_view fmt, std::initializer_list<FormatArg> args) {
    // An initializer_list has no index operator, and "%n$" needs random access. The pointers stay
    // valid because the list's array outlives this call.
    const std::vector<const FormatArg*> list = [&] {
        std::vector<const FormatArg*> out;
        for (const auto& arg : args) out.push_back(&arg);
        return out;
    }();
    std::string out;
    out.reserve(fmt.size() + 16 * list.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < fmt.size();) {
        if (fmt[i] != '%') {
            out += fmt[i++];
            continue;
        }
        const std::size_t start = i++;
        Spec spec;
        // An incomplete conversion can only be the tail of the string, or a number that is too
        // long; the rest is copied as it stands and scanning ends.
        if (!parseSpec(fmt, i, spec)) {
            out.append(fmt.substr(start));
            break;
        }
        const Family family = familyOf(spec.conversion);
        if (family == Family::Percent) {
            out += '%';
            continue;
        }
        // Copied unchanged without using up an argument: "%*d" comes out as "%*d", and the next
        // plain conversion still gets the argument it would have had.
        if (family == Family::None || spec.star) {
            out.append(fmt.substr(start, i - start));
            continue;
        }
        // Positions count from 1 and leave `next` alone, so "%2$@ %@" with a and b gives "b a".
        const std::size_t index = spec.position > 0 ? static_cast<std::size_t>(spec.position - 1) : next++;
        // A conversion without a matching argument prints nothing.
        if (index < list.size()) out += convert(spec, *list[index]);
    }
    return out;
}

// Succeeds only for a format with exactly one numeric conversion, such as "%.2f km" or "%d%%".
// Positions, stars, text, pointers, 'C' and a second conversion all return nullopt, as does a
// format without a conversion.
std::optional<std::string> formatSingleNumber(std::string_view fmt, const FormatArg& arg) {
    std::string out;
    bool converted = false;
    for (std::size_t i = 0; i < fmt.size();) {
        if (fmt[i] != '%') {
            out += fmt[i++];
            continue;
        }
        ++i;
        Spec spec;
        if (!parseSpec(fmt, i, spec) || spec.star || spec.position > 0) return std::nullopt;
        const Family family = familyOf(spec.conversion);
        if (family == Family::Percent) {
            // Only a plain "%%" counts here, whereas formatArgs also takes "%5%" as a percent
            // sign.
            if (!spec.flags.empty() || spec.width >= 0 || spec.precision >= 0 || !spec.length.empty())
                return std::nullopt;
            out += '%';
            continue;
        }
        const bool numeric = family == Family::Signed || family == Family::Unsigned || family == Family::Real ||
                             (family == Family::Character && spec.conversion == 'c');
        if (!numeric || spec.conversion == 'p' || converted) return std::nullopt;
        converted = true;
        out += convert(spec, arg);
    }
    if (!converted) return std::nullopt;
    return out;
}

}  // namespace corvane
