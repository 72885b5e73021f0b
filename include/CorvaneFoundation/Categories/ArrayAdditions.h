#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

/// Searching, mapping and ordering of arrays, password scrubbing and XML texts. Every function runs the
/// given function on the caller's thread, element by element in order, and returns a new array; none
/// keeps state.

/// A test or transformation that sees the element and its index, and may set `stop` to end the walk
/// after this element.
using ArrayTest = std::function<bool(const Value& element, std::size_t index, bool& stop)>;
using ArrayTransform = std::function<std::optional<Value>(const Value& element, std::size_t index, bool& stop)>;

/// Element 0, or null for an empty array; valid as long as the array is unchanged.
CORVANE_EXPORT const Value* firstObject(const Array& array);
/// The first element that passes, or null.
CORVANE_EXPORT const Value* objectPassingTest(const Array& array, const ArrayTest& test);
/// The elements that pass, in order.
CORVANE_EXPORT Array objectsPassingTest(const Array& array, const ArrayTest& test);
/// The same as objectsPassingTest.
CORVANE_EXPORT Array filter(const Array& array, const ArrayTest& test);
/// The results in order; an empty result is left out.
CORVANE_EXPORT Array map(const Array& array, const ArrayTransform& transform);
/// The first occurrence of each element, in order.
CORVANE_EXPORT Array arrayByRemovingDuplicates(const Array& array);

/// Functional operations whose functions see the element only.
CORVANE_EXPORT Array cv_arrayByRemovingObject(const Array& array, const Value& object);
CORVANE_EXPORT void cv_each(const Array& array, const std::function<void(const Value&)>& body);
/// The accumulator after the last element; `initial` for an empty array.
CORVANE_EXPORT Value cv_fold(const Array& array, Value initial,
                             const std::function<Value(Value accumulator, const Value& element)>& step);
/// The results in order; an empty result becomes the null value in its place.
CORVANE_EXPORT Array cv_map(const Array& array, const std::function<std::optional<Value>(const Value&)>& transform);
CORVANE_EXPORT Array cv_select(const Array& array, const std::function<bool(const Value&)>& test);
CORVANE_EXPORT Array cv_reject(const Array& array, const std::function<bool(const Value&)>& test);
/// The elements in order, every nested array replaced by its own flattened elements, at any depth.
CORVANE_EXPORT Array cv_flattenedArray(const Array& array);
CORVANE_EXPORT Array cv_reversedArray(const Array& array);

/// A copy whose dictionaries and arrays are scrubbed as dictionaryWithPasswordsRemoved
/// (DictionaryAdditions.h) says; other elements stay, texts included.
CORVANE_EXPORT Array arrayWithPasswordsRemoved(const Array& array);

/// `array` as the UTF-8 text of an XML property list; empty when it holds what a property list cannot.
CORVANE_EXPORT std::string xmlDescription(const Array& array);

}  // namespace corvane
