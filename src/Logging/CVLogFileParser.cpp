/*
 * Reads a system log from its end and turns its lines into messages. messageSetForMessagesBetween
 * fetches lines newest first and hands each to messageWithLogEntry, which cleans the text, cuts it
 * into fields and asks dateWithString and levelForMessageString for the rest. Lines without a
 * message or a date are passed over. The scan relies on the lines being in order of time: it stops
 * at the first one before the wanted range. The result is turned round to oldest first.
 */
#include <CorvaneFoundation/Logging/CVLogFileParser.h>
#include <CorvaneFoundation/Logging/CVLogMessageSet.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Error.h>

#include "Logging/ReverseLineReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace corvane {

namespace {

constexpr Date kDistantPast{-63114076800.0};
constexpr double kSecondsPerDay = 86400;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

/// Splits blank-separated tokens off the front of a text.
class Tokens {
public:
    // Keeps a view only, so the text must outlive the tokens taken from it.
    explicit Tokens(std::string_view text) : text_(text) {}

    // Stops right behind the token and leaves the blanks after it, so position() marks the token's
    // end. messageWithLogEntry uses this to cut out the date.
    std::optional<std::string_view> next() {
        skipBlanks();
        if (position_ == text_.size()) return std::nullopt;
        auto start = position_;
        while (position_ < text_.size() && !isBlank(text_[position_])) ++position_;
        return text_.substr(start, position_ - start);
    }
    void skipBlanks() {
        while (position_ < text_.size() && isBlank(text_[position_])) ++position_;
    }
    std::size_t position() const { return position_; }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

/// The leading integer of a text, after blanks and an optional sign; 0 when there is none. Clamped,
/// so that no text overflows it.
long leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    long value = 0;
    // Clamping at each digit keeps the product within a 64-bit long, and lets the callers narrow
    // the result to 32 bits unchanged. Reading ends at the first other character, so "56.7" gives
    // 56.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), 0x7FFFFFFFL);
    return negative ? -value : value;
}

// Only `text` is lowered, and only its ASCII letters, so the needle must be given in lower case.
bool containsIgnoringCase(std::string_view text, std::string_view lowerNeedle) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), lowerNeedle.begin(), lowerNeedle.end(),
                       [&](char a, char b) { return lower(a) == b; }) != text.end();
}

/// The line as valid UTF-8 without zero bytes: invalid sequences become U+FFFD.
std::string sanitized(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(line[i]); };
    for (std::size_t i = 0; i < line.size();) {
        auto lead = byte(i);
        // A zero byte is dropped without a replacement.
        if (lead == 0) {
            ++i;
            continue;
        }
        // Length 0 marks bytes that cannot start a sequence: continuation bytes, C0 and C1, which
        // would only begin overlong forms, and F5 upwards, beyond U+10FFFF.
        std::size_t length = lead < 0x80                      ? 1
                             : (lead >= 0xC2 && lead <= 0xDF) ? 2
                             : (lead >= 0xE0 && lead <= 0xEF) ? 3
                             : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                              : 0;
        bool valid = length > 0 && i + length <= line.size();
        for (std::size_t k = 1; valid && k < length; ++k) valid = (byte(i + k) & 0xC0) == 0x80;
        // After E0 a small second byte would be an overlong form; after ED a large one would be a
        // surrogate.
        if (valid && length == 3) {
            auto second = byte(i + 1);
            valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second > 0x9F);
        }
        // The same for four bytes: F0 guards against overlong forms, F4 against code points above
        // U+10FFFF.
        if (valid && length == 4) {
            auto second = byte(i + 1);
            valid = !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second > 0x8F);
        }
        // Moves on by one byte only, so that a good character after a broken one survives: C3 41
        // gives U+FFFD and "A". A sequence cut after two bytes gives two replacements.
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(line.substr(i, length));
        i += length;
    }
    return out;
}

/// mktime re-reads the time zone on every call; neighbouring entries mostly share their second.
struct LastLocalDate {
    std::array<long, 6> fields{};
    std::optional<Date> date;
    // Kept apart from `date`, because a failed conversion is remembered as well, with no date.
    bool valid = false;
};

