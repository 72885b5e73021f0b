#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace corvane {

/// One argument of `format`: a signed or unsigned integer, a real, a text, or a value shown by its
/// description.
class CORVANE_EXPORT FormatArg {
public:
    template <class T>
    requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
        FormatArg(T n)
        : v_(static_cast<std::int64_t>(n)) {}
    template <class T>
    requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>) FormatArg(T n)
        : v_(static_cast<std::uint64_t>(n)) {}
    FormatArg(bool b) : v_(static_cast<std::int64_t>(b)) {}
    FormatArg(char c) : v_(static_cast<std::int64_t>(c)) {}
    FormatArg(double d) : v_(d) {}
    FormatArg(const char* s) : v_(std::string_view(s ? s : "(null)")) {}
    FormatArg(std::string_view s) : v_(s) {}
    FormatArg(const std::string& s) : v_(std::string_view(s)) {}
    FormatArg(const Value& v) : v_(&v) {}

    std::int64_t asInt64() const;
    std::uint64_t asUInt64() const;
    double asDouble() const;
    /// The text that %@ and %s show.
    std::string asText() const;

private:
    std::variant<std::int64_t, std::uint64_t, double, std::string_view, const Value*> v_;
};

/// Fills a printf-style message format. %@ and %s show an argument's text; the integer, real and
/// character conversions convert the argument to that type, whatever it is, so a mismatch never reads
/// the wrong memory. Positional forms ("%2$@") are understood. Width and precision are bounded, "*" and
/// %n are written out literally, and a conversion without an argument shows nothing.
CORVANE_EXPORT std::string formatArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
    return formatArgs(fmt, {FormatArg(args)...});
}

/// Applies a printf-style format that holds exactly one numeric conversion (d i u x X o c e E f F g G a
/// A, with flags, a width and a precision of at most 3 digits each, and length modifiers) to `arg`;
/// text outside the conversion is copied, "%%" is a percent sign. Anything else (no conversion, two
/// conversions, "*", %n, %s, %@) gives nothing.
CORVANE_EXPORT std::optional<std::string> formatSingleNumber(std::string_view format, const FormatArg& arg);

}  // namespace corvane
