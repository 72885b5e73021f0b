#pragma once

#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <limits>

namespace corvane {

/// The soft limit of `limit`, as SoftLimit (CVIntegerFormatter.h) on its integer part: itself below
/// 10 in magnitude or beyond the 64-bit range.
CORVANE_EXPORT double SoftDecimalLimit(double limit);

/// Decimal numbers between a minimum and a maximum, read in the current locale as 32-bit floats.
/// While the user types it refuses texts that cannot grow into an allowed number (the soft limits);
/// the full check clamps into the range and explains it. The value of an accepted text is a real
/// number. Archived keys: "maximum", "minimum" (as 32-bit floats), "allowsEmptyString".
class CORVANE_EXPORT CVDecimalFormatter : public CVFormatterOf<CVDecimalFormatter, CVFormatter> {
public:
    static constexpr const char* kClassName = "CVDecimalFormatter";

    /// Every finite double.
    CVDecimalFormatter() = default;
    /// Sets the minimum, then the maximum.
    CVDecimalFormatter(double minimum, double maximum);
    static std::shared_ptr<CVDecimalFormatter> decimalFormatterWithMinimum(double minimum, double maximum) {
        return std::make_shared<CVDecimalFormatter>(minimum, maximum);
    }

    double maximum() const { return maximum_; }
    /// Stores the larger of `maximum` and the minimum, and recomputes the soft limits.
    void setMaximum(double maximum);
    double minimum() const { return minimum_; }
    /// Stores the smaller of `minimum` and the maximum, and recomputes the soft limits.
    void setMinimum(double minimum);
    double softMaximum() const { return softMaximum_; }
    void setSoftMaximum(double limit) { softMaximum_ = limit; }
    double softMinimum() const { return softMinimum_; }
    void setSoftMinimum(double limit) { softMinimum_ = limit; }
    /// Default false: the empty text is refused with "You must enter a value.".
    bool allowsEmptyString() const { return allowsEmptyString_; }
    void setAllowsEmptyString(bool b) { allowsEmptyString_ = b; }

    /// A number, or a decimal text, through the full check, in the decimal style of the locale.
    std::optional<std::string> stringForObjectValue(const Value& value) const override;
    /// A decimal text, clamped into the range; a clamped value is set and refused with the range
    /// message "The value must be between %d and %d.", which shows the limits in full.
    CVValueCheck getObjectValue(std::string_view text) const override;
    /// "-" (not with a minimum of 0 or more) or a decimal text within the soft limits.
    CVEditCheck isPartialStringValid(std::string_view text) const override;
    using CVFormatter::isPartialStringValid;

    void encode(KeyedArchiver& archiver) const override;
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

private:
    void updateSoftLimits();

    double maximum_ = std::numeric_limits<double>::max();
    double minimum_ = std::numeric_limits<double>::lowest();
    double softMaximum_ = std::numeric_limits<double>::max();
    double softMinimum_ = std::numeric_limits<double>::lowest();
    bool allowsEmptyString_ = false;
};

}  // namespace corvane
