// The TXT record reader: any input gives a dictionary of data values whose keys are not empty and
// hold no "=".

#include <CorvaneFoundation/Platform/DnsServiceBrowser.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const Dictionary entries = dnsTxtRecordDictionary(Bytes(data, data + size));
    for (const auto& [key, value] : entries)
        if (key.empty() || key.find('=') != std::string::npos || !value.data()) __builtin_trap();
    return 0;
}
