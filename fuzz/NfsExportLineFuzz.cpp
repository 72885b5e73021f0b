// Reads arbitrary bytes as an exports-file line; what it writes back must read back to the same record.

#include <CorvaneFoundation/System/Sharing/CVNFSExportRecord.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using corvane::CVNFSExportRecord;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CVNFSExportRecord record = CVNFSExportRecord::recordWithNfsExportFileLine(text);
    (void)record.dictionary();
    (void)record.dsDictionary();
    if (const auto line = record.nfsExportFileLine()) {
        if (line->find('\n') != line->size() - 1) std::abort();  // one line, no more
        const CVNFSExportRecord back = CVNFSExportRecord::recordWithNfsExportFileLine(*line);
        if (back.path().value_or("") != record.path().value_or("") || back.clients() != record.clients() ||
            back.isReadOnly() != record.isReadOnly() ||
            back.mapAllUser().value_or("") != record.mapAllUser().value_or("") ||
            back.mapRootUser().value_or("") != record.mapRootUser().value_or(""))
            std::abort();
    }
    return 0;
}
