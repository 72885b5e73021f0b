// A write stopped part-way, by SIGKILL at each of its file changes or by a full disk, leaves every
// configuration file whole, and the next engine opens and reads.

#include "Platform/FileChangesTesting.h"
#include "Web/Engine/ConfigException.h"
#include "Web/Engine/WebConfigFixture.h"
#include "support/PythonPeer.h"

#include <CorvaneFoundation/Platform/Exception.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace corvane::web {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

constexpr int kSkipped = 77;

/// What a child process said (empty when all went well) and how it ended.
struct ChildOutcome {
    int status = 0;
    std::string said;
    bool killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
    bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

/// Runs `body` in a child process. The engine keeps threads, so each engine lives in a child and the
/// test process forks from a state without one.
ChildOutcome inChild(const std::function<std::string()>& body) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {.status = -1, .said = std::strerror(errno)};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        ::alarm(60);
        std::string said;
        try {
            said = body();
        } catch (const Exception& exception) {
            said = exception.name() + ": " + exception.reason();
        } catch (const std::exception& exception) {
            said = exception.what();
        }
        (void)!::write(pipe[1], said.data(), said.size());
        ::_exit(said.empty() ? 0 : said == "skip" ? kSkipped : 1);
    }
    ::close(pipe[1]);
    ChildOutcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        outcome.said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    while (::waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
    }
    return outcome;
}

/// The text of every file under `folder` that a reader takes: all but the hidden temporary files.
Files wholeFiles(const fs::path& folder) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
            files.emplace(entry.path().string(), testing::WebScratchRoot::read(entry.path()));
    }
    return files;
}

/// Every file of `now` holds its text of `before` or of `after`, and a file is missing only where one
/// of them lacks it. Answers what is wrong, or "".
std::string compareWithStates(const Files& now, const Files& before, const Files& after) {
    std::string wrong;
    for (const auto& [path, text] : now) {
        const auto old = before.find(path);
        const auto updated = after.find(path);
        if ((old == before.end() || old->second != text) && (updated == after.end() || updated->second != text))
            wrong += "\n  neither old nor new: " + path;
    }
    std::set<std::string> paths;
    for (const auto& [path, text] : before) paths.insert(path);
    for (const auto& [path, text] : after) paths.insert(path);
    for (const auto& path : paths)
        if (!now.contains(path) && before.contains(path) && after.contains(path)) wrong += "\n  missing: " + path;
    return wrong;
}

int fileChangesLeft = 0;
int fileChangesSeen = 0;

void countFileChange() {
    ++fileChangesSeen;
    if (--fileChangesLeft == 0) ::raise(SIGKILL);
}

/// The threads of this process.
std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

class WebConfigCrashTest : public WebConfigTest {
protected:
    void SetUp() override {
        WebConfigTest::SetUp();
        // A child forked while another thread holds a lock could hang, so the engines run in children
        // of a process that has no other thread: one test to a process, as ctest runs them.
        if (threadCount() > 1) GTEST_SKIP() << "needs a process of its own (run one test to a process)";
    }
    fs::path web() const { return scratch.root() / "Library/Corvane/Web"; }
    fs::path saved() const { return scratch.root() / "saved-web"; }

