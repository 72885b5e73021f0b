#pragma once

#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <cstdint>

namespace corvane {

/// The soft limit of `limit`: itself below 10 in magnitude, else the number of the same sign made of
/// as many nines as it has digits (65535 gives 99999), or itself when that number does not fit.
CORVANE_EXPORT std::int64_t SoftLimit(std::int64_t limit);

/// Integers between a minimum and a maximum. While the user types it refuses texts that cannot grow
/// into an allowed number (the soft limits); the full check clamps into the range and explains it.
/// The value of an accepted text is an integer number. Archived keys: "maximum", "minimum",
/// "allowsEmptyString".
class CORVANE_EXPORT CVIntegerFormatter : public CVFormatterOf<CVIntegerFormatter, CVFormatter> {
public:
    static constexpr const char* kClassName = "CVIntegerFormatter";

    /// -2147483648 to 2147483647.
    CVIntegerFormatter() = default;
    /// Sets the minimum, then the maximum.
    CVIntegerFormatter(std::int64_t minimum, std::int64_t maximum);
    static std::shared_ptr<CVIntegerFormatter> integerFormatterWithMinimum(std::int64_t minimum, std::int64_t maximum) {
        return std::make_shared<CVIntegerFormatter>(minimum, maximum);
    }

    std::int64_t maximum() const { return maximum_; }
    /// Stores the larger of `maximum` and the minimum.
    void setMaximum(std::int64_t maximum);
    std::int64_t minimum() const { return minimum_; }
    /// Stores the smaller of `minimum` and the maximum.
    void setMinimum(std::int64_t minimum);
    std::int64_t softMaximum() const { return softMaximum_; }
    std::int64_t softMinimum() const { return softMinimum_; }
    /// Default false: the empty text is refused with "You must enter a value.".
    bool allowsEmptyString() const { return allowsEmptyString_; }
    void setAllowsEmptyString(bool b) { allowsEmptyString_ = b; }
    /// An older flag, stored only.
    bool allowsNilValue() const { return allowsNilValue_; }
    void setAllowsNilValue(bool b) { allowsNilValue_ = b; }

    /// A number, or an integer text, through the full check, in the plain style of the locale.
    std::optional<std::string> stringForObjectValue(const Value& value) const override;
    /// An integer text, clamped into the range; a clamped value is set and refused with the range
    /// message "The value must be between %d and %d.".
    CVValueCheck getObjectValue(std::string_view text) const override;
    /// "-" (not with a minimum of 0 or more) or an integer text within the soft limits.
    CVEditCheck isPartialStringValid(std::string_view text) const override;
    using CVFormatter::isPartialStringValid;

    void encode(KeyedArchiver& archiver) const override;
    /// Reads the keys above, the older "allowsNilValue" into allowsEmptyString when present.
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

private:
    void updateSoftLimits();

    std::int64_t maximum_ = INT32_MAX;
    std::int64_t minimum_ = INT32_MIN;
    std::int64_t softMaximum_ = INT32_MAX;
    std::int64_t softMinimum_ = INT32_MIN;
    bool allowsEmptyString_ = false;
    bool allowsNilValue_ = false;
};

}  // namespace corvane
