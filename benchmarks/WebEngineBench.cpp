// Figures web-read-growth and web-write-growth: the web configuration engine reading 10,000 sites over
// reading 1,000, and writing 2,000 over writing 200, with the external tools replaced by programs that
// do nothing. A cost linear in the number of sites gives about 10.
//
// Figure web-read-vs-augtool: the engine opened and reading 1,000 sites over augtool loading the same
// site files with its Httpd lens and printing the tree.

#include "Web/Engine/SSLIdentityManagerTesting.h"
#include "Web/Engine/WebConfig.h"
#include "Web/WebScratchRoot.h"

#include <CorvaneFoundation/Platform/Json.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace corvane::web {
namespace {

namespace fs = std::filesystem;

/// The sample tree with `count` custom sites and tools that do nothing.
class SiteTree {
public:
    // Lays out the tree, replaces the tools, writes the sites and only then makes the engine. If
    // the layout script fails it returns early, leaving ready_ false and engine_ null.
    explicit SiteTree(int count) {
        const auto layout = CVRunTask(
            "/bin/bash", {(fs::path(CORVANE_SOURCE_DIR) / "devroot/layout").string(), scratch_.root().string()});
        if (layout.status != 0) return;
        const fs::path install = scratch_.root() / "Applications/Corvane.app/Contents/CorvaneRoot";
        for (const fs::path& tool : {install / "usr/sbin/corvane-apachectl", install / "usr/sbin/httpd-corvane-wrapper",
                                     install / "usr/sbin/razuzedidiv", install / "usr/sbin/corvanectl",
                                     install / "usr/libexec/webservice/Sitelift", scratch_.root() / "bin/launchctl"}) {
            scratch_.writeScript(tool, "exit 0");
        }
        // The shared manager is replaced before the engine is constructed, so the engine starts
        // with this one already in place.
        setSharedSSLIdentityManagerForTesting(std::make_unique<SSLIdentityManager>("", ""));
        const fs::path sites = scratch_.configDirectory() / "sites";
        const std::string data = (scratch_.root() / "Library/Corvane/Web/Data/Sites").string();
        const std::string logs = (scratch_.root() / "var/log/apache2").string();
        for (int i = 0; i < count; ++i) {
            // For i = 7 the name is site7.example, the file 0000_any_8080_site7.example.conf and
            // the ServerName site7.example:8080. All sites share port 8080 and differ by name,
            // file and document root.
            const std::string name = "site" + std::to_string(i) + ".example";
            const std::string root = data + "/" + name;
            // Gives each site a real document root with the index page its configuration names.
            fs::create_directories(root);
            scratch_.write(root + "/index.html", "hello\n");
            scratch_.write(sites / ("0000_any_8080_" + name + ".conf"),
                           "<VirtualHost *:8080>\n\tServerName " + name + ":8080\n\tDocumentRoot \"" + root +
                               "\"\n\tDirectoryIndex index.html\n\tCustomLog \"" + logs +
                               "/access_log\" combined\n"
                               "\tErrorLog \"" +
                               logs +
                               "/error_log\"\n\t<IfModule mod_ssl.c>\n\t\tSSLEngine Off\n"
                               "\t\tSSLProtocol -all +TLSv1.2\n\t\tSSLProxyProtocol -all +TLSv1.2\n\t</IfModule>\n"
                               "\t<IfModule mod_mst.c>\n\t\tMSTProxyProtocolRange TLSv1.2 TLSv1.2\n\t</IfModule>\n"
                               "\t<Directory \"" +
                               root +
                               "\">\n\t\tOptions -Indexes\n\t\tAllowOverride None\n"
                               "\t</Directory>\n\tAlias /pics \"" +
                               root + "/pics\"\n</VirtualHost>\n");
        }
        engine_ = std::make_unique<WebConfig>();
        ready_ = true;
    }

    bool ready() const { return ready_; }
    // Dereferences engine_, which is null when the layout failed, so check ready() first.
    WebConfig& engine() { return *engine_; }
    const fs::path& root() const { return scratch_.root(); }

private:
    // Declared before engine_ and so destroyed after it: the engine never outlives the scratch
    // tree it was opened on.
    testing::WebScratchRoot scratch_;
    std::unique_ptr<WebConfig> engine_;
    bool ready_ = false;
};

// The tree and its engine are made once, outside the loop; every iteration reads through that same
// engine, so opening it is not part of this figure.
void readSites(benchmark::State& state, int count) {
    SiteTree tree(count);
    if (!tree.ready()) return state.SkipWithError("the sample tree could not be laid out");
    for (auto _ : state) benchmark::DoNotOptimize(tree.engine().read());
}

void writeSites(benchmark::State& state, int count) {
    SiteTree tree(count);
    if (!tree.ready()) return state.SkipWithError("the sample tree could not be laid out");
    for (auto _ : state) {
        // Fetching the settings is kept out of the timing. Each write gets the settings just read,
        // so it hands the engine its own current state and the number of sites stays the same from
        // one iteration to the next.
        state.PauseTiming();
        const std::string settings = tree.engine().read();
        state.ResumeTiming();
        // Anything but kWritten counts as a failure, so a quick refusal cannot pass for a fast
        // write.
        if (tree.engine().write(settings) != WebConfig::kWritten) state.SkipWithError("the write was refused");
    }
}

// Constructs a new engine in every iteration, unlike the read-growth benchmark, because augtool
// also starts from nothing each time. The tree's own engine is not used here.
void openAndReadSites(benchmark::State& state) {
    SiteTree tree(1000);
    if (!tree.ready()) return state.SkipWithError("the sample tree could not be laid out");
    for (auto _ : state) {
        WebConfig engine;
        benchmark::DoNotOptimize(engine.read());
    }
}

void augtoolLoadsSites(benchmark::State& state) {
    const fs::path augtool = "/usr/bin/augtool";
    // Checked before the tree is built, so that a machine without the tool does not first write
    // 1,000 sites.
    if (!fs::exists(augtool)) return state.SkipWithError("augtool (package augeas-tools) is missing");
    SiteTree tree(1000);
    if (!tree.ready()) return state.SkipWithError("the sample tree could not be laid out");
    // Paths under -r are the tree's own: the sites lie at the same place as on a server.
    const std::string script = "'" + augtool.string() + "' -r '" + tree.root().string() +
                               "' --noautoload -t 'Httpd.lns incl /Library/Corvane/Web/Config/apache2/sites/*.conf'"
                               " print /files >/dev/null";
    // The script needs a shell for its redirection, so each iteration also includes the start of
    // sh. The single quotes keep paths with spaces whole, and --noautoload limits the load to the
    // one lens and file pattern given with -t.
    for (auto _ : state) {
        if (CVRunTask("/bin/sh", {"-c", script}).status != 0) return state.SkipWithError("augtool failed");
    }
}

// Both growth pairs keep a ratio of ten between their sizes: 10,000 to 1,000 for reading and 2,000
// to 200 for writing. Changing one count alone would change what the figure means.
BENCHMARK_CAPTURE(readSites, large, 10000)->Name("BM_web-read-growth/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readSites, small, 1000)->Name("BM_web-read-growth/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeSites, large, 2000)->Name("BM_web-write-growth/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeSites, small, 200)->Name("BM_web-write-growth/peer")->Unit(benchmark::kMillisecond);
// Both sides of this pair use 1,000 sites, a count set inside each function instead of passed in
// here; change the two together.
BENCHMARK(openAndReadSites)->Name("BM_web-read-vs-augtool/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(augtoolLoadsSites)->Name("BM_web-read-vs-augtool/peer")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::web
