// The configuration-file grammar: any text is read, written back from its own lines losing nothing but
// line-end characters, and regenerated in normal form, which reads back to the same text. A text that
// is not UTF-8 is never written over.

#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfigFile.h"

#include "ScratchSiteFile.h"

#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::web;

/// A site that regenerates its file in normal form, as the site model does with the lines it keeps.
class NormalFormSite final : public ConfigFileOwner {
public:
    explicit NormalFormSite(std::weak_ptr<ConfigFile> file) : file_(std::move(file)) {}
    std::string reconstruct() override {
        std::string text;
        if (const auto file = file_.lock()) {
            for (const auto& line : file->parsedLines()) text += line.reconstruct();
        }
        return text;
    }

private:
    std::weak_ptr<ConfigFile> file_;
};

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The input's lines as the reader keeps them, each followed by a line feed.
std::string asKept(std::string_view text) {
    std::string kept;
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        const auto first = piece.find_first_not_of("\r\v\f");
        piece = first == std::string_view::npos ? std::string_view()
                                                : piece.substr(first, piece.find_last_not_of("\r\v\f") - first + 1);
        kept.append(piece).append("\n");
        if (end == std::string_view::npos) return kept;
        start = end + 1;
    }
}

const ConfigFile::SiteMaker kMakeSite = [](ConfigFile& file, const SiteOpening&) {
    return std::make_shared<NormalFormSite>(file.weak_from_this());
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const fs::path& path = fuzzing::scratchSiteFile();
    fuzzing::put(path, input);

    auto file = ConfigFile::open(path.string());
    file->read();
    if (!isValidUtf8(input)) {
        try {
            file->write();
        } catch (const Exception& e) {
            if (!isConfigException(e) || contents(path) != input) __builtin_trap();
            return 0;
        }
        __builtin_trap();
    }
    file->write();
    if (contents(path) != asKept(input)) __builtin_trap();

    // Regenerated in normal form, the text reads back to itself.
    fuzzing::put(path, input);
    auto site = ConfigFile::open(path.string(), kMakeSite);
    site->read();
    std::string normal;
    for (const auto& line : site->parsedLines()) normal += line.reconstruct();
    if (site->owner()) {
        site->write();
        if (contents(path) != normal) __builtin_trap();
    }
    fuzzing::put(path, normal);
    auto again = ConfigFile::open(path.string(), kMakeSite);
    again->read();
    std::string twice;
    for (std::size_t i = 0; i + 1 < again->parsedLines().size(); ++i) twice += again->parsedLines()[i].reconstruct();
    if (twice != normal) __builtin_trap();
    return 0;
}
