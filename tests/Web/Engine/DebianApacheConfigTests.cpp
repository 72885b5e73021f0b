/*
 * Takes a copy of Debian's packaged Apache configuration through ConfigFile and lets Apache judge
 * the result: the server dumps its configuration before and after the files are rewritten, and the
 * two dumps must agree. The fixture lays out a new copy under its scratch root and prepares the
 * dump command; a test then dumps, regenerates the files in place and dumps again. One test writes
 * the files from their own lines and expects identical dumps, the other writes them through
 * NormalForm and compares the dumps with their blanks collapsed.
 */
#include "Web/ApachePeer.h"
#include "Web/Engine/ConfigFile.h"
#include "Web/WebScratchRoot.h"

#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvane::web {
namespace {

namespace fs = std::filesystem;
using testing::WebScratchRoot;

/// The modules, configuration snippets and sites that a fresh Debian installation enables, with
/// mod_info (which dumps the configuration) and mod_ssl (for the secure sample site).
constexpr const char* kModules[] = {
    "mpm_event", "authz_core", "authz_host", "authn_core", "auth_basic", "access_compat", "authn_file", "authz_user",
    "alias",     "dir",        "autoindex",  "env",        "mime",       "negotiation",   "setenvif",   "filter",
    "deflate",   "status",     "reqtimeout", "info",       "ssl",        "socache_shmcb"};
constexpr const char* kSnippets[] = {"charset", "localized-error-pages", "other-vhosts-access-log", "security",
                                     "serve-cgi-bin"};
constexpr const char* kSites[] = {"000-default", "default-ssl"};

// Replaces the first occurrence only. A missing `from` marks the test as failed and leaves the
// file as it was, but the assertion returns from this helper alone, so the caller carries on.
void replaceInFile(const fs::path& path, const std::string& from, const std::string& to) {
    std::string text = WebScratchRoot::read(path);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " is not in " << path;
    text.replace(at, from.size(), to);
    // The temporary stream is flushed and closed at the end of this statement. That matters for
    // default-ssl.conf, which is patched twice in a row: the second call must read what the first
    // wrote.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Does nothing when the file is not there, because the caller tries both .load and .conf for each
// module and a module may have just one of them. A link that already exists makes create_symlink
// throw.
void enable(const fs::path& serverRoot, const std::string& kind, const std::string& name, const std::string& suffix) {
    const fs::path available = serverRoot / (kind + "-available") / (name + suffix);
    if (fs::exists(available)) {
        // A relative target is resolved from the directory that holds the link:
        // mods-enabled/ssl.load points to ../mods-available/ssl.load. The enabled set therefore
        // stays inside the scratch copy instead of reaching a system directory.
        fs::create_symlink(fs::path("..") / (kind + "-available") / (name + suffix),
                           serverRoot / (kind + "-enabled") / (name + suffix));
    }
}

/// Debian's configuration in `scratch`, every module, snippet and site above enabled. The two files that
/// name files of other packages (the passphrase helper, the snake-oil certificate) name copies instead.
fs::path layOutDebianConfiguration(const fs::path& tree, const fs::path& scratch) {
    const fs::path serverRoot = scratch / "apache2";
    // Links are copied as links; without copy_symlinks each would become a separate file, and
    // regenerateEveryFile would no longer skip it.
    fs::copy(tree / "etc/apache2", serverRoot, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path helper = scratch / "ask-for-passphrase";
    fs::copy_file(tree / "usr/share/apache2/ask-for-passphrase", helper);
    const auto certificates = test::TestCertificates::make(scratch / "certificates");
    replaceInFile(serverRoot / "mods-available/ssl.conf", "/usr/share/apache2/ask-for-passphrase", helper.string());
    replaceInFile(serverRoot / "sites-available/default-ssl.conf", "/etc/ssl/certs/ssl-cert-snakeoil.pem",
                  certificates.selfSigned.certificate.string());
    replaceInFile(serverRoot / "sites-available/default-ssl.conf", "/etc/ssl/private/ssl-cert-snakeoil.key",
                  certificates.selfSigned.privateKey.string());
    for (const char* module : kModules) {
        enable(serverRoot, "mods", module, ".load");
        enable(serverRoot, "mods", module, ".conf");
    }
    for (const char* snippet : kSnippets) enable(serverRoot, "conf", snippet, ".conf");
    for (const char* site : kSites) enable(serverRoot, "sites", site, ".conf");
    return serverRoot;
}

/// Writes its file with every line in normal form, as a site writes the lines it keeps.
class NormalForm final : public ConfigFileOwner {
public:
    // Held weakly, so this object does not prolong the file's life. reconstruct() locks the
    // pointer without a test and may run only while the file exists, as it does during write() in
    // regenerateEveryFile.
    explicit NormalForm(std::weak_ptr<ConfigFile> file) : file_(std::move(file)) {}
    std::string reconstruct() override {
        std::string text;
        for (const auto& line : file_.lock()->parsedLines()) text += line.reconstruct();
        return text;
    }

private:
    std::weak_ptr<ConfigFile> file_;
};

/// `text` with every run of blanks and tabs made one blank.
std::string collapsedBlanks(const std::string& text) {
    std::string collapsed;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t';
        // Compares with what was already written, so a mixed run shrinks to one blank: "a \t b"
        // becomes "a b". Indentation shrinks to one blank but does not vanish, and line feeds are
        // kept, so lines still have to match one by one.
        if (blank && !collapsed.empty() && collapsed.back() == ' ') continue;
        collapsed += blank ? ' ' : c;
    }
    return collapsed;
}

/// Every file of web-server syntax under `serverRoot`, read and written from its own lines (or in
/// normal form).
std::size_t regenerateEveryFile(const fs::path& serverRoot, bool normalForm = false) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(serverRoot)) {
        const std::string name = entry.path().filename().string();
        // is_regular_file follows links, hence the separate is_symlink test: without it a file in
        // mods-available would be written a second time through its link in mods-enabled. The
        // excluded names are neither rewritten nor counted.
        if (!entry.is_regular_file() || entry.is_symlink() || name == "magic" || name == "envvars" ||
            name.ends_with(".prev")) {
            continue;
        }
        const auto file = ConfigFile::open(entry.path().string());
        file->read();
        // The owner goes in after read() and before write(), since NormalForm builds its text from
        // the lines just parsed.
        if (normalForm) file->setOwner(std::make_shared<NormalForm>(file));
        file->write();
        ++count;
    }
    return count;
}

