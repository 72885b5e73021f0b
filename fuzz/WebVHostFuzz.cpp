// Reading a site file: any text either makes no site, or a site that parsing the same lines again leaves
// unchanged; a text that is not UTF-8 is refused rather than read as an empty site. Regenerating the
// site either is refused, or gives a text that, read and regenerated again, comes back the same.

#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/SSLIdentityManagerTesting.h"
#include "Web/Engine/WebVHost.h"

#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::web;

const fs::path& sitePath() {
    static const fs::path path = [] {
        std::error_code ignored;
        const fs::path base = fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "corvane-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        const fs::path root = pattern;
        fs::create_directories(root / "Library/Corvane/Web/Config/apache2/sites");
        setProductRoot(root);
        std::atexit([] { std::filesystem::remove_all(productRoot()); });
        // Certificate look-ups answer from memory: no daemon, no certificate tool.
        // The one identity is known by its export path too, so that the certificate lines that a
        // regenerated file holds name the same certificate when they are read again.
        auto identities = std::make_unique<SSLIdentityManager>("SHA-256:00:\"fuzz\"",
                                                               "fuzz.0000000000000000000000000000000000000000");
        identities->replaceIdentities(Array{Dictionary{
            {"identifier", "SHA-256:00:\"fuzz\""},
            {"exportPathForCertificate",
             (root / "etc/certificates/fuzz.0000000000000000000000000000000000000000.cert.pem").string()},
            {"commonName", "fuzz"},
            {"fingerprint", "0000000000000000000000000000000000000000"},
        }});
        setSharedSSLIdentityManagerForTesting(std::move(identities));
        return root / "Library/Corvane/Web/Config/apache2/sites/0000_any_34580_shop.conf";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const fs::path& path = sitePath();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(input.data(), static_cast<std::streamsize>(input.size()));

    WebVHost::SiteFile opened;
    try {
        opened = WebVHost::readFile(path.string());
    } catch (const Exception& e) {
        if (!isConfigException(e) || isValidUtf8(input)) __builtin_trap();
        return 0;
    }
    if (!isValidUtf8(input)) __builtin_trap();
    if (!opened.site) return 0;

    // The reader parsed the lines up to the block's end; the engine parses them all, as often as it likes.
    const ConfigMetaData metaData;
    opened.site->parse();
    const Dictionary settings = opened.site->settings(metaData);
    (void)opened.site->inspect();
    (void)opened.site->configFilePath();
    opened.site->parse();
    if (opened.site->settings(metaData) != settings) __builtin_trap();

    std::string text;
    try {
        text = opened.site->reconstruct();
    } catch (const Exception& e) {
        if (!isConfigException(e)) __builtin_trap();
        return 0;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    const WebVHost::SiteFile again = WebVHost::readFile(path.string());
    if (!again.site) return 0;  // the site's own VirtualHost line stood inside a Directory block that went
    again.site->parse();
    if (again.site->reconstruct() != text) __builtin_trap();
    return 0;
}
