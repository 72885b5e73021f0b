#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane {

enum class PropertyListFormat { Xml, Binary };

/// Bounds that keep a hostile input from costing more than a legitimate one could.
struct PropertyListLimits {
    std::size_t maxDepth = 512;        ///< nested arrays and dictionaries
    std::size_t maxObjects = 1 << 24;  ///< values produced, counting every repeated reference
};

/// Reads an XML or binary property list; `detected` (when given) receives the format found.
/// Truncated or malformed input, cycles, excessive nesting or expansion give an error of
/// kCocoaErrorDomain, code 3840, never a crash. A binary UID (a keyed archive's reference) reads as
/// the dictionary {"CF$UID": n}, as XML spells it. Thread-safe.
[[nodiscard]] CORVANE_EXPORT Result<Value> readPropertyList(std::span<const std::uint8_t> bytes,
                                                            PropertyListFormat* detected = nullptr,
                                                            const PropertyListLimits& limits = {});

/// Writes `value` as a property list. A value that a property list cannot hold (null, set, index set,
/// URL, coded object, anywhere inside) gives an error of kCocoaErrorDomain, code 3851. The output is
/// the same for equal values. Thread-safe.
[[nodiscard]] CORVANE_EXPORT Result<Bytes> writePropertyList(const Value& value, PropertyListFormat format);

}  // namespace corvane
