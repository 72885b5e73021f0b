// The XML property-list reader: any input gives a value or an error, the same as expat alone gives.
// What it reads, the binary codec writes and reads back equal.

#include "Platform/PropertyListCodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const PropertyListLimits limits{.maxDepth = 64, .maxObjects = 100000};
    auto value = plist::readXml({data, size}, limits);
    auto byExpat = plist::readXmlWithExpat({data, size}, limits);
    if (value.has_value() != byExpat.has_value()) __builtin_trap();
    if (!value) {
        if (value.error().description() != byExpat.error().description()) __builtin_trap();
        return 0;
    }
    if (!(*value == *byExpat)) __builtin_trap();
    auto binary = plist::writeBinary(*value, {});
    if (!binary) __builtin_trap();
    auto again = plist::readBinary(*binary, limits);
    if (!again || !(*again == *value)) __builtin_trap();
    return 0;
}
