/*
 * Converts values for display or for yes/no questions, and some of them back. The list and number
 * transformers parse text with the helpers of FormatterText, while the byte amounts are left to
 * the number format functions. The four questions about emptiness and quantity all compare the
 * result of countOf, so a change there reaches each of them.
 */
#include <CorvaneFoundation/Categories/NumberFormatAdditions.h>
#include <CorvaneFoundation/Formatters/CVValueTransformer.h>

#include "Formatters/FormatterText.h"

#include <charconv>

namespace corvane {

namespace {

std::size_t countOf(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Array:
            return value.array()->size();
        case Value::Kind::Dictionary:
            return value.dictionary()->size();
        case Value::Kind::Set:
            return value.set()->count();
        case Value::Kind::IndexSet:
            return value.indexSet()->count();
        // Kinds that are not collections count as 0, so even a string with text in it is empty to
        // the transformers below.
        default:
            return 0;
    }
}

}  // namespace

CVValueTransformer::~CVValueTransformer() = default;

// A value that is not a string comes back unchanged; a string that is not wholly a number gives an
// empty value.
Value CVNumberToStringTransformer::reverseTransformedValue(const Value& value) const {
    if (!value.isString()) return value;
    const std::string_view text = formatters::trimWhitespace(*value.string());
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character that does not fit, so "12a" ends early and is
    // refused by comparing `end`. It ignores the locale and takes no leading "+".
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
    return Value(number);
}

Value CVCommaSeparatedListTransformer::transformedValue(const Value& value) const {
    const Array* elements = value.array();
    if (!elements) return {};
    std::string joined;
    for (std::size_t i = 0; i < elements->size(); ++i) {
        if (i) joined += ", ";
        joined += (*elements)[i].description();
    }
    return joined;
}

// Takes a string or an array; other kinds give an empty array. The way back is not exact: an
// element "a b" was joined as it is but splits into "a" and "b" here.
Value CVCommaSeparatedListTransformer::reverseTransformedValue(const Value& value) const {
    Array pieces;
    if (value.isString()) {
        // "a, b" is cut at the comma and at the space into "a", "" and "b"; the loop below drops
        // the empty piece.
        for (std::string_view piece : formatters::split(*value.string(), ", \t")) pieces.emplace_back(piece);
    } else if (value.isArray()) {
        pieces = *value.array();
    }
    Array result;
    for (const Value& piece : pieces) {
        if (!piece.isString()) continue;
        const std::string_view trimmed = formatters::trimWhitespace(*piece.string());
        if (!trimmed.empty()) result.emplace_back(trimmed);
    }
    return result;
}

Value CVByteAmountTransformer::transformedValue(const Value& value) const {
    return byteAmountString(value);
}

Value CVDecimalByteAmountTransformer::transformedValue(const Value& value) const {
    return decimalByteAmountStringWithDecimalPlaces(Value(value.int64Value()), 2);
}

Value CVContainsOneObjectTransformer::transformedValue(const Value& value) const {
    return countOf(value) == 1;
}

Value CVContainsMoreThanOneObjectTransformer::transformedValue(const Value& value) const {
    return countOf(value) >= 2;
}

Value CVIsEmptyTransformer::transformedValue(const Value& value) const {
    return countOf(value) == 0;
}

Value CVIsNotEmptyTransformer::transformedValue(const Value& value) const {
    return countOf(value) != 0;
}

}  // namespace corvane