std::optional<Date> localDate(int year, int month, long day, long hour, long minute, long second) {
    // One per thread, so no lock is needed.
    thread_local LastLocalDate last;
    std::array<long, 6> fields = {year, month, day, hour, minute, second};
    if (last.valid && last.fields == fields) return last.date;
    std::tm parts{};
    // tm counts years from 1900 and months from 0. mktime carries fields that are out of range
    // into the next, so day 32 of January becomes February 1 rather than a failure.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = static_cast<int>(day);
    parts.tm_hour = static_cast<int>(hour);
    parts.tm_min = static_cast<int>(minute);
    parts.tm_sec = static_cast<int>(second);
    // A negative value lets mktime find out whether daylight saving time applied.
    parts.tm_isdst = -1;
    // mktime returns -1 on failure, but also for the second before 1970. Only errno tells them
    // apart, so it must be cleared before the call.
    errno = 0;
    auto seconds = std::mktime(&parts);
    std::optional<Date> date;
    if (seconds != static_cast<std::time_t>(-1) || errno == 0)
        date = Date::fromSecondsSince1970(static_cast<double>(seconds));
    last = {fields, date, true};
    return date;
}

int currentUtcYear(Date now) {
    auto seconds = static_cast<std::time_t>(now.secondsSince1970());
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return parts.tm_year + 1900;
}

}  // namespace

// The order matters: dateWithString takes the position in this array plus one as the month number.
const std::array<std::string_view, 12>& CVLogFileParser::monthStrings() {
    static const std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return months;
}

