// The binary property-list reader: any input gives a value or an error, within the limits.

#include "Platform/PropertyListCodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const PropertyListLimits limits{.maxDepth = 64, .maxObjects = 100000};
    auto value = plist::readBinary({data, size}, limits);
    if (!value) return 0;
    // Whatever was read is written again, unless it holds a text that is not UTF-8 after all.
    (void)plist::writeBinary(*value, {});
    (void)plist::writeXml(*value, {});
    return 0;
}