// GoogleTest constructs a new fixture for each test, so files rewritten by one test do not reach
// the other.
struct DebianApacheConfig : ::testing::Test {
    void SetUp() override {
        CORVANE_REQUIRE_PEER(testing::apacheBinary(), "apache2 (package apache2-bin)");
        const auto tree = testing::debianApacheTree();
        CORVANE_REQUIRE_PEER(tree, "Debian's apache2 package (scripts/fetch-apache2-package)");
        serverRoot = layOutDebianConfiguration(*tree, scratch.root());
        dump = testing::debianServerArguments(serverRoot, scratch.root());
        // With mod_info loaded, DUMP_CONFIG makes Apache print the configuration it has parsed,
        // and -t ends the run after the syntax check.
        dump.insert(dump.end(), {"-t", "-D", "DUMP_CONFIG"});
    }

    WebScratchRoot scratch;
    fs::path serverRoot;
    std::vector<std::string> dump;
};

TEST_F(DebianApacheConfig, ReadAndWrittenFromItsLinesItDumpsTheSame) {
    const auto before = testing::runApache(dump);
    ASSERT_EQ(before.status, 0) << before.errors;
    // Keeps the comparison from passing on a configuration that lacks the secure site, whose
    // directives would then go unchecked.
    ASSERT_NE(before.output.find("SSLCertificateFile"), std::string::npos) << "the secure sample site is not in force";

    const std::string mainFile = WebScratchRoot::read(serverRoot / "apache2.conf");
    // The count shows that the walk found the bulk of the configuration, and the changed text of
    // apache2.conf below shows that a rewrite took place. Without both, equal dumps could simply
    // mean that nothing was written.
    EXPECT_GT(regenerateEveryFile(serverRoot), 100u);
    const std::string rewritten = WebScratchRoot::read(serverRoot / "apache2.conf");
    EXPECT_NE(rewritten, mainFile);

    const auto after = testing::runApache(dump);
    ASSERT_EQ(after.status, 0) << after.errors;
    EXPECT_EQ(after.output, before.output);

    // Regenerating what was regenerated changes nothing but the last empty line each write adds.
    regenerateEveryFile(serverRoot);
    EXPECT_EQ(WebScratchRoot::read(serverRoot / "apache2.conf"), rewritten + "\n");
}

TEST_F(DebianApacheConfig, InNormalFormItDumpsTheSameWords) {
    const auto before = testing::runApache(dump);
    ASSERT_EQ(before.status, 0) << before.errors;
    regenerateEveryFile(serverRoot, true);
    // The line feeds at both ends make this a match of the whole line: no indentation and single
    // blanks between the words, which shows that the text came from NormalForm.
    EXPECT_NE(WebScratchRoot::read(serverRoot / "mods-available/mime.conf").find("\nAddCharset BRF .brf\n"),
              std::string::npos);
    const auto after = testing::runApache(dump);
    ASSERT_EQ(after.status, 0) << after.errors;
    EXPECT_EQ(collapsedBlanks(after.output), collapsedBlanks(before.output));
}

}  // namespace
}  // namespace corvane::web
