// Reading a site file: any text either makes no site, or a site that parsing the same lines again leaves
// unchanged; a text that is not UTF-8 is refused rather than read as an empty site. Regenerating the
// site either is refused, or gives a text that, read and regenerated again, comes back the same.

#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/SSLIdentityManagerTesting.h"
#include "Web/Engine/WebVHost.h"

#include "ScratchSiteFile.h"

#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::web;

const fs::path& sitePath() {
    static const fs::path path = [] {
        const fs::path& site = fuzzing::scratchSiteFile();
        const fs::path root = productRoot();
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
        return site;
    }();
    return path;
}

/// The site's new text into `text`; false when the site cannot be regenerated.
bool regenerate(WebVHost& site, std::string& text) {
    try {
        text = site.reconstruct();
        return true;
    } catch (const Exception& e) {
        if (!isConfigException(e)) __builtin_trap();
        return false;
    }
}

/// Writes `text` as the site file, reads it and regenerates it into `again`; false when the text
/// makes no site (its VirtualHost line stood inside a dropped Directory block) or cannot be
/// regenerated (the only place for a family was a line that the first pass did not write again).
bool regenerateRead(const fs::path& path, const std::string& text, std::string& again, std::string& root) {
    fuzzing::put(path, text);
    const WebVHost::SiteFile opened = WebVHost::readFile(path.string());
    if (!opened.site) return false;
    opened.site->parse();
    root = opened.site->documentRoot;
    return regenerate(*opened.site, again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const fs::path& path = sitePath();
    fuzzing::put(path, input);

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

    // Regenerating a regenerated file changes nothing. A document root that only a line inside a dropped
    // Directory block gave (where Apache refuses it) is the one value that the first pass cannot keep.
    std::string text;
    if (!regenerate(*opened.site, text)) return 0;
    const std::string readRoot = opened.site->documentRoot;
    std::string again;
    std::string regeneratedRoot;
    if (!regenerateRead(path, text, again, regeneratedRoot)) return 0;
    if (regeneratedRoot != readRoot) {
        text = again;
        if (!regenerateRead(path, text, again, regeneratedRoot)) return 0;
    }
    if (again != text) __builtin_trap();
    return 0;
}
