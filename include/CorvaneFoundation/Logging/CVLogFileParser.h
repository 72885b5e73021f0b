#pragma once

#include <CorvaneFoundation/Logging/CVLogMessage.h>
#include <CorvaneFoundation/Logging/CVLogParser.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace corvane {

/// Reads syslog-format text logs: "Mar  7 09:15:02 host sender[pid]: message", one entry a line.
///
/// A load reads the file backward from its end, only as far as the window and the limit need, in
/// memory bounded by the longest line it keeps (lines beyond kMaxLineLength keep their first
/// kMaxLineLength bytes). Invalid UTF-8 becomes U+FFFD and zero bytes are dropped; a file that
/// shrinks during a load ends the walk where the data ends. The class functions are thread-safe.
class CORVANE_EXPORT CVLogFileParser final : public CVLogParser {
public:
    static constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;

    /// "Jan" to "Dec".
    static const std::array<std::string_view, 12>& monthStrings();

    /// The date of an entry's first three fields (month, day, time of day) in the local time zone;
    /// the year is this one, or the previous one when the date would lie more than a day ahead.
    static std::optional<Date> dateWithString(std::string_view text);

    /// "error:" (any case), "Error Domain=" or a leading "*** ".
    static bool messageStringIsError(std::string_view message);
    /// "warning:" in any case.
    static bool messageStringIsWarning(std::string_view message);
    /// "debug" in any case.
    static bool messageStringIsDebug(std::string_view message);
    /// 3, 4, 7 or 6, by the tests above in that order.
    static std::uint64_t levelForMessageString(std::string_view message);

    /// The 64-bit FNV-1a hash of the line's bytes: stable across runs and builds.
    static std::uint64_t messageIdentifierForLogEntry(std::string_view line);
    /// The message of one line; null for an empty line or one without host, sender and "[pid]". The
    /// message text starts two characters after "]", so it keeps the blank after ":".
    static std::shared_ptr<const CVLogMessage> messageWithLogEntry(std::string_view line);

    /// Reads the file of messageSet(). The walk from the end skips entries after `end` (noting that
    /// later ones exist), stops at the first before `start`, and stops when more than `limit` were
    /// found; then the result starts at its oldest message, and the second at which it stopped is
    /// left to the next load whole. When `limit` messages share one second, that second is taken
    /// whole instead. Undated lines are skipped. Null, after a console line, when the file cannot
    /// be opened.
    std::shared_ptr<CVLogMessageSet> messageSetForMessagesBetween(std::optional<Date> start, std::optional<Date> end,
                                                                  std::uint64_t limit) override;
};

}  // namespace corvane
