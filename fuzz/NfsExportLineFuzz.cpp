// Reads arbitrary bytes as an exports-file line; what it writes back must read back to the same record.

#include <CorvaneFoundation/System/Sharing/CVNFSExportRecord.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// Any text yields a record, whose dictionary forms are built only to exercise them. If the record
// can be written as a line, that line is read again and compared field by field, and a difference
// aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using corvane::CVNFSExportRecord;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CVNFSExportRecord record = CVNFSExportRecord::recordWithNfsExportFileLine(text);
    (void)record.dictionary();
    (void)record.dsDictionary();
    if (const auto line = record.nfsExportFileLine()) {
        // The first line feed has to be the last character: "abc\n" gives 3 on both sides, while
        // "a\nb\n" gives 1 against 3.
        if (line->find('\n') != line->size() - 1) std::abort();  // one line, no more
        const CVNFSExportRecord back = CVNFSExportRecord::recordWithNfsExportFileLine(*line);
        // Treats an unset value as equal to an empty one, so that difference alone does not abort.
        auto text = [](const std::optional<std::string>& value) { return value.value_or(""); };
        if (back.path().value_or("") != record.path().value_or("") || back.clients() != record.clients() ||
            back.isReadOnly() != record.isReadOnly() ||
            back.allowsMountingOfSubdirectories() != record.allowsMountingOfSubdirectories() ||
            text(back.mapAllUser()) != text(record.mapAllUser()) ||
            text(back.mapRootUser()) != text(record.mapRootUser()) ||
            text(back.networkSubnet()) != text(record.networkSubnet()) ||
            text(back.networkMask()) != text(record.networkMask()) ||
            back.securityMechanisms() != record.securityMechanisms())
            std::abort();
    }
    return 0;
}
