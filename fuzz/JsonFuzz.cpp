// The JSON reader: any input gives a value or an error; what it reads is written and read back equal.

#include <CorvaneFoundation/Platform/Json.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    auto value = readJson(std::string_view(reinterpret_cast<const char*>(data), size), {.maxDepth = 64});
    if (!value) return 0;
    auto text = writeJson(*value);
    if (!text) return 0;  // reals that are not finite have no JSON form
    auto again = readJson(*text, {.maxDepth = 64});
    if (!again || !(*again == *value)) __builtin_trap();
    return 0;
}
