#pragma once

#include <CorvaneFoundation/Formatters/CVCharacterSet.h>
#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

namespace corvane {

/// IP port numbers, 0 to 65535, written in decimal digits. The value of an accepted text is an
/// integer number. Nothing archived.
class CORVANE_EXPORT CVIPPortFormatter : public CVFormatterOf<CVIPPortFormatter, CVFormatter> {
public:
    static constexpr const char* kClassName = "CVIPPortFormatter";
    static constexpr std::int64_t kMaximumPort = 65535;

    CVIPPortFormatter();
    static std::shared_ptr<CVIPPortFormatter> formatter() { return std::make_shared<CVIPPortFormatter>(); }

    /// Every character but a decimal digit (of any script). Built once; thread-safe.
    static const CVCharacterSet& invalidCharacters();

    /// A number's text in the plain style (rounded to an integer); nothing for other values.
    std::optional<std::string> stringForObjectValue(const Value& value) const override;
    /// Digits that make 0 to 65535; the empty text is accepted without a value.
    CVValueCheck getObjectValue(std::string_view text) const override;
    /// Digits that make 0 to 65535, or the empty text.
    CVEditCheck isPartialStringValid(std::string_view text) const override;
    using CVFormatter::isPartialStringValid;

    void encode(KeyedArchiver&) const override {}
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver&) { return std::make_shared<CVIPPortFormatter>(); }

private:
    /// The port that `text` writes, or nothing.
    std::optional<std::int64_t> port(std::string_view text) const;

    CVCharacterSet invalidCharacters_;
};

}  // namespace corvane
