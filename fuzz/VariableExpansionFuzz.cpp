// Expands arbitrary templates against a small event dictionary: nothing may crash, hang or read out
// of bounds, whatever the references, escapes, nesting and formats.

#include <CorvaneFoundation/Categories/VariableExpansion.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

const corvane::Dictionary& variables() {
    static const auto* event = new corvane::Dictionary{
        {"count", 3},
        {"size", 1536},
        {"when", 0},
        {"name", "web"},
        {"b", "x"},
        {"ax", 5},
        {"ratio", -0.25},
        {"list", corvane::Array{1, "two"}},
        {"nested", corvane::Dictionary{{"k", "${count}"}}},
    };
    return *event;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view templateText(reinterpret_cast<const char*>(data), size);
    (void)corvane::objectWithResolvedVariables(templateText, variables());
    (void)corvane::variableValueForKey(templateText, variables());
    return 0;
}
