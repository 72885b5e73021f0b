#pragma once

#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

namespace corvane {

/// Ethernet (MAC) addresses in the form "hh:hh:hh:hh:hh:hh". While the user types, the text is
/// turned to lower case and the colon after each complete group is added. The value of an accepted
/// text is the text. No settings, nothing archived.
class CORVANE_EXPORT CVEthernetAddressFormatter : public CVFormatterOf<CVEthernetAddressFormatter, CVFormatter> {
public:
    static constexpr const char* kClassName = "CVEthernetAddressFormatter";

    /// One shared instance, made on first use. It has no settings, so any thread may use it.
    static std::shared_ptr<const CVEthernetAddressFormatter> formatter();

    std::optional<std::string> stringForObjectValue(const Value& value) const override;
    /// Six groups of two hexadecimal digits; the empty text is accepted without a value.
    CVValueCheck getObjectValue(std::string_view text) const override;
    /// Refuses what cannot begin an address; replaces the text when it lower-cases it or adds a
    /// due colon (not while the user deletes one).
    CVEditCheck isPartialStringValid(const CVTextEdit& edit) const override;
    using CVFormatter::isPartialStringValid;

    void encode(KeyedArchiver&) const override {}
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver&) {
        return std::make_shared<CVEthernetAddressFormatter>();
    }
};

}  // namespace corvane
