// Adds a site to the web service with a protected folder that only the group "staff" may read, has
// the library write it and restart the web server, and prints the site file that was written.
//
//     corvane-web-demo SERVER-NAME PORT DOCUMENT-ROOT
//
// The document root should hold an index.html and a folder "private"; the product root comes from
// CORVANE_ROOT.

#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Web/Model/CVWebConfig.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

using namespace corvane;

namespace {

/// Whether `result` succeeded; says what failed when not.
bool succeeded(const Result<void>& result, const char* what) {
    if (!result)
        std::fprintf(stderr, "%s the web configuration failed: %s\n", what, result.error().description().c_str());
    return result.has_value();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SERVER-NAME PORT DOCUMENT-ROOT\n", argv[0]);
        return 2;
    }
    const std::string documentRoot = argv[3];

    CVWebConfig config;
    if (!succeeded(config.read(), "reading")) return 1;
    std::printf("The web service has %zu custom sites\n", config.customVirtualHosts().size());

    auto site = std::make_shared<CVWebVirtualHost>();
    site->serverName = argv[1];
    site->serverAddress = "*";
    site->port = static_cast<std::uint16_t>(std::stoul(argv[2]));
    site->documentRoot = documentRoot;
    // The product's logs, which lie under the product root like every fixed path.
    site->errorLogPath = underRoot(site->errorLogPath).string();
    site->customLogPath = underRoot(site->customLogPath).string();
    CVWebRealm realm;
    realm.folder = documentRoot + "/private";
    realm.browseGroups = {"staff"};
    site->realms.emplace(*realm.folder, realm);
    config.customVirtualHosts().push_back(site);

    std::printf("Adding %s on port %u, with %s open to the group staff only\n", site->serverName->c_str(),
                unsigned{site->port}, realm.folder->c_str());
    // Writes the site's file, the listen file and the metadata, and restarts the web server.
    if (!succeeded(config.synchronize(), "writing")) return 1;

    // A new site learns its file from the next read.
    if (!succeeded(config.read(), "reading")) return 1;
    for (const auto& written : config.virtualHostsWithServerName(site->serverName)) {
        std::printf("\n%s:\n\n", written->fileName().c_str());
        std::cout << std::ifstream(written->fileName()).rdbuf() << std::flush;
    }
    return 0;
}
