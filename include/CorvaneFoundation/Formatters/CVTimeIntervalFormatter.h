#pragma once

#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <string_view>

namespace corvane {

/// The tokens of the time-interval format: replaced by the days, hours, minutes and seconds.
inline constexpr std::string_view CVTimeIntervalFormatterDaysToken = "%d";
inline constexpr std::string_view CVTimeIntervalFormatterHoursToken = "%h";
inline constexpr std::string_view CVTimeIntervalFormatterMinutesToken = "%m";
inline constexpr std::string_view CVTimeIntervalFormatterSecondsToken = "%s";
/// Upper-case tokens are shown also when they are 0.
inline constexpr std::string_view CVTimeIntervalFormatterAlwaysShownDaysToken = "%D";
inline constexpr std::string_view CVTimeIntervalFormatterAlwaysShownHoursToken = "%H";
inline constexpr std::string_view CVTimeIntervalFormatterAlwaysShownMinutesToken = "%M";
inline constexpr std::string_view CVTimeIntervalFormatterAlwaysShownSecondsToken = "%S";

/// Writes a number of seconds as text after a format: tokens (above; "%0h" pads to two digits),
/// optional groups "{...}" that vanish when their lower-case token is 0, and within a group a
/// singular form "[...]" that replaces the group for the value 1 and is dropped otherwise:
/// "{%d days[%d day]}". A unit that the format leaves out rolls into the next smaller one shown.
/// Only formats: reading text back always fails. Archived key: "format".
class CORVANE_EXPORT CVTimeIntervalFormatter : public CVFormatterOf<CVTimeIntervalFormatter, CVFormatter> {
public:
    static constexpr const char* kClassName = "CVTimeIntervalFormatter";
    static constexpr std::string_view kDefaultFormat = "{%dd}{%hh}{%mm}{%ss}";

    CVTimeIntervalFormatter() { setFormat(std::string(kDefaultFormat)); }

    const std::string& format() const { return format_; }
    void setFormat(std::string format);

    bool showsDays() const { return shows_[0]; }
    bool showsHours() const { return shows_[1]; }
    bool showsMinutes() const { return shows_[2]; }
    bool showsSeconds() const { return shows_[3]; }
    bool alwaysShowsDays() const { return alwaysShows_[0]; }
    bool alwaysShowsHours() const { return alwaysShows_[1]; }
    bool alwaysShowsMinutes() const { return alwaysShows_[2]; }
    bool alwaysShowsSeconds() const { return alwaysShows_[3]; }

    /// `seconds`, truncated to whole seconds, after the format, its numbers in the current locale.
    std::string stringForTimeInterval(std::int64_t seconds) const;

    /// A number after the format; a text unchanged; nothing for other values.
    std::optional<std::string> stringForObjectValue(const Value& value) const override;
    /// Always refused.
    CVValueCheck getObjectValue(std::string_view) const override { return {}; }

    void encode(KeyedArchiver& archiver) const override;
    /// Reads "format"; without it the default format.
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

private:
    std::string format_;
    bool shows_[4] = {};
    bool alwaysShows_[4] = {};
};

}  // namespace corvane
