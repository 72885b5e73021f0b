#pragma once

#include <CorvaneFoundation/Formatters/CVCharacterSetFormatter.h>

namespace corvane {

/// Domain names: labels of 1 to 63 characters of letters, digits and "-" (not at either end), at
/// most 127 labels and 255 characters; optionally several names separated by white space or ",", a
/// ":port" suffix (1 to 65535), and wildcard labels that are exactly "*". Archived keys: those of
/// its base and "allowsMultipleValues", "allowsPortSuffix", "allowsWildcardDomains".
class CORVANE_EXPORT CVDomainNameFormatter : public CVFormatterOf<CVDomainNameFormatter, CVCharacterSetFormatter> {
public:
    static constexpr const char* kClassName = "CVDomainNameFormatter";
    /// A new formatter with the defaults.
    static std::shared_ptr<CVDomainNameFormatter> formatter() { return std::make_shared<CVDomainNameFormatter>(); }

    bool allowsMultipleValues() const { return allowsMultipleValues_; }
    void setAllowsMultipleValues(bool b) { allowsMultipleValues_ = b; }
    bool allowsPortSuffix() const { return allowsPortSuffix_; }
    void setAllowsPortSuffix(bool b) { allowsPortSuffix_ = b; }
    bool allowsWildcardDomains() const { return allowsWildcardDomains_; }
    void setAllowsWildcardDomains(bool b) { allowsWildcardDomains_ = b; }
    bool allowsWildcardDomain() const { return allowsWildcardDomains_; }
    void setAllowsWildcardDomain(bool b) { allowsWildcardDomains_ = b; }

    /// Letters, digits and ".-:*"; white space, newlines and ",". Built once; thread-safe.
    static const CVCharacterSet& validCharacters();
    static const CVCharacterSet& separatorCharacters();

    /// One name, or with allowsMultipleValues two or more separated names.
    bool isStringValid(std::string_view text) const;
    /// One name, with its port when allowed; the empty text passes.
    bool isStringValidDomain(std::string_view text) const;

    std::optional<std::string> stringForObjectValue(const Value& value) const override;
    CVValueCheck getObjectValue(std::string_view text) const override;
    /// Judges the text before the cursor as a beginning of a name.
    CVEditCheck isPartialStringValid(const CVTextEdit& edit) const override;
    using CVCharacterSetFormatter::isPartialStringValid;

    void encode(KeyedArchiver& archiver) const override;
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

private:
    bool allowsMultipleValues_ = false;
    bool allowsPortSuffix_ = false;
    bool allowsWildcardDomains_ = false;
};

}  // namespace corvane
