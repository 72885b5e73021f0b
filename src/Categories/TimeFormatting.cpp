#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Categories/TimeFormatting.h>

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Locale.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view kCountFormatComment = "Time format string of the format 'n second(s)'";

struct TimeUnit {
    std::int64_t seconds;
    std::string_view singular, singularComment;
    std::string_view plural, pluralComment;
};

constexpr TimeUnit kSecond = {1, "second", "Time unit string (second, singular)", "seconds",
                              "Time unit string (seconds, plural)"};
constexpr TimeUnit kShownUnits[] = {
    {86400, "day", "Time unit string (day, singular)", "days", "Time unit string (days, plural)"},
    {3600, "hour", "Time unit string (hour, singular)", "hours", "Time unit string (hours, plural)"},
    {60, "minute", "Time unit string (minute, singular)", "minutes", "Time unit string (minutes, plural)"},
};

/// "<count> <unit>", the unit singular exactly for 1.
std::string part(std::int64_t count, const TimeUnit& unit) {
    const std::string name = count == 1 ? CVFoundationLocalizedString(unit.singular, unit.singularComment)
                                        : CVFoundationLocalizedString(unit.plural, unit.pluralComment);
    return format(CVFoundationLocalizedString("%@ %@", kCountFormatComment), formatInteger(count), name);
}

}  // namespace

std::string CVStringFromTimeInterval(double seconds) {
    // Below one second, not a number, or beyond a signed 64-bit count: nothing to show.
    if (!(seconds >= 1.0) || seconds >= 9223372036854775808.0) return {};
    const auto n = static_cast<std::int64_t>(seconds);
    if (n < 60) return part(n, kSecond);

    std::vector<std::string> parts;
    std::int64_t rest = n;
    for (const auto& unit : kShownUnits) {
        const std::int64_t count = rest / unit.seconds;
        rest %= unit.seconds;
        if (count >= 1) parts.push_back(part(count, unit));
    }
    switch (parts.size()) {
        case 3:
            return format(CVFoundationLocalizedString(
                              "%@, %@, %@", "Time format string of the format 'x unit(s), y unit(s), z unit(s)'"),
                          parts[0], parts[1], parts[2]);
        case 2:
            return format(
                CVFoundationLocalizedString("%@, %@", "Time format string of the format 'x unit(s), y unit(s)'"),
                parts[0], parts[1]);
        default:
            return parts.front();
    }
}

std::string timeIntervalString(const Value& number) {
    return CVStringFromTimeInterval(number.doubleValue());
}

}  // namespace corvane