    /// Three custom sites written, and the tree kept so that each run starts from it.
    void prepare() {
        const auto prepared = inChild([&] {
            WebConfig engine;
            Dictionary settings = readSettings(engine);
            for (const char* name : {"alpha.example", "beta.example", "gamma.example"})
                customSites(settings).emplace_back(newSite(name));
            return writeSettings(engine, settings) == WebConfig::kWritten ? "" : "the first write failed";
        });
        ASSERT_TRUE(prepared.exited(0)) << prepared.said;
        fs::copy(web(), saved(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        before = wholeFiles(scratch.configDirectory().parent_path());
    }
    void restore() const {
        fs::remove_all(web());
        fs::copy(saved(), web(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    /// One write that changes two sites, deletes one, adds one with a realm (so the metadata changes),
    /// and the proxy's list of sites with it. Answers what failed, or "".
    std::string writeChanges() const {
        WebConfig engine;
        Dictionary settings = readSettings(engine);
        Array changed;
        for (auto& site : customSites(settings)) {
            Dictionary& object = *site.dictionary();
            const std::string name = *object.at("serverName").string();
            if (name == "gamma.example") continue;
            if (name == "alpha.example") object["serverAliases"] = Array{"www.alpha.example", "shop.alpha.example"};
            if (name == "beta.example") object["directoryIndexes"] = Array{"home.html", "index.html"};
            changed.push_back(site);
        }
        Dictionary delta = newSite("delta.example", 8443);
        const std::string privateFolder =
            (scratch.root() / "Library/Corvane/Web/Data/Sites/delta.example/private").string();
        delta["realms"] =
            Dictionary{{privateFolder, Dictionary{{"folder", privateFolder}, {"browseGroups", Array{"staff"}}}}};
        changed.emplace_back(std::move(delta));
        settings["customSites"] = std::move(changed);
        return writeSettings(engine, settings) == WebConfig::kWritten ? "" : "the write was not written";
    }

    /// A fresh engine opens without restoring anything and reads every site that both states hold.
    static std::string openAndRead() {
        WebConfig engine;
        if (engine.configError()) return "opening found an error to recover from";
        auto parsed = readJson(engine.read());
        if (!parsed || !parsed->dictionary()) return "the read gave no settings";
        std::set<std::string> names;
        for (const auto& site : *parsed->dictionary()->at("customSites").array())
            names.insert(*site.dictionary()->at("serverName").string());
        for (const char* name : {"alpha.example", "beta.example"})
            if (!names.contains(name)) return std::string("the read lost ") + name;
        return "";
    }

    Files before;
};

TEST_F(WebConfigCrashTest, AWriteKilledAtAnyFileChangeLeavesEveryFileWholeAndReadable) {
    prepare();
    const auto counted = inChild([&] {
        fileChangeHookForTesting = countFileChange;
        std::string failed = writeChanges();
        return failed.empty() ? "changes " + std::to_string(fileChangesSeen) : failed;
    });
    ASSERT_TRUE(counted.exited(1) && counted.said.starts_with("changes ")) << counted.said;
    const int changes = std::stoi(counted.said.substr(8));
    ASSERT_GT(changes, 20);
    const Files after = wholeFiles(scratch.configDirectory().parent_path());
    ASSERT_NE(after, before);
    EXPECT_EQ(compareWithStates(after, before, after), "");

    for (int stop = 1; stop <= changes; ++stop) {
        restore();
        const auto write = inChild([&] {
            fileChangesLeft = stop;
            fileChangeHookForTesting = countFileChange;
            return writeChanges();
        });
        ASSERT_TRUE(write.killed()) << "change " << stop << ": " << write.said;
        EXPECT_EQ(compareWithStates(wholeFiles(scratch.configDirectory().parent_path()), before, after), "")
            << "killed before change " << stop << " of " << changes;
        const auto reopened = inChild(openAndRead);
        EXPECT_TRUE(reopened.exited(0)) << "killed before change " << stop << ": " << reopened.said;
    }
}

TEST_F(WebConfigCrashTest, AFullDiskFailsTheWriteAndLeavesEveryFileWholeAndReadable) {
    prepare();
    ASSERT_TRUE(inChild([&] { return writeChanges(); }).exited(0));
    const Files after = wholeFiles(scratch.configDirectory().parent_path());
    const fs::path config = scratch.configDirectory().parent_path();
    const fs::path stash = scratch.root() / "stash";

    int raised = 0;
    for (const std::size_t freePages : {0, 1, 2, 3, 4, 5, 6, 8, 16}) {
        restore();
        const auto outcome = inChild([&]() -> std::string {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return "skip";
            fs::remove_all(stash);
            fs::rename(config, stash);
            fs::create_directory(config);
            if (::mount("corvane-full", config.c_str(), "tmpfs", 0, "size=16m,mode=0755") != 0) return "skip";
            fs::copy(stash, config, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            // Fill the file system, then give back the pages that this level leaves free.
            const fs::path filler = config / ".filler";
            const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::string page(4096, 'x');
            off_t size = 0;
            for (ssize_t n; (n = ::write(fd, page.data(), page.size())) > 0;) size += n;
            if (::ftruncate(fd, std::max<off_t>(0, size - static_cast<off_t>(freePages * page.size()))) != 0)
                return "cannot truncate the filler";
            ::close(fd);

            std::string result;
            try {
                result = writeChanges().empty() ? "written" : "not written";
            } catch (const Exception& exception) {
                if (!isConfigException(exception)) return "raised " + exception.name();
                result = "raised";
            }
            const Files now = wholeFiles(config);
            const std::string wrong = result == "written"
                                          ? (now == after ? "" : "\n  reported success, but a file is not new")
                                          : compareWithStates(now, before, after);
            if (!wrong.empty()) return result + wrong;
            if (std::string read = openAndRead(); !read.empty()) return result + ": " + read;
            return result == "raised" ? "" : result;
        });
        if (outcome.exited(kSkipped)) {
            if (testing::peerMissingIsFailure()) FAIL() << "no mount namespace with a tmpfs of our own";
            GTEST_SKIP() << "no mount namespace with a tmpfs of our own (needs root)";
        }
        if (outcome.exited(0)) {
            ++raised;
        } else {
            EXPECT_EQ(outcome.said, "written") << freePages << " pages free";
        }
    }
    EXPECT_GE(raised, 5);
}

}  // namespace
}  // namespace corvane::web