std::optional<Date> CVLogFileParser::dateWithString(std::string_view text) {
    Tokens tokens(text);
    auto monthText = tokens.next();
    auto dayText = tokens.next();
    auto timeText = tokens.next();
    // Tokens run out from the end, so having the third one means that the first two are there too.
    if (!timeText) return std::nullopt;
    const auto& months = monthStrings();
    auto month = std::find(months.begin(), months.end(), *monthText);
    if (month == months.end()) return std::nullopt;
    std::array<std::string_view, 3> time;
    std::size_t parts = 0;
    // Cuts at most three parts. "12:34" yields two and is refused below; what follows a third
    // colon is ignored.
    for (std::string_view rest = *timeText; parts < time.size();) {
        auto colon = rest.find(':');
        time[parts++] = rest.substr(0, colon);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (parts < time.size()) return std::nullopt;

    // Taken once, so that the year and the comparison below rest on the same moment.
    auto now = Date::now();
    auto year = currentUtcYear(now);
    auto build = [&](int y) {
        return localDate(y, static_cast<int>(month - months.begin()) + 1, leadingInteger(*dayText),
                         leadingInteger(time[0]), leadingInteger(time[1]), leadingInteger(time[2]));
    };
    // An entry up to a day ahead of now keeps this year, so a small difference between clocks does
    // not move it back by a whole year.
    auto date = build(year);
    // The log names no year: an entry from the future was written last year (December's entries,
    // read on the first of January).
    if (date && date->secondsSinceReference > now.secondsSinceReference + kSecondsPerDay) date = build(year - 1);
    return date;
}

bool CVLogFileParser::messageStringIsError(std::string_view message) {
    return containsIgnoringCase(message, "error:") || message.find("Error Domain=") != std::string_view::npos ||
           message.starts_with("*** ");
}

bool CVLogFileParser::messageStringIsWarning(std::string_view message) {
    return containsIgnoringCase(message, "warning:");
}

// Matches without a colon, unlike the warning test, so "debugger attached" counts as well.
bool CVLogFileParser::messageStringIsDebug(std::string_view message) {
    return containsIgnoringCase(message, "debug");
}

// The order decides for texts that match several tests: "warning: error: x" is an error.
std::uint64_t CVLogFileParser::levelForMessageString(std::string_view message) {
    if (messageStringIsError(message)) return CVLogMessage::kLevelError;
    if (messageStringIsWarning(message)) return CVLogMessage::kLevelWarning;
    if (messageStringIsDebug(message)) return CVLogMessage::kLevelDebug;
    return CVLogMessage::kLevelInformational;
}

std::uint64_t CVLogFileParser::messageIdentifierForLogEntry(std::string_view line) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (auto c : line) {
        // The cast keeps a byte from 0x80 up from being sign-extended and changing the upper bits
        // of the hash.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Expects a date of three tokens, a host, a sender and a process number in brackets, as in "Jan 5
// 10:02:03 host app[12]: text". Returns null when one of these is missing, but a date that cannot
// be read leaves only the date field unset, so callers must test it.
std::shared_ptr<const CVLogMessage> CVLogFileParser::messageWithLogEntry(std::string_view line) {
    if (line.empty()) return nullptr;
    auto text = sanitized(line);
    Tokens tokens(text);
    for (int field = 0; field < 3; ++field) {
        if (!tokens.next()) return nullptr;
    }
    auto dateText = std::string_view(text).substr(0, tokens.position());
    auto host = tokens.next();
    if (!host) return nullptr;
    tokens.skipBlanks();
    // The sender is all text up to the bracket, so its name may contain blanks.
    auto open = text.find('[', tokens.position());
    if (open == std::string::npos) return nullptr;
    auto close = text.find(']', open + 1);
    if (close == std::string::npos) return nullptr;

    CVLogMessage::Fields fields;
    fields.date = dateWithString(dateText);
    fields.host = std::string(*host);
    fields.sender = text.substr(tokens.position(), open - tokens.position());
    fields.processIdentifier =
        static_cast<std::int32_t>(leadingInteger(std::string_view(text).substr(open + 1, close - open - 1)));
    // Two characters after "]", not two bytes: the one after it may be longer than a byte.
    if (auto start = close + 1; start < text.size()) {
        auto lead = static_cast<std::uint8_t>(text[start]);
        // The lead byte gives the length of the character. It can be relied on because sanitized
        // has left valid UTF-8 and "]" is a whole character.
        start += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        fields.message = text.substr(std::min(start, text.size()));
    }
    fields.level = levelForMessageString(fields.message);
    // Hashes the raw line, not the cleaned text, so lines that differ only in invalid bytes keep
    // different identifiers.
    fields.messageIdentifier = messageIdentifierForLogEntry(line);
    return std::make_shared<CVLogMessage>(std::move(fields));
}

std::shared_ptr<CVLogMessageSet> CVLogFileParser::messageSetForMessagesBetween(std::optional<Date> start,
                                                                               std::optional<Date> end,
                                                                               std::uint64_t limit) {
    // Without a message set the name is empty, open fails, and the call ends in the error path
    // with null.
    std::string fileName = messageSet() ? messageSet()->fileName() : std::string();
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        // errno is read before ::close, which may overwrite it.
        auto error = errorFromErrno(errno, fileName);
        if (fd >= 0) ::close(fd);
        consoleLogFormat("Error parsing log %@: %@", fileName, error.description());
        return nullptr;
    }
    auto from = start.value_or(kDistantPast);
    auto to = end.value_or(Date::now());

    // The loop below is left by break, not return, so that the descriptor is closed after it.
    ReverseLineReader reader(fd, static_cast<std::uint64_t>(status.st_size), kMaxLineLength);
    CVLogMessages taken;  // newest first
    bool earlier = false, later = false;
    // The date from which the result is complete; it moves up from `from` when the limit cuts the
    // scan short.
    auto resultStart = from;
    std::optional<Date> wholeSecond;  // the one second taken beyond the limit
    while (auto line = reader.previousLine()) {
        auto message = messageWithLogEntry(*line);
        if (!message || !message->date()) continue;
        auto date = *message->date();
        // Newest come first, so older lines that fit may still follow; the scan goes on.
        if (date > to) {
            later = true;
            continue;
        }
        if (date < from) {
            earlier = true;
            break;
        }
        // The overfull second has been read to its end, so the result starts there.
        if (wholeSecond && date != *wholeSecond) {
            earlier = true;
            resultStart = *wholeSecond;
            break;
        }
        // The limit is already filled and this message is one too many.
        if (!wholeSecond && taken.size() >= limit) {
            earlier = true;
            // Messages of the second at which the limit cut go to the next load, all of them.
            auto kept = std::find_if(taken.rbegin(), taken.rend(), [&](const auto& m) { return *m->date() != date; });
            // Must come before the whole-second case, which would otherwise take messages although
            // none are wanted.
            if (limit == 0) {
                resultStart = date;
                break;
            }
            // With limit 3, seconds 9, 8, 8 taken and another 8 at hand, `kept` finds the 9 and
            // both 8s are erased; the result starts at 9. Had the next been a 7, nothing would be
            // erased and it would start at 8.
            if (kept != taken.rend()) {
                taken.erase(kept.base(), taken.end());
                resultStart = *taken.back()->date();
                break;
            }
            // All messages taken share this second, and dropping them would leave nothing. The
            // second is taken whole instead, beyond the limit.
            wholeSecond = date;
        }
        taken.push_back(std::move(message));
    }
    ::close(fd);
    std::reverse(taken.begin(), taken.end());
    return std::make_shared<CVLogMessageSet>(std::move(taken), resultStart, to, earlier, later);
}

}  // namespace corvane
