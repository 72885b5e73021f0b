#include <CorvaneFoundation/Categories/VariableExpansion.h>

#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Categories/NumberFormatAdditions.h>

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

constexpr std::size_t kMaxOpenReferences = 5;

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

/// The number that the first conversion character of `format` asks for: d and i a signed integer; c, u,
/// x and X an unsigned one; e, E, f, F, g and G a real. Every other character is passed over, so this
/// choice is not the format table's own (which reads the whole conversion, and formats "%o" too).
/// Null when there is no such character.
std::optional<FormatArg> numberForConversion(std::string_view format, const Value& value) {
    const std::size_t at = format.find_first_of("diucxXeEfFgG");
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view conversion = format.substr(at, 1);
    if (conversion == "d" || conversion == "i") return FormatArg(value.int64Value());
    if (std::string_view("eEfFgG").find(conversion) != std::string_view::npos) return FormatArg(value.doubleValue());
    return FormatArg(value.uint64Value());
}

/// `value` shown through a reference's format; the value itself for a format that names no number or
/// that is not one safe numeric conversion.
Value formatted(const Value& value, std::string_view format) {
    if (format.empty()) return value;
    if (format == "%t") return Value(Date{value.doubleValue()}.description());
    if (format == "%m") return Value(byteAmountString(value));
    const std::optional<FormatArg> number = numberForConversion(format, value);
    if (!number) return value;
    std::optional<std::string> text = formatSingleNumber(format, *number);
    return text ? Value(std::move(*text)) : value;
}

/// The scan of one template: references are replaced in place as they close.
class Expansion final {
public:
    Expansion(std::string_view templateText, const Dictionary& variables)
        : template_(templateText), work_(templateText), variables_(variables) {}

    Result<Value> run() {
        std::optional<Value> whole = scan();
        for (auto start = open_.rbegin(); start != open_.rend(); ++start) {
            errors_.push_back(
                format(CVFoundationLocalizedString("Unterminated token starting at index %lu in string: %@",
                                                   "error string format"),
                       utf16Length(std::string_view(work_).substr(0, *start)), template_));
        }
        if (!errors_.empty()) {
            std::string description;
            for (const auto& error : errors_) description += (description.empty() ? "" : "\n") + error;
            return fail(Error::withDescription(std::string(CVCorvaneFoundationErrorDomain), 1, description));
        }
        if (whole) return std::move(*whole);
        return Value(std::move(work_));
    }

private:
    /// Scans the working text; answers the value when one reference turns out to span all of it.
    std::optional<Value> scan() {
        bool escaped = false;
        for (std::size_t i = 0; i < work_.size();) {
            const char c = work_[i];
            if (c == '$' && !escaped && i + 1 < work_.size() && work_[i + 1] == '{') {
                if (open_.size() == kMaxOpenReferences) {
                    errors_.push_back(
                        format(CVFoundationLocalizedString(
                                   "String exceeded the maximum allowable levels of variable nesting (%lu): %@",
                                   "error string format"),
                               kMaxOpenReferences, template_));
                    return std::nullopt;
                }
                open_.push_back(i);
                i += 2;
            } else if (c == '}' && !escaped && !open_.empty()) {
                const std::size_t start = open_.back();
                open_.pop_back();
                std::optional<Value> value =
                    variableValueForKey(std::string_view(work_).substr(start + 2, i - start - 2), variables_);
                if (start == 0 && i + 1 == work_.size()) return value.value_or(Value());
                const std::string text = value ? value->description() : std::string();
                work_.replace(start, i - start + 1, text);
                i = start + text.size();
            } else {
                ++i;
            }
            escaped = c == '\\' && !escaped;
        }
        return std::nullopt;
    }

    std::string_view template_;
    std::string work_;
    const Dictionary& variables_;
    std::vector<std::size_t> open_;
    std::vector<std::string> errors_;
};

}  // namespace

std::optional<Value> variableValueForKey(std::string_view reference, const Dictionary& variables) {
    if (reference.empty()) return std::nullopt;
    const auto percent = reference.rfind('%');
    const std::string_view name = reference.substr(0, percent);
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    if (percent == std::string_view::npos) return it->second;
    return formatted(it->second, trimmed(reference.substr(percent)));
}

Result<Value> objectWithResolvedVariables(std::string_view templateText, const Dictionary& variables) {
    if (utf16Length(templateText) < 3) return Value(templateText);
    return Expansion(templateText, variables).run();
}

}  // namespace corvane
