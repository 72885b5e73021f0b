// Parses arbitrary lines as log entries: nothing may crash or read out of bounds, and every message
// that comes back holds valid UTF-8 without zero bytes and counts at least one display line.

#include <CorvaneFoundation/Logging/CVLogFileParser.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)corvane::CVLogFileParser::dateWithString(line);
    auto message = corvane::CVLogFileParser::messageWithLogEntry(line);
    if (!message) return 0;
    for (const auto* text : {&message->message(), &message->sender(), &message->host()}) {
        if (!corvane::isValidUtf8(*text) || text->find('\0') != std::string::npos) std::abort();
    }
    if (message->numberOfLinesWithColumnWidthInCharacters(static_cast<std::uint32_t>(size % 97) + 1) == 0) std::abort();
    return 0;
}
