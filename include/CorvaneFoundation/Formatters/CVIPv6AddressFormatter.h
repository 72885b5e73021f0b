#pragma once

#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

namespace corvane {

/// IPv6 addresses of hexadecimal groups ("fe80::1"), optionally with a prefix length ("/64"). The
/// value of an accepted text is the text. Archived keys: "allowsCIDRNotation", "requiresCIDRNotation".
class CORVANE_EXPORT CVIPv6AddressFormatter : public CVFormatterOf<CVIPv6AddressFormatter, CVFormatter> {
public:
    static constexpr const char* kClassName = "CVIPv6AddressFormatter";

    static std::shared_ptr<CVIPv6AddressFormatter> formatter() { return std::make_shared<CVIPv6AddressFormatter>(); }

    /// A "/" and a prefix length of at most 128 may follow the address.
    bool allowsCIDRNotation() const { return allowsCIDRNotation_; }
    void setAllowsCIDRNotation(bool b) { allowsCIDRNotation_ = b; }
    /// A complete address needs a prefix length.
    bool requiresCIDRNotation() const { return requiresCIDRNotation_; }
    void setRequiresCIDRNotation(bool b) { requiresCIDRNotation_ = b; }

    /// A complete address (3 to 8 groups, 8 without "::", empty groups only in the one "::"), or
    /// when `complete` is false a text that may still grow into one.
    bool isStringValidIPv6Address(std::string_view text, bool complete) const;

    /// The text of a text value when it is valid; the empty text for any other value.
    std::optional<std::string> stringForObjectValue(const Value& value) const override;
    /// A complete address; the empty text gives the empty text.
    CVValueCheck getObjectValue(std::string_view text) const override;
    CVEditCheck isPartialStringValid(std::string_view text) const override;
    using CVFormatter::isPartialStringValid;

    void encode(KeyedArchiver& archiver) const override;
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

private:
    bool allowsCIDRNotation_ = false;
    bool requiresCIDRNotation_ = false;
};

}  // namespace corvane
