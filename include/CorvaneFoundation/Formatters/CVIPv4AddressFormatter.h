#pragma once

#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

namespace corvane {

/// IPv4 addresses in dotted-quad form ("192.168.1.10"), optionally with a prefix length ("/24"), or,
/// with the mask restriction, subnet masks ("255.255.255.0"). The value of an accepted text is the
/// text. Archived key: "restrictToMask".
class CORVANE_EXPORT CVIPv4AddressFormatter : public CVFormatterOf<CVIPv4AddressFormatter, CVFormatter> {
public:
    static constexpr const char* kClassName = "CVIPv4AddressFormatter";
    /// The error description of a text that cannot be (the beginning of) a mask.
    static constexpr const char* kBadMaskError = "BAD MASK!";

    static std::shared_ptr<CVIPv4AddressFormatter> formatter() { return std::make_shared<CVIPv4AddressFormatter>(); }

    /// A "/" and a prefix length of at most 32 may follow the address.
    bool allowsCIDRNotation() const { return allowsCIDRNotation_; }
    void setAllowsCIDRNotation(bool b) { allowsCIDRNotation_ = b; }
    /// A complete address needs a prefix length.
    bool requiresCIDRNotation() const { return requiresCIDRNotation_; }
    void setRequiresCIDRNotation(bool b) { requiresCIDRNotation_ = b; }
    /// Only subnet masks: ones, then zeros.
    bool restrictsToMask() const { return restrictsToMask_; }
    void setRestrictsToMask(bool b) { restrictsToMask_ = b; }

    /// True when `text` ends in "/" and at most two characters: nothing, or a number up to 32.
    static bool isValidCIDRNotation(std::string_view text);

    std::optional<std::string> stringForObjectValue(const Value& value) const override;
    /// Four parts of 0 to 255 (a mask with the restriction), a prefix length when allowed or
    /// required. The empty text is accepted without a value.
    CVValueCheck getObjectValue(std::string_view text) const override;
    /// Refuses what cannot begin an address (or a mask: with the error "BAD MASK!").
    CVEditCheck isPartialStringValid(std::string_view text) const override;
    using CVFormatter::isPartialStringValid;

    void encode(KeyedArchiver& archiver) const override;
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

protected:
    void decodeSettings(KeyedUnarchiver& coder);

private:
    /// The address without a prefix length that the settings allow.
    std::string_view addressPart(std::string_view text) const;

    bool allowsCIDRNotation_ = false;
    bool requiresCIDRNotation_ = false;
    bool restrictsToMask_ = false;
};

/// Subnet masks: an IPv4 address formatter with the mask restriction.
class CORVANE_EXPORT CVIPv4SubnetFormatter : public CVFormatterOf<CVIPv4SubnetFormatter, CVIPv4AddressFormatter> {
public:
    static constexpr const char* kClassName = "CVIPv4SubnetFormatter";

    CVIPv4SubnetFormatter() { setRestrictsToMask(true); }
    static std::shared_ptr<CVIPv4SubnetFormatter> formatter() { return std::make_shared<CVIPv4SubnetFormatter>(); }
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);
};

}  // namespace corvane
