#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Formatters/CVCharacterSetFormatter.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Unicode.h>

namespace corvane {

namespace {

constexpr std::string_view kShortNameCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.";

std::string tooShortMessage(std::uint64_t minimum) {
    if (minimum == 1)
        return CVFoundationLocalizedString("This string is too short. It must contain at least 1 character.",
                                           "Error shown when a text field needs at least one character");
    return format(CVFoundationLocalizedString("This string is too short. It must contain at least %lu characters.",
                                              "Error shown when a text is shorter than the minimum; the number is "
                                              "that minimum"),
                  minimum);
}

}  // namespace

CVCharacterSetFormatter::CVCharacterSetFormatter(std::optional<CVCharacterSet> allowed, std::uint64_t minimumLength,
                                                 std::uint64_t maximumLength)
    : allowedCharacters_(std::move(allowed)), maximumLength_(maximumLength), minimumLength_(minimumLength) {}

std::optional<std::string> CVCharacterSetFormatter::allowedCharactersString() const {
    if (!allowedCharacters_) return std::nullopt;
    return allowedCharacters_->charactersString();
}

void CVCharacterSetFormatter::setAllowedCharactersString(const std::optional<std::string>& characters) {
    allowedCharacters_ = characters ? std::optional(CVCharacterSet(*characters)) : std::nullopt;
}

bool CVCharacterSetFormatter::isStringValid(std::string_view text) const {
    if (!isValidUtf8(text)) return false;
    if (text.empty() && allowsEmptyString_) return true;
    const std::uint64_t length = lengthIsLimitedByBytes_ ? text.size() : utf16Length(text);
    if (maximumLength_ != 0 && length > maximumLength_) return false;
    return !allowedCharacters_ || allowedCharacters_->containsAll(text);
}

std::optional<std::string> CVCharacterSetFormatter::stringForObjectValue(const Value& value) const {
    if (!value.isString()) return std::nullopt;
    CVValueCheck check = getObjectValue(*value.string());
    if (!check.accepted || !check.value.isString()) return std::nullopt;
    return *check.value.string();
}

CVValueCheck CVCharacterSetFormatter::getObjectValue(std::string_view text) const {
    if (!isStringValid(text)) return {};
    if (!(text.empty() && allowsEmptyString_) && utf16Length(text) < minimumLength_)
        return {.accepted = false, .value = {}, .errorDescription = tooShortMessage(minimumLength_)};
    return {.accepted = true, .value = Value(text), .errorDescription = {}};
}

CVEditCheck CVCharacterSetFormatter::isPartialStringValid(std::string_view text) const {
    return {.accepted = isStringValid(text)};
}

void CVCharacterSetFormatter::encode(KeyedArchiver& archiver) const {
    archiver.encode("allowedCharacters", allowedCharacters_ ? allowedCharacters_->archived() : Value());
    archiver.encode("maximumLength", maximumLength_);
    archiver.encode("minimumLength", minimumLength_);
    archiver.encode("allowsEmptyString", allowsEmptyString_);
    archiver.encode("lengthIsLimitedByBytes", lengthIsLimitedByBytes_);
    archiver.encode("charactersInCustomSet", charactersInCustomSet_ ? Value(*charactersInCustomSet_) : Value());
}

void CVCharacterSetFormatter::decodeSettings(KeyedUnarchiver& coder) {
    allowedCharacters_ = CVCharacterSet::fromArchived(coder.decode("allowedCharacters"));
    maximumLength_ = static_cast<std::uint64_t>(coder.decodeInt64("maximumLength"));
    minimumLength_ = static_cast<std::uint64_t>(coder.decodeInt64("minimumLength"));
    allowsEmptyString_ = coder.decodeBool("allowsEmptyString");
    if (coder.containsKey("allowsNilValue")) allowsEmptyString_ = coder.decodeBool("allowsNilValue");
    lengthIsLimitedByBytes_ =
        !coder.containsKey("lengthIsLimitedByBytes") || coder.decodeBool("lengthIsLimitedByBytes");
    charactersInCustomSet_ = coder.decodeString("charactersInCustomSet");
}

std::shared_ptr<const CodedObject> CVCharacterSetFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVCharacterSetFormatter>();
    formatter->decodeSettings(coder);
    return formatter;
}

CVShortNameFormatter::CVShortNameFormatter() {
    setAllowedCharacters(CVCharacterSet(kShortNameCharacters));
    setMinimumLength(2);
    setMaximumLength(255);
}

std::shared_ptr<const CodedObject> CVShortNameFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVShortNameFormatter>();
    formatter->decodeSettings(coder);
    return formatter;
}

CVPhoneNumberFormatter::CVPhoneNumberFormatter() {
    setAllowedCharacters(CVCharacterSet(".()-#*+", CVCharacterSet::Whitespace | CVCharacterSet::Letters |
                                                       CVCharacterSet::Marks | CVCharacterSet::Numbers));
    setMinimumLength(1);
    setMaximumLength(255);
}

std::shared_ptr<const CodedObject> CVPhoneNumberFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVPhoneNumberFormatter>();
    formatter->decodeSettings(coder);
    return formatter;
}

}  // namespace corvane
