#include <CorvaneFoundation/Categories/ArrayAdditions.h>

#include <unordered_set>

namespace corvane {
namespace {

/// Calls `visit` for each element with its index until it or the element's function asks to stop.
template <class Visit>
void walk(const Array& array, Visit visit) {
    bool stop = false;
    for (std::size_t i = 0; i < array.size() && !stop; ++i) visit(array[i], i, stop);
}

void appendFlattened(const Array& array, Array& out) {
    for (const auto& element : array) {
        if (const auto* inner = element.array()) {
            appendFlattened(*inner, out);
        } else {
            out.push_back(element);
        }
    }
}

}  // namespace

const Value* firstObject(const Array& array) {
    return array.empty() ? nullptr : &array.front();
}

const Value* objectPassingTest(const Array& array, const ArrayTest& test) {
    const Value* found = nullptr;
    walk(array, [&](const Value& element, std::size_t i, bool& stop) {
        if (test(element, i, stop)) {
            found = &element;
            stop = true;
        }
    });
    return found;
}

Array objectsPassingTest(const Array& array, const ArrayTest& test) {
    Array passed;
    walk(array, [&](const Value& element, std::size_t i, bool& stop) {
        if (test(element, i, stop)) passed.push_back(element);
    });
    return passed;
}

Array filter(const Array& array, const ArrayTest& test) {
    return objectsPassingTest(array, test);
}

Array map(const Array& array, const ArrayTransform& transform) {
    Array results;
    results.reserve(array.size());
    walk(array, [&](const Value& element, std::size_t i, bool& stop) {
        if (auto result = transform(element, i, stop)) results.push_back(std::move(*result));
    });
    return results;
}

Array arrayByRemovingDuplicates(const Array& array) {
    if (array.size() < 2) return array;
    std::unordered_set<Value> seen;
    Array unique;
    for (const auto& element : array) {
        if (seen.insert(element).second) unique.push_back(element);
    }
    return unique;
}

Array cv_arrayByRemovingObject(const Array& array, const Value& object) {
    return cv_reject(array, [&](const Value& element) { return element == object; });
}

void cv_each(const Array& array, const std::function<void(const Value&)>& body) {
    for (const auto& element : array) body(element);
}

Value cv_fold(const Array& array, Value initial, const std::function<Value(Value, const Value&)>& step) {
    for (const auto& element : array) initial = step(std::move(initial), element);
    return initial;
}

Array cv_map(const Array& array, const std::function<std::optional<Value>(const Value&)>& transform) {
    Array results;
    results.reserve(array.size());
    for (const auto& element : array) results.push_back(transform(element).value_or(Value()));
    return results;
}

Array cv_select(const Array& array, const std::function<bool(const Value&)>& test) {
    Array selected;
    for (const auto& element : array)
        if (test(element)) selected.push_back(element);
    return selected;
}

Array cv_reject(const Array& array, const std::function<bool(const Value&)>& test) {
    return cv_select(array, [&](const Value& element) { return !test(element); });
}

Array cv_flattenedArray(const Array& array) {
    Array flat;
    appendFlattened(array, flat);
    return flat;
}

Array cv_reversedArray(const Array& array) {
    return Array(array.rbegin(), array.rend());
}

}  // namespace corvane
