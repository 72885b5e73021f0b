#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <functional>
#include <optional>

namespace corvane {

/// A transformation of a set's element; it may set `stop` to end the walk after this element.
using SetTransform = std::function<std::optional<Value>(const Value& element, bool& stop)>;

/// The set of the results, in the set's order of walking; empty results are left out. Runs on the
/// caller's thread.
CORVANE_EXPORT ValueSet map(const ValueSet& set, const SetTransform& transform);

}  // namespace corvane
