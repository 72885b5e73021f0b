#include <CorvaneFoundation/Categories/NumberFormatAdditions.h>
#include <CorvaneFoundation/Formatters/CVTimeIntervalFormatter.h>

#include <array>

namespace corvane {

namespace {

struct Unit {
    char letter;  ///< of the token that shows it only when it is not 0
    char alwaysLetter;
    std::int64_t seconds;
};

constexpr std::array<Unit, 4> kUnits = {{{'d', 'D', 86400}, {'h', 'H', 3600}, {'m', 'M', 60}, {'s', 'S', 1}}};

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != text.npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

/// `value` in the current locale's digits; padded to two digits with the locale's zero.
std::string numberText(std::int64_t value, bool padded) {
    std::string text = localizedNumericString(Value(value));
    if (padded && value >= 0 && value < 10) text = localizedNumericString(Value(0)) + text;
    return text;
}

/// The braces of the group that encloses `at`: the nearest "{" before it and "}" after it, with
/// no other brace between them and `at`.
std::optional<std::pair<std::size_t, std::size_t>> enclosingGroup(const std::string& text, std::size_t at) {
    const std::size_t open = text.find_last_of("{}", at);
    const std::size_t close = text.find_first_of("{}", at);
    if (open == text.npos || text[open] != '{' || close == text.npos || text[close] != '}') return std::nullopt;
    return std::pair(open, close);
}

/// Replaces the token `%letter` with `value`, applying the group and singular form around it.
void replaceToken(std::string& text, char letter, std::int64_t value) {
    const std::string token = {'%', letter};
    const std::string paddedToken = {'%', '0', letter};
    bool padded = false;
    for (;;) {
        std::size_t at = text.find(token);
        if (at == text.npos) {
            if (text.find(paddedToken) == text.npos) return;
            replaceAll(text, paddedToken, token);
            padded = true;
            at = text.find(token);
        }
        const auto group = enclosingGroup(text, at);
        if (!group) break;
        const auto [open, close] = *group;
        if (value == 0 && letter >= 'a' && letter <= 'z') {
            text.erase(open, close - open + 1);
            break;
        }
        std::string inside = text.substr(open + 1, close - open - 1);
        const std::size_t singularOpen = inside.find('[');
        const std::size_t singularClose = inside.find(']', singularOpen == inside.npos ? 0 : singularOpen);
        const bool hasSingular = singularOpen != inside.npos && singularClose != inside.npos;
        if (hasSingular && value == 1) {
            text.replace(open, close - open + 1, inside.substr(singularOpen + 1, singularClose - singularOpen - 1));
            continue;  // the singular form may hold groups of its own
        }
        if (hasSingular) inside.erase(singularOpen, singularClose - singularOpen + 1);
        text.replace(open, close - open + 1, inside);
        break;
    }
    replaceAll(text, token, numberText(value, padded));
}

}  // namespace

void CVTimeIntervalFormatter::setFormat(std::string format) {
    format_ = std::move(format);
    std::fill(std::begin(shows_), std::end(shows_), false);
    std::fill(std::begin(alwaysShows_), std::end(alwaysShows_), false);
    for (std::size_t at = format_.find('%'); at != format_.npos && at + 1 < format_.size();
         at = format_.find('%', at + 1)) {
        std::size_t letter = at + 1;
        if (format_[letter] == '0') ++letter;
        if (letter >= format_.size()) break;
        for (std::size_t unit = 0; unit < kUnits.size(); ++unit) {
            if (format_[letter] == kUnits[unit].letter) shows_[unit] = true;
            if (format_[letter] == kUnits[unit].alwaysLetter) alwaysShows_[unit] = true;
        }
    }
}

std::string CVTimeIntervalFormatter::stringForTimeInterval(std::int64_t seconds) const {
    std::string text = format_;
    std::int64_t rest = seconds;
    for (std::size_t unit = 0; unit < kUnits.size(); ++unit) {
        const bool last = unit + 1 == kUnits.size();
        if (!last && !shows_[unit] && !alwaysShows_[unit]) continue;
        const std::int64_t amount = rest / kUnits[unit].seconds;
        rest -= amount * kUnits[unit].seconds;
        replaceToken(text, alwaysShows_[unit] ? kUnits[unit].alwaysLetter : kUnits[unit].letter, amount);
    }
    return text;
}

std::optional<std::string> CVTimeIntervalFormatter::stringForObjectValue(const Value& value) const {
    if (const std::string* text = value.string()) return *text;
    if (!value.isNumber()) return std::nullopt;
    return stringForTimeInterval(value.int64Value());
}

void CVTimeIntervalFormatter::encode(KeyedArchiver& archiver) const {
    archiver.encode("format", Value(format_));
}

std::shared_ptr<const CodedObject> CVTimeIntervalFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVTimeIntervalFormatter>();
    if (auto format = coder.decodeString("format")) formatter->setFormat(std::move(*format));
    return formatter;
}

}  // namespace corvane
