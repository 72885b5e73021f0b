// The keyed-archive reader, with and without secure decoding, and as an error.

#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <cstddef>
#include <cstdint>

// Decodes the same bytes in three ways and drops the results, so a refused archive is a normal
// outcome and only a crash counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    static const ClassNames allowed{"NSArray", "NSDictionary", "NSSet",    "NSIndexSet", "NSURL",
                                    "NSNull",  "NSString",     "NSNumber", "NSDate",     "NSData"};
    // The decode without secure coding reuses these limits, which bound nesting and object count.
    const KeyedUnarchiver::Options options{.limits = {.maxDepth = 64, .maxObjects = 100000}};
    (void)KeyedUnarchiver::unarchive({data, size}, allowed, options);
    (void)KeyedUnarchiver::unarchive({data, size}, {}, {.requiresSecureCoding = false, .limits = options.limits});
    (void)KeyedUnarchiver::unarchiveError({data, size});
    return 0;
}
