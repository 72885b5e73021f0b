#pragma once

#include <CorvaneFoundation/Formatters/CVCharacterSetFormatter.h>

namespace corvane {

/// E-mail addresses, one (3 to 320 characters) or, with allowsMultipleAddresses, several separated
/// by ",". Archived keys: those of its base and "allowsMultipleAddresses".
class CORVANE_EXPORT CVEmailAddressFormatter : public CVFormatterOf<CVEmailAddressFormatter, CVCharacterSetFormatter> {
public:
    static constexpr const char* kClassName = "CVEmailAddressFormatter";
    static constexpr std::uint64_t kMaximumAddressLength = 320;

    CVEmailAddressFormatter();
    static std::shared_ptr<CVEmailAddressFormatter> formatter() { return std::make_shared<CVEmailAddressFormatter>(); }

    /// The characters of one address: ASCII letters and digits and .$%&'*+-/=?@^_{|}~`.
    static const CVCharacterSet& singleAddressCharacters();

    bool allowsMultipleAddresses() const { return allowsMultipleAddresses_; }
    /// Multiple: no maximum, and "," and spaces allowed too; single: at most 320 characters.
    void setAllowsMultipleAddresses(bool allows);

    /// A beginning of an address: no white space inside, at most one "@" and not first, a local part
    /// of at most 64 and a domain of at most 255 characters.
    static bool validPartialEmailAddress(std::string_view text);
    /// A whole address: at least 3 characters, "@", something before the final ".", an extension of
    /// at least 2 characters.
    static bool validEmailAddress(std::string_view text);

    /// The addresses, each trimmed, joined with ", ".
    CVValueCheck getObjectValue(std::string_view text) const override;
    /// An earlier address that fails cuts the text back to it.
    CVEditCheck isPartialStringValid(std::string_view text) const override;
    using CVCharacterSetFormatter::isPartialStringValid;

    void encode(KeyedArchiver& archiver) const override;
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

private:
    std::vector<std::string_view> addresses(std::string_view text) const;

    bool allowsMultipleAddresses_ = false;
};

}  // namespace corvane
