#pragma once

#include <CorvaneFoundation/Formatters/CVCharacterSet.h>
#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

/// Accepts texts of allowed characters and a length between a minimum and a maximum. The value of an
/// accepted text is the text. Archived keys: "allowedCharacters", "maximumLength", "minimumLength",
/// "allowsEmptyString", "lengthIsLimitedByBytes", "charactersInCustomSet".
class CORVANE_EXPORT CVCharacterSetFormatter : public CVFormatterOf<CVCharacterSetFormatter, CVFormatter> {
public:
    static constexpr const char* kClassName = "CVCharacterSetFormatter";
    static constexpr std::uint64_t kDefaultMaximumLength = 65536;

    /// Every character, lengths 0 to 65536 bytes, empty text allowed.
    CVCharacterSetFormatter() : CVCharacterSetFormatter(std::nullopt, 0, kDefaultMaximumLength) {}
    explicit CVCharacterSetFormatter(std::optional<CVCharacterSet> allowed)
        : CVCharacterSetFormatter(std::move(allowed), 0, kDefaultMaximumLength) {}
    CVCharacterSetFormatter(std::optional<CVCharacterSet> allowed, std::uint64_t maximumLength)
        : CVCharacterSetFormatter(std::move(allowed), 0, maximumLength) {}
    CVCharacterSetFormatter(std::optional<CVCharacterSet> allowed, std::uint64_t minimumLength,
                            std::uint64_t maximumLength);

    /// New formatters made with the constructors above.
    static std::shared_ptr<CVCharacterSetFormatter> formatter() { return std::make_shared<CVCharacterSetFormatter>(); }
    static std::shared_ptr<CVCharacterSetFormatter> formatterWithAllowedCharacters(
        std::optional<CVCharacterSet> allowed) {
        return std::make_shared<CVCharacterSetFormatter>(std::move(allowed));
    }
    static std::shared_ptr<CVCharacterSetFormatter> formatterWithAllowedCharacters(
        std::optional<CVCharacterSet> allowed, std::uint64_t maximumLength) {
        return std::make_shared<CVCharacterSetFormatter>(std::move(allowed), maximumLength);
    }
    static std::shared_ptr<CVCharacterSetFormatter> formatterWithAllowedCharacters(
        std::optional<CVCharacterSet> allowed, std::uint64_t minimumLength, std::uint64_t maximumLength) {
        return std::make_shared<CVCharacterSetFormatter>(std::move(allowed), minimumLength, maximumLength);
    }

    /// Nothing allows every character.
    const std::optional<CVCharacterSet>& allowedCharacters() const { return allowedCharacters_; }
    void setAllowedCharacters(std::optional<CVCharacterSet> set) { allowedCharacters_ = std::move(set); }
    /// 0 means no limit.
    std::uint64_t maximumLength() const { return maximumLength_; }
    void setMaximumLength(std::uint64_t n) { maximumLength_ = n; }
    std::uint64_t minimumLength() const { return minimumLength_; }
    void setMinimumLength(std::uint64_t n) { minimumLength_ = n; }
    /// The maximum counts UTF-8 bytes when set, UTF-16 code units otherwise.
    bool lengthIsLimitedByBytes() const { return lengthIsLimitedByBytes_; }
    void setLengthIsLimitedByBytes(bool b) { lengthIsLimitedByBytes_ = b; }
    bool allowsEmptyString() const { return allowsEmptyString_; }
    void setAllowsEmptyString(bool b) { allowsEmptyString_ = b; }
    /// An older name of the same setting, kept in its own field; the checks read allowsEmptyString.
    bool allowsNilValue() const { return allowsNilValue_; }
    void setAllowsNilValue(bool b) { allowsNilValue_ = b; }
    /// Stored, copied and archived; no check reads it.
    const std::optional<std::string>& charactersInCustomSet() const { return charactersInCustomSet_; }
    void setCharactersInCustomSet(std::optional<std::string> s) { charactersInCustomSet_ = std::move(s); }
    /// For form designers: the allowed characters from U+0000 to U+FFFF, or nothing without a set;
    /// setting makes the set of the text's characters (nothing clears it).
    std::optional<std::string> allowedCharactersString() const;
    void setAllowedCharactersString(const std::optional<std::string>& characters);

    /// Allowed characters and length within the maximum; the empty text when allowed.
    bool isStringValid(std::string_view text) const;

    std::optional<std::string> stringForObjectValue(const Value& value) const override;
    /// The text, when valid and at least minimumLength UTF-16 units long (the empty text aside).
    CVValueCheck getObjectValue(std::string_view text) const override;
    CVEditCheck isPartialStringValid(std::string_view text) const override;
    using CVFormatter::isPartialStringValid;

    void encode(KeyedArchiver& archiver) const override;
    /// Reads the keys above, the older "allowsNilValue" into allowsEmptyString when present.
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

protected:
    void decodeSettings(KeyedUnarchiver& coder);

private:
    std::optional<CVCharacterSet> allowedCharacters_;
    std::uint64_t maximumLength_ = kDefaultMaximumLength;
    std::uint64_t minimumLength_ = 0;
    bool lengthIsLimitedByBytes_ = true;
    bool allowsEmptyString_ = true;
    bool allowsNilValue_ = false;
    std::optional<std::string> charactersInCustomSet_;
};

/// Short names: ASCII letters, digits and "-_.", 2 to 255 characters.
class CORVANE_EXPORT CVShortNameFormatter : public CVFormatterOf<CVShortNameFormatter, CVCharacterSetFormatter> {
public:
    static constexpr const char* kClassName = "CVShortNameFormatter";
    CVShortNameFormatter();
    static std::shared_ptr<CVShortNameFormatter> formatter() { return std::make_shared<CVShortNameFormatter>(); }
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);
};

/// Phone numbers: white space, letters, marks, numbers and ".()-#*+", 1 to 255 characters.
class CORVANE_EXPORT CVPhoneNumberFormatter : public CVFormatterOf<CVPhoneNumberFormatter, CVCharacterSetFormatter> {
public:
    static constexpr const char* kClassName = "CVPhoneNumberFormatter";
    CVPhoneNumberFormatter();
    static std::shared_ptr<CVPhoneNumberFormatter> formatter() { return std::make_shared<CVPhoneNumberFormatter>(); }
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);
};

}  // namespace corvane
