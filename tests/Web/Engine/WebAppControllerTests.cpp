/*
 * Checks how a WebAppController loads web app definitions, works out what they require, and
 * switches their jobs and commands when the configuration changes. A scratch product tree takes
 * the place of the system: a wrapper around the service-control tool notes the calls, a job counts
 * as loaded while a file with its label exists, and commands leave a file when they run. Tests
 * write definitions before they make the controller, put the web apps in use into webApps(), and
 * then call reload() or unloadAll() with metadata that holds the old and the new state.
 */
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/DetachedCommand.h"
#include "Web/Engine/WebAppController.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/WebScratchRoot.h"

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

namespace corvane::web {
namespace {

namespace fs = std::filesystem;
using testing::WebScratchRoot;

// Relative on purpose: joining an absolute path to root() with "/" would drop the root and lead
// out of the scratch tree.
constexpr std::string_view kInstallRoot = "Applications/Corvane.app/Contents/CorvaneRoot";

// Gives an empty text if the value cannot be written as a property list.
std::string plistText(const Value& value) {
    const auto bytes = writePropertyList(value, PropertyListFormat::Xml);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

Array texts(std::initializer_list<std::string_view> list) {
    Array out;
    for (const auto text : list) out.emplace_back(std::string(text));
    return out;
}

/// Whether this process has any child left, running or not yet reaped.
bool hasChildren() {
    int status = 0;
    // With WNOHANG, waitpid gives 0 for a child that still runs and a process ID for one that has
    // ended; just -1 with ECHILD means that there is none. An ended child found here is reaped by
    // the call, so asking twice in a row can give two answers.
    return !(::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
}

/// Waits (at most ten seconds) until `path` exists.
bool appears(const fs::path& path) {
    // Commands are started without waiting for them, so the file they leave may come after the
    // call under test has returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/// A scratch product tree (the sample one) whose service-control tool also notes every call in
/// "calls", and a logger that writes everything while the test runs.
class WebAppControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.layOutProductTree());
        const fs::path tool = root() / kInstallRoot / "usr/sbin/corvanectl";
        // The real tool moves aside and a script takes over its name, so the code under test calls
        // the script by the usual path.
        fs::rename(tool, tool.string() + ".real");
        // "enable service=com.example.job" is noted as "enable com.example.job". The note is made
        // before the check for the "refuse" file, so refused calls are in the log as well. While
        // that file exists the script exits with 1; otherwise it becomes the real tool, with
        // unchanged arguments.
        scratch.writeScript(tool, "echo \"$1 ${2#service=}\" >> '" + calls().string() + "'\n[ -e '" +
                                      (root() / "refuse").string() + "' ] && exit 1\nexec '" + tool.string() +
                                      ".real' \"$@\"");
        // The tests define their own web apps: the sample that the tree ships is set aside.
        fs::remove_all(scratch.configDirectory() / "webapps");
        fs::create_directories(scratch.configDirectory() / "webapps");
        // The logger is shared by the whole process, so its level is remembered here and put back
        // in TearDown. The debug level is needed because some tests look for INFO and DEBUG lines.
        savedLevel_ = WebConfigLogger::defaultLogger().level();
        WebConfigLogger::defaultLogger().setLevel(WebConfigLogger::kDebug);
    }
    void TearDown() override { WebConfigLogger::defaultLogger().setLevel(savedLevel_); }

    const fs::path& root() const { return scratch.root(); }
    fs::path calls() const { return root() / "calls"; }
    // Deletes the log after reading it, so the next use returns just the calls made since then.
    std::string takeCalls() const {
        std::string text = WebScratchRoot::read(calls());
        fs::remove(calls());
        return text;
    }

    // The extension in `file` matters, since it decides whether the controller takes the file for
    // a definition.
    void define(std::string_view file, Dictionary settings) const {
        scratch.write(scratch.configDirectory() / "webapps" / file, plistText(Value(std::move(settings))));
    }
    /// A job file for `label` in the product's LaunchDaemons folder, loaded or not.
    void job(std::string_view label, bool loaded) const {
        scratch.write(root() / kInstallRoot / "System/Library/LaunchDaemons" / (std::string(label) + ".plist"), "{}");
        // An empty file named after the label marks a job as loaded; loaded() looks in the same
        // place after the tool has run.
        if (loaded) scratch.write(root() / "var/run/launchd" / label, "");
    }
    bool loaded(std::string_view label) const { return fs::exists(root() / "var/run/launchd" / label); }
    /// A command that leaves a file of its own name in "ran" when it runs.
    std::string command(std::string_view name) const {
        const auto ran = root() / "ran";
        // Created here because `touch` makes files but not the folder they go into.
        fs::create_directories(ran);
        return scratch.writeScript(root() / "commands" / name, "touch '" + (ran / name).string() + "'").string();
    }
    /// The engine properties, dated `seconds` after the epoch so that each version is read.
    void properties(Dictionary webConfig, Dictionary extra, long seconds) const {
        // Replaces any "WebConfig" entry in `extra`, so settings for that key belong in the first
        // argument.
        extra["WebConfig"] = std::move(webConfig);
        const auto path = scratch.write(ConfiggerPlist::plistPath(), plistText(Value(std::move(extra))));
        // Access and modification time are set alike. Versions written within one test need
        // different values of `seconds`, such as 3000 and 3001 further down.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    /// The engine metadata file with `sites`, read.
    std::shared_ptr<ConfigMetaData> metaData(Array sites, Array global = {}, Array services = {}) const {
        // These three lists become the old state, because they are written and then read back.
        // What a test adds afterwards through addNewSite and the new... lists is the new state
        // that reload() compares with it.
        Dictionary file{{"Sites", std::move(sites)},
                        {"GlobalWebAppNames", std::move(global)},
                        {"ServiceWebAppNames", std::move(services)}};
        auto data = std::make_shared<ConfigMetaData>();
        scratch.write(data->filePath(), plistText(Value(std::move(file))));
        data->read();
        return data;
    }

    WebScratchRoot scratch;

private:
    std::int64_t savedLevel_ = WebConfigLogger::kError;
};

// The entries of webApps are whole dictionaries with launch keys and commands, not just names, so
// a site can carry settings that the definition of the same name lacks.
Dictionary site(std::string_view id, Array webApps) {
    return {{"_id_", std::string(id)}, {"webApps", std::move(webApps)}};
}

// Three of the five files count: the extension is matched in any case, the broken list is skipped
// with a warning, and the .txt file is not looked at. c.plist repeats the name of a.plist; it
// stays in the list, but the look-up returns the first, as the empty display name shows.
TEST_F(WebAppControllerTest, LoadsEveryDefinitionFileAndFindsTheFirstOfAName) {
    define("a.plist", {{"name", "com.example.a"}, {"launchKeys", texts({"com.example.a.job"})}});
    define("b.PLIST", {{"name", "com.example.b"}});
    define("c.plist", {{"name", "com.example.a"}, {"displayName", "second"}});
    scratch.write(scratch.configDirectory() / "webapps/broken.plist", "not a property list");
    define("notes.txt", {{"name", "com.example.notes"}});
    ConsoleCapture capture;

    const WebAppController controller;
    ASSERT_EQ(controller.definedWebApps().size(), 3U);
    EXPECT_EQ(controller.webAppWithName("com.example.a")->launchKeys, std::vector<std::string>{"com.example.a.job"});
    EXPECT_EQ(controller.webAppWithName("com.example.a")->displayName, "");
    EXPECT_NE(controller.webAppWithName("com.example.b"), nullptr);
    EXPECT_EQ(controller.webAppWithName("com.example.notes"), nullptr);
    EXPECT_EQ(controller.webAppWithName(""), nullptr);
    EXPECT_TRUE(capture.contains("CVWebConfig:WARNING: WebApp plist " +
                                 (scratch.configDirectory() / "webapps/broken.plist").string() +
                                 " is invalid; skipping"));

    fs::remove_all(scratch.configDirectory() / "webapps");
    // A missing folder gives an empty list and a logged error. The message shows the product's own
    // path, without the scratch root in front.
    EXPECT_TRUE(WebAppController().definedWebApps().empty());
    EXPECT_TRUE(capture.contains(
        "CVWebConfig:ERROR: From contentsOfDirectoryAtPath for path:(/Library/Corvane/Web/Config/apache2/webapps/)."));
}

// Passing true makes a new shared controller; passing false or nothing returns the present one.
TEST_F(WebAppControllerTest, DefaultControllerIsReplacedOnlyWhenAskedTo) {
    const auto first = WebAppController::defaultController(true);
    EXPECT_EQ(WebAppController::defaultController(), first);
    const auto second = WebAppController::defaultController(true);
    EXPECT_NE(second, first);
    EXPECT_EQ(WebAppController::defaultController(false), second);
}

// a needs b, b needs c and c needs a again, while d enters the cycle from outside. The walk has to
// stop at names it has already seen, or it would not end.
TEST_F(WebAppControllerTest, RequirementsEndOnACycleAndMarkWhoRequiresWhom) {
    define("a.plist", {{"name", "a"}, {"requiredWebAppNames", texts({"b"})}});
    define("b.plist", {{"name", "b"}, {"requiredWebAppNames", texts({"c", "undefined"})}});
    define("c.plist", {{"name", "c"}, {"requiredWebAppNames", texts({"a"})}});
    define("d.plist", {{"name", "d"}, {"requiredWebAppNames", texts({"a"})}});
    WebAppController controller;

    EXPECT_EQ(controller.allRequiredWebAppNames("d"), (std::set<std::string>{"a", "b", "c", "undefined"}));
    // "a" is in its own result because c, at the end of the chain, requires it. "undefined" is
    // reported although no definition has that name; asked for itself, it requires nothing.
    EXPECT_EQ(controller.allRequiredWebAppNames("a"), (std::set<std::string>{"a", "b", "c", "undefined"}));
    EXPECT_TRUE(controller.allRequiredWebAppNames("undefined").empty());

    // "a" is enabled on a site (its own name); "b" and "d" are in use because something needs them.
    const auto a = controller.webAppWithName("a");
    a->requiredByWebAppNames = {"a"};
    for (const auto* name : {"a", "b", "d"}) controller.webApps().addUnique(controller.webAppWithName(name));
    controller.markRequiredBy();
    // b counts as requiring a through c. c itself is missing from the list, although it names a
    // directly, because it is not among the web apps in use.
    EXPECT_EQ(a->requiredByWebAppNames, (std::vector<std::string>{"a", "b", "d"}));
    // d gets to b by way of a. b would come back to itself through the cycle, but it is not listed
    // as its own requirer.
    EXPECT_EQ(controller.webAppWithName("b")->requiredByWebAppNames, (std::vector<std::string>{"a", "d"}));
    EXPECT_TRUE(controller.webAppWithName("d")->requiredByWebAppNames.empty());
    EXPECT_EQ(controller.allWebAppNames(), (std::vector<std::string>{"a", "b", "d"}));

    // Being required means having an entry in requiredByWebAppNames. d is in use but nothing names
    // it, c is not in use, and a null pointer is answered with false.
    EXPECT_TRUE(controller.isRequired(a.get()));
    EXPECT_FALSE(controller.isRequired(controller.webAppWithName("d").get()));
    EXPECT_FALSE(controller.isRequired(controller.webAppWithName("c").get()));
    EXPECT_FALSE(controller.isRequired(nullptr));
}

// A single required module is not enough, but two are, and so is one include file or one proxy.
// The last case has an include file and still gives false, because its name marks it as a service.
TEST_F(WebAppControllerTest, OnlyWebAppsThatServePagesRequireTheWebServer) {
    const Dictionary proxy{{"/p", Dictionary{{"path", "/p"}, {"urls", texts({"http://127.0.0.1:1/p"})}}}};
    const struct {
        const char* name;
        Dictionary settings;
        bool required;
    } cases[] = {
        {"one module", {{"requiredModuleNames", texts({"mod_a"})}}, false},
        {"two modules", {{"requiredModuleNames", texts({"mod_a", "mod_b"})}}, true},
        {"an include file", {{"includeFiles", texts({"/x.conf"})}}, true},
        {"a proxy", {{"proxies", proxy}}, true},
        {"com.tarvik.webapp.service", {{"includeFiles", texts({"/x.conf"})}}, false},
    };
    // A new controller for each case, since a web app left over from the case before would affect
    // the answer.
    for (const auto& c : cases) {
        WebAppController controller;
        auto webApp = std::make_shared<WebApp>();
        webApp->name = c.name;
        webApp->setSettings(&c.settings);
        controller.webApps().addUnique(webApp);
        EXPECT_EQ(controller.webServerIsRequired(), c.required) << c.name;
    }

    WebAppController controller;
    EXPECT_FALSE(controller.webServerIsRequired());
    for (const auto* name : {"x", "y"}) {
        auto webApp = std::make_shared<WebApp>();
        webApp->name = name;
        // Both web apps name mod_shared, which must be listed once, at its first place, followed
        // by the module of x and that of y.
        webApp->requiredModuleNames = {"mod_shared", std::string("mod_") + name};
        controller.webApps().addUnique(webApp);
    }
    EXPECT_EQ(controller.requiredModuleNames(), (std::vector<std::string>{"mod_shared", "mod_x", "mod_y"}));
}

TEST_F(WebAppControllerTest, APreflightRunsOncePerControllerAndDecidesUsability) {
    // Both scripts append one line for each run whatever their result, so the lines in this file
    // count the preflights that really ran.
    const auto counter = root() / "preflights";
    const auto failing = scratch.writeScript("preflight-fails", "echo run >> '" + counter.string() + "'\nexit 1");
    const auto passing = scratch.writeScript("preflight-passes", "echo run >> '" + counter.string() + "'");
    const auto notExecutable = scratch.write("preflight-plain", "#!/bin/sh\necho run >> '" + counter.string() + "'\n");
    auto usable = [](WebAppController& controller, const fs::path& preflight) {
        // The WebApp is new for each question, so a remembered result cannot be stored in it and
        // has to be held by the controller.
        WebApp webApp;
        webApp.name = "com.example.app";
        webApp.preflightCommand = preflight.string();
        return controller.isUsable(&webApp);
    };
    // A controller made for a single question has no remembered results, so it has to run the
    // command again.
    auto usableAfresh = [&](const fs::path& preflight) {
        WebAppController fresh;
        return usable(fresh, preflight);
    };
    ConsoleCapture capture;

    WebAppController controller;
    // No web app and no command both count as usable. A file without execute permission, a missing
    // path and a folder count as not usable, and the missing counter file shows that none of these
    // answers ran anything.
    EXPECT_TRUE(controller.isUsable(nullptr));
    EXPECT_TRUE(usable(controller, ""));
    EXPECT_FALSE(usable(controller, notExecutable.string()));
    EXPECT_FALSE(usable(controller, (root() / "missing").string()));
    EXPECT_FALSE(usable(controller, root().string()));
    EXPECT_FALSE(fs::exists(counter));

    EXPECT_FALSE(usable(controller, failing.string()));
    // The second question about the failing command is answered from the remembered result, so
    // with the passing one there are two runs and not three.
    EXPECT_FALSE(usable(controller, failing.string()));
    EXPECT_TRUE(usable(controller, passing.string()));
    EXPECT_EQ(WebScratchRoot::read(counter), "run\nrun\n");
    EXPECT_TRUE(capture.contains("CVWebConfig:WARNING: Preflight command " + failing.string() +
                                 " returned status 1 for webApp com.example.app"));
    EXPECT_TRUE(capture.contains("CVWebConfig:INFO: NOT RUNNING preflight command (using cached result) " +
                                 failing.string() + " for webApp com.example.app"));
    EXPECT_TRUE(capture.contains("CVWebConfig:ERROR: webApp is NOT usable. Preflight command " + failing.string() +
                                 " returned result 1 for webApp com.example.app"));

    EXPECT_FALSE(usableAfresh(failing));
    EXPECT_EQ(WebScratchRoot::read(counter), "run\nrun\nrun\n");

    // With preflights switched off, even the failing command leaves the web app usable and the
    // count stays at three. A fresh controller is used so that a remembered failure cannot decide
    // the answer.
    properties({{"WebAppPreflightsEnabled", false}}, {}, 1000);
    EXPECT_TRUE(usableAfresh(failing));
    EXPECT_TRUE(capture.contains("CVWebConfig:DEBUG: CVWebConfig WebAppPreflightsEnabled = NO for com.example.app"));
    EXPECT_EQ(WebScratchRoot::read(counter), "run\nrun\nrun\n");
}

TEST_F(WebAppControllerTest, SwitchesJobsThroughTheServiceControlToolOnlyWhenTheirFilesExist) {
    ConsoleCapture capture;
    const std::string missing =
        (root() / kInstallRoot / "System/Library/LaunchDaemons/com.example.none.plist").string();
    // Without a job file the tool is not called. The load and the unload log one line each, and
    // the empty key logs none, which makes two lines in all.
    WebAppController::loadLaunchKey("com.example.none");
    WebAppController::unloadLaunchKey("com.example.none");
    WebAppController::loadLaunchKey("");
    EXPECT_FALSE(fs::exists(calls()));
    EXPECT_EQ(capture.lines().size(), 2U);
    EXPECT_TRUE(
        capture.contains("CVWebConfig:INFO: webApp launchd plist does not exist: " + missing + ", won't try to load"));

    job("com.example.job", false);
    const std::string jobFile = WebAppController::launchJobPath("com.example.job").string();
    EXPECT_FALSE(WebAppController::launchKeyIsLoaded("com.example.job"));
    WebAppController::loadLaunchKey("com.example.job");
    EXPECT_TRUE(WebAppController::launchKeyIsLoaded("com.example.job"));
    WebAppController::unloadLaunchKey("com.example.job");
    EXPECT_FALSE(WebAppController::launchKeyIsLoaded("com.example.job"));
    // Asking whether a job is loaded leaves no line, so that answer does not come through the
    // noted tool.
    EXPECT_EQ(takeCalls(), "enable com.example.job\ndisable com.example.job\n");
    EXPECT_TRUE(capture.contains("CVWebConfig:INFO: Loaded: " + jobFile + " for webApp"));
    EXPECT_TRUE(capture.contains("CVWebConfig:INFO: Unloaded: " + jobFile + " for webApp"));

    // A refused switch-on is tried once more a second later; a refused switch-off is not.
    scratch.write("refuse", "");
    // The pause before the second attempt is measured on this clock. Loading therefore runs in
    // another thread while this one moves the clock by 250 ms at a time, and four steps cover the
    // second that is needed.
    auto clock = std::make_shared<ManualClock>();
    ScopedClock scoped(clock);
    const auto start = clock->now();
    auto loading = std::async(std::launch::async, [] { WebAppController::loadLaunchKey("com.example.job"); });
    while (loading.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        clock->advance(std::chrono::milliseconds(250));
    EXPECT_GE(clock->now() - start, std::chrono::seconds(1));
    WebAppController::unloadLaunchKey("com.example.job");
    // The wrapper notes a call before it refuses it, so both attempts to switch on and the single
    // one to switch off can be counted.
    EXPECT_EQ(takeCalls(), "enable com.example.job\nenable com.example.job\ndisable com.example.job\n");
    EXPECT_TRUE(capture.contains("CVWebConfig:WARNING: Failed on first attempt to load " + jobFile + " "));
    EXPECT_TRUE(capture.contains("CVWebConfig:ERROR: Failed on second attempt to load " + jobFile));
    EXPECT_TRUE(capture.contains("CVWebConfig:ERROR: Failed to unload " + jobFile));
}

TEST_F(WebAppControllerTest, ReloadMovesJobsAndCommandsFromTheOldConfigurationToTheNew) {
    // kept: needed before and after, loaded. gone: needed only before, loaded. stale: needed only
    // before, not loaded. fresh: needed only after, not loaded. The excluded key, needed only
    // before and not loaded, is switched off and never on.
    for (const auto* label : {"com.example.kept", "com.example.gone", "com.tarvik.postgres"})
        job(label, std::string_view(label) != "com.tarvik.postgres");
    for (const auto* label : {"com.example.stale", "com.example.fresh", "com.example.global", "com.example.svcjob"})
        job(label, false);
    job("com.example.global.old", true);
    define("old.plist", {{"name", "com.example.old"}});
    define("new.plist", {{"name", "com.example.new"}});
    // The metadata lists global web apps by name alone, so their launch keys have to come from
    // these definitions. Site web apps bring theirs along in their own dictionaries.
    define("global.plist", {{"name", "com.example.global"}, {"launchKeys", texts({"com.example.global"})}});
    define("oldglobal.plist", {{"name", "com.example.oldglobal"}, {"launchKeys", texts({"com.example.global.old"})}});
    define("svc.plist", {{"name", "com.tarvik.webapp.svc"}});
    // The service's definition has no launch keys, so the label com.example.svcjob can be found
    // only through this mapping.
    properties({}, {{"ServiceConfig", Dictionary{{"com.tarvik.webapp.svc", "com.example.svcjob"}}}}, 2000);

    const std::string sharedStop = command("shared-stop");
    const std::string oldStop = command("old-stop");
    const std::string newStart = command("new-start");
    const Dictionary oldObject{
        {"name", "com.example.old"},
        {"launchKeys", texts({"com.example.kept", "com.example.gone", "com.example.stale", "com.tarvik.postgres"})},
        {"stopCommand", oldStop}};
    // The old site holds com.example.new with the same stop command as the new one. A command that
    // is still part of the new state must not run, so "shared-stop" must leave no file.
    const Dictionary sharedObject{{"name", "com.example.new"}, {"stopCommand", sharedStop}};
    const Dictionary newObject{{"name", "com.example.new"},
                               {"launchKeys", texts({"com.example.kept", "com.example.fresh"})},
                               {"startCommand", newStart},
                               {"stopCommand", sharedStop}};
    auto data = metaData({site("a", {oldObject, sharedObject})}, texts({"com.example.oldglobal"}));
    // Reuses the id "a", so the old and the new state each hold a site of that id, with different
    // web apps.
    data->addNewSite(site("a", {newObject}));
    data->newGlobalWebAppNames() = {"com.example.global"};
    data->newServiceWebAppNames() = {"com.tarvik.webapp.svc"};
    data->write();

    WebAppController controller;
    const auto enabled = controller.webAppWithName("com.example.new");
    // Marks the web app as enabled, with its own name as the requirer. Without this its start
    // command would not be due.
    enabled->requiredByWebAppNames = {"com.example.new"};
    controller.webApps().addUnique(enabled);
    controller.reload(*data);

    // The line break in front gives the first entry the same shape as the others, so that count()
    // can look for whole lines.
    const std::string log = "\n" + takeCalls();
    auto count = [&](const std::string& call) {
        // Breaks on both sides keep a label from matching a longer one, such as com.example.global
        // inside com.example.global.old.
        const std::string line = "\n" + call + "\n";
        std::size_t n = 0;
        // The break that closes one line also opens the next. Going on from at + 1 leaves it in
        // reach, so two equal lines in a row are both counted.
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    // Needed before and after and already loaded, so the job must not be touched at all; even a
    // quick off and on would interrupt it.
    EXPECT_EQ(count("enable com.example.kept") + count("disable com.example.kept"), 0U) << log;
    EXPECT_EQ(count("disable com.example.gone"), 1U) << log;
    // The job that was not loaded gets one call to switch it on and none to switch it off, and it
    // is among the loaded ones at the end.
    EXPECT_EQ(count("enable com.example.stale"), 1U) << log;
    EXPECT_EQ(count("disable com.example.stale"), 0U) << log;
    // Jobs that just the new state needs are switched on twice within one reload: this one from a
    // site, the next from a global web app, and the last through the service mapping. The numbers
    // are exact, so a change in the number of passes shows up here.
    EXPECT_EQ(count("enable com.example.fresh"), 2U) << log;
    EXPECT_EQ(count("enable com.example.global"), 2U) << log;
    EXPECT_EQ(count("disable com.example.global.old"), 1U) << log;
    EXPECT_EQ(count("enable com.example.svcjob"), 2U) << log;
    EXPECT_EQ(count("enable com.tarvik.postgres"), 0U) << log;
    // Gets a call to switch it off although it was not loaded.
    EXPECT_EQ(count("disable com.tarvik.postgres"), 1U) << log;
    EXPECT_TRUE(loaded("com.example.kept") && loaded("com.example.stale") && loaded("com.example.fresh"));
    EXPECT_FALSE(loaded("com.example.gone"));

    EXPECT_TRUE(appears(root() / "ran/old-stop"));
    EXPECT_TRUE(appears(root() / "ran/new-start"));
    // Looked for after the two expected files have appeared, which gives a wrongly started command
    // some time to show itself.
    EXPECT_FALSE(fs::exists(root() / "ran/shared-stop"));
    EXPECT_FALSE(hasChildren());

    // The start command runs on every reload.
    fs::remove(root() / "ran/new-start");
    controller.reload(*data);
    EXPECT_TRUE(appears(root() / "ran/new-start"));
    EXPECT_FALSE(hasChildren());
}

// The same web app goes through two reloads with a preflight that fails both times. The property
// alone decides whether its job and its start command are held back.
TEST_F(WebAppControllerTest, AFailedPreflightKeepsAWebAppsJobsAndCommandsOffUnlessItMustNotBlock) {
    job("com.example.blocked", false);
    const auto preflight = scratch.writeScript("preflight", "exit 1");
    const std::string start = command("blocked-start");
    define("blocked.plist", {{"name", "com.example.blocked"}, {"preflightCommand", preflight.string()}});
    const Dictionary object{
        {"name", "com.example.blocked"}, {"launchKeys", texts({"com.example.blocked"})}, {"startCommand", start}};
    // Shares the start command but is not marked as in use. If its command were started all the
    // same, the file would appear in the blocking pass too.
    const Dictionary unrequired{{"name", "com.example.unrequired"}, {"startCommand", start}};

    // The blocking pass has to come first: the other one loads the job and leaves the file in
    // "ran", which nothing here removes.
    for (const bool blocks : {true, false}) {
        // The two dates differ so that the second version of the properties is read and not taken
        // for the first.
        properties({{"WebAppPreflightFailureBlocksExecutables", blocks}}, {}, blocks ? 3000 : 3001);
        auto data = metaData({});
        data->addNewSite(site("a", {object, unrequired}));
        WebAppController controller;
        const auto webApp = controller.webAppWithName("com.example.blocked");
        // Enabled just as in the reload test, so that the preflight is the one thing that can hold
        // the web app back.
        webApp->requiredByWebAppNames = {webApp->name};
        controller.webApps().addUnique(webApp);
        controller.reload(*data);  // before the write, as the web-app switches do
        EXPECT_EQ(loaded("com.example.blocked"), !blocks);
        if (blocks) {
            EXPECT_FALSE(fs::exists(root() / "ran/blocked-start"));
        } else {
            EXPECT_TRUE(appears(root() / "ran/blocked-start"));
        }
        EXPECT_FALSE(hasChildren());
    }
}

TEST_F(WebAppControllerTest, UnloadAllSwitchesOffEveryOldJobAndRunsEveryOldStopCommand) {
    for (const auto* label : {"com.example.site", "com.example.global", "com.example.service", "com.tarvik.kolvad"})
        job(label, true);
    // These two are in the metadata by name alone, so their jobs can be found just through the
    // definitions written here.
    define("global.plist", {{"name", "com.example.global"}, {"launchKeys", texts({"com.example.global"})}});
    define("svc.plist", {{"name", "com.tarvik.webapp.svc"}, {"launchKeys", texts({"com.example.service"})}});
    const std::string stop = command("stop");
    // The empty launch key and the name "undefined" lead to no job. They sit among the good
    // entries to show that the others are still switched off.
    auto data = metaData({site("a", {Dictionary{{"name", "x"},
                                                {"launchKeys", texts({"com.example.site", "com.tarvik.kolvad", ""})},
                                                {"stopCommand", stop}}})},
                         texts({"com.example.global"}), texts({"com.tarvik.webapp.svc", "undefined"}));
    // No web app is put into use here, so the list of jobs has to come from the old state in the
    // metadata and from the definitions.
    WebAppController().unloadAll(*data);
    for (const auto* label : {"com.example.site", "com.example.global", "com.example.service", "com.tarvik.kolvad"})
        EXPECT_FALSE(loaded(label)) << label;
    EXPECT_EQ(takeCalls().find("enable "), std::string::npos);
    EXPECT_TRUE(appears(root() / "ran/stop"));
    EXPECT_FALSE(hasChildren());
}

TEST(DetachedCommand, StartsAProgramThatOutlivesTheCallWithoutLeavingAChild) {
    WebScratchRoot scratch;
    // A fifo ties the two processes together: the program cannot open it for writing until the
    // test opens it for reading, and the read ends when the program has closed it. No polling is
    // needed to get the whole report.
    const auto fifo = scratch.root() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The program keeps running after the call; it reports its parent and that fd 3 is closed.
    const auto program =
        scratch.writeScript("program", "{ echo \"$PPID\"; [ -e /proc/self/fd/9 ] && echo leaked || echo clean; } > '" +
                                           fifo.string() + "'\nsleep 0.2");
    const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec, on purpose
    ASSERT_GE(leaked, 0);
    // Gives the descriptor a fixed number that the script can look for under /proc/self/fd. A
    // descriptor made by dup2 has no close-on-exec flag, so it would reach the program unless
    // startDetached closes it.
    ASSERT_GE(::dup2(leaked, 9), 0);
    ASSERT_TRUE(startDetached(program.string()));
    // The program cannot have ended yet, as it is still held up by the fifo that is read below. No
    // child at this point therefore means that the program has another parent, not that it is
    // done.
    EXPECT_FALSE(hasChildren());
    const std::string report = WebScratchRoot::read(fifo);
    ::close(9);
    ::close(leaked);
    // The first line of the report is the program's parent, which must not be this process.
    EXPECT_NE(report.substr(0, report.find('\n')), std::to_string(::getpid()));
    EXPECT_NE(report.find("clean"), std::string::npos) << report;

    // The failure must come back as the result of the call, with the system's own message, even
    // though the program was to run in another process.
    const auto missing = startDetached((scratch.root() / "missing").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().localizedDescription().find("No such file"), std::string::npos);
    // This file exists but was written without execute permission, so it must be refused as well.
    EXPECT_FALSE(startDetached(scratch.write("plain", "#!/bin/sh\n").string()));
    // Failed starts must clean up after themselves too; a child left unreaped by either of them
    // would be found here.
    EXPECT_FALSE(hasChildren());
}

}  // namespace
}  // namespace corvane::web
