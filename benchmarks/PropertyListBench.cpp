// Figures plist-binary-vs-libplist and plist-xml-vs-libplist: reading a list of 20,000 small
// dictionaries and writing it back, ours against Debian's libplist.

#include <CorvaneFoundation/Platform/PropertyList.h>

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdlib>
#include <string>

namespace corvane {
namespace {

constexpr int kDictionaries = 20000;

// Mixes strings, an integer, a boolean and a real in each dictionary. For i = 5 it holds name
// "item 5", identifier 5, enabled false (5 % 3 is 2), score 1.25 and kind "folder" (5 % 4 is 1).
Value smallDictionaries() {
    static const char* const kinds[] = {"file", "folder", "link", "device"};
    Array list;
    list.reserve(kDictionaries);
    for (int i = 0; i < kDictionaries; ++i) {
        Dictionary d;
        d["name"] = "item " + std::to_string(i);
        d["identifier"] = i;
        d["enabled"] = i % 3 == 0;
        d["score"] = i * 0.25;
        d["kind"] = kinds[i % 4];
        list.push_back(std::move(d));
    }
    return Value(std::move(list));
}

// The first call encodes the list in both formats, whichever is asked for; later calls return the
// stored bytes. Callers fetch the reference before their timed loop, so the encoding is not
// measured.
const Bytes& input(PropertyListFormat format) {
    static const Bytes binary = *writePropertyList(smallDictionaries(), PropertyListFormat::Binary);
    static const Bytes xml = *writePropertyList(smallDictionaries(), PropertyListFormat::Xml);
    return format == PropertyListFormat::Binary ? binary : xml;
}

// One iteration is a full round trip: bytes to value, then value to bytes. Both results are
// destroyed within the iteration, so their release is timed too, as it is for the peer.
void ours(benchmark::State& state, PropertyListFormat format) {
    const Bytes& bytes = input(format);
    for (auto _ : state) {
        auto value = readPropertyList(bytes);
        if (!value) state.SkipWithError("read failed");
        auto written = writePropertyList(*value, format);
        if (!written) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(written->data());
    }
    // Counts the input once per iteration, though the same iteration also writes a list; the peer
    // counts the same way, so the two rates compare.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void peer(benchmark::State& state, PropertyListFormat format) {
    const Bytes& bytes = input(format);
    const char* data = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    for (auto _ : state) {
        // Reset on every pass, so that a null root after the read means this read failed and not
        // an earlier one.
        plist_t root = nullptr;
        char* out = nullptr;
        std::uint32_t outLength = 0;
        if (format == PropertyListFormat::Binary) {
            plist_from_bin(data, length, &root);
            if (!root) state.SkipWithError("libplist could not read");
            plist_to_bin(root, &out, &outLength);
            benchmark::DoNotOptimize(out);
            // libplist allocates the output buffer and the caller owns it; it is released with the
            // function that matches the writer.
            plist_to_bin_free(out);
        } else {
            plist_from_xml(data, length, &root);
            if (!root) state.SkipWithError("libplist could not read");
            plist_to_xml(root, &out, &outLength);
            benchmark::DoNotOptimize(out);
            plist_to_xml_free(out);
        }
        // Frees the root together with all the dictionaries and values below it. Without it each
        // iteration would leak a tree of 20,000 dictionaries.
        plist_free(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(ours, binary, PropertyListFormat::Binary)
    ->Name("BM_plist-binary-vs-libplist/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peer, binary, PropertyListFormat::Binary)
    ->Name("BM_plist-binary-vs-libplist/peer")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, xml, PropertyListFormat::Xml)
    ->Name("BM_plist-xml-vs-libplist/ours")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peer, xml, PropertyListFormat::Xml)
    ->Name("BM_plist-xml-vs-libplist/peer")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
