#pragma once

#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

namespace corvane {

/// Organization names: something besides white space, no newline, at most 255 UTF-8 bytes, neither
/// ".." nor "/". No settings.
class CORVANE_EXPORT CVOrganizationNameFormatter : public CVFormatterOf<CVOrganizationNameFormatter, CVFormatter> {
public:
    static constexpr const char* kClassName = "CVOrganizationNameFormatter";

    std::optional<std::string> stringForObjectValue(const Value& value) const override;
    CVValueCheck getObjectValue(std::string_view text) const override;
    CVEditCheck isPartialStringValid(std::string_view text) const override;
    using CVFormatter::isPartialStringValid;

    void encode(KeyedArchiver&) const override {}
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver&) {
        return std::make_shared<CVOrganizationNameFormatter>();
    }
};

}  // namespace corvane
