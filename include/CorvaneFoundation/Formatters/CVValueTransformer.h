#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <string_view>

namespace corvane {

/// Converts a value for a form's binding, and back where that exists. Transformers keep no state:
/// any thread may use one.
class CORVANE_EXPORT CVValueTransformer {
public:
    virtual ~CVValueTransformer();
    /// The archived class name of what transformedValue gives: "NSNumber" or "NSString".
    virtual std::string_view transformedValueClass() const = 0;
    virtual bool allowsReverseTransformation() const { return false; }
    virtual Value transformedValue(const Value& value) const = 0;
    /// Without a reverse transformation, null.
    virtual Value reverseTransformedValue(const Value&) const { return {}; }
};

/// The names under which programs register the emptiness transformers.
inline constexpr std::string_view CVIsEmptyTransformerName = "CVIsEmptyTransformer";
inline constexpr std::string_view CVIsNotEmptyTransformerName = "CVIsNotEmptyTransformer";

/// A number stays as it is; back, a text becomes the number it spells ("12.50" gives 12.5; null when
/// it spells none) and anything else stays.
class CORVANE_EXPORT CVNumberToStringTransformer final : public CVValueTransformer {
public:
    std::string_view transformedValueClass() const override { return "NSNumber"; }
    bool allowsReverseTransformation() const override { return true; }
    Value transformedValue(const Value& value) const override { return value; }
    Value reverseTransformedValue(const Value& value) const override;
};

/// An array's elements joined with ", "; back, a text split at commas, spaces and tabs (or an
/// array), each element trimmed, empty ones dropped.
class CORVANE_EXPORT CVCommaSeparatedListTransformer final : public CVValueTransformer {
public:
    std::string_view transformedValueClass() const override { return "NSString"; }
    bool allowsReverseTransformation() const override { return true; }
    Value transformedValue(const Value& value) const override;
    Value reverseTransformedValue(const Value& value) const override;
};

/// A number of bytes in units of 1024 ("1.5 KB").
class CORVANE_EXPORT CVByteAmountTransformer final : public CVValueTransformer {
public:
    std::string_view transformedValueClass() const override { return "NSString"; }
    Value transformedValue(const Value& value) const override;
};

/// A number of bytes, as an integer, in units of 1000 ("1 MB").
class CORVANE_EXPORT CVDecimalByteAmountTransformer final : public CVValueTransformer {
public:
    std::string_view transformedValueClass() const override { return "NSString"; }
    Value transformedValue(const Value& value) const override;
};

/// A boolean number from a collection's count (arrays, dictionaries, sets, index sets; anything
/// else, null included, counts 0).
class CORVANE_EXPORT CVContainsOneObjectTransformer final : public CVValueTransformer {
public:
    std::string_view transformedValueClass() const override { return "NSNumber"; }
    Value transformedValue(const Value& value) const override;
};
class CORVANE_EXPORT CVContainsMoreThanOneObjectTransformer final : public CVValueTransformer {
public:
    std::string_view transformedValueClass() const override { return "NSNumber"; }
    Value transformedValue(const Value& value) const override;
};
class CORVANE_EXPORT CVIsEmptyTransformer final : public CVValueTransformer {
public:
    std::string_view transformedValueClass() const override { return "NSNumber"; }
    Value transformedValue(const Value& value) const override;
};
class CORVANE_EXPORT CVIsNotEmptyTransformer final : public CVValueTransformer {
public:
    std::string_view transformedValueClass() const override { return "NSNumber"; }
    Value transformedValue(const Value& value) const override;
};

}  // namespace corvane
