#include "TaskRunning/SshAskpass.h"
#include "TaskRunning/SshCommand.h"

#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/TaskRunning/CVRemoteFileAdditions.h>
#include <CorvaneFoundation/TaskRunning/CVRemoteTask.h>
#include <CorvaneFoundation/TaskRunning/CVRunRemoteTask.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace corvane {
namespace {

/// What `sh -c` hands a command given `arguments` through the remote command line.
std::string throughShell(const std::vector<std::string>& arguments) {
    auto run = CVRunTask("/bin/sh", {"-c", remoteCommandLine("printf '[%s]'", arguments)});
    EXPECT_EQ(run.status, 0);
    return run.standardOutput.value_or("");
}

TEST(SshCommand, EveryArgumentReachesTheCommandAsGiven) {
    const std::vector<std::string> tricky = {"two words", "it's",       "\"quoted\"", "back\\\nslash-newline",
                                             "{a,b}",     "-n",         "",           "$HOME `id` $(id)",
                                             "*",         "~",          "a;b|c&d",    "tab\there",
                                             "new\nline", "!#%=?[]<>()"};
    std::string expected;
    for (const auto& argument : tricky) expected += "[" + argument + "]";
    EXPECT_EQ(throughShell(tricky), expected);
}

TEST(SshCommand, TheCommandIsShellTextAndStandsAloneWithoutArguments) {
    EXPECT_EQ(remoteCommandLine("ls -l /tmp", {}), "ls -l /tmp");
    EXPECT_EQ(remoteCommandLine("echo", {"it's"}), "echo 'it'\\''s'");
}

TEST(SshCommand, NoUserNameOrServerIsReadAsAnOptionOrAnotherDestination) {
    auto good = sshArguments("192.0.2.1", "admin", "id");
    ASSERT_TRUE(good.has_value());
    const std::vector<std::string> tail(good->end() - 5, good->end());
    EXPECT_EQ(tail, (std::vector<std::string>{"-l", "admin", "--", "192.0.2.1", "id"}));

    const std::pair<const char*, const char*> refused[] = {{"-oProxyCommand=x", "admin"},
                                                           {"host", "-oProxyCommand=x"},
                                                           {"evil@host", "admin"},
                                                           {"host", "a@b"},
                                                           {"", "admin"},
                                                           {"host", ""},
                                                           {"ho st", "admin"},
                                                           {"host\n", "admin"},
                                                           {"ssh://host", "admin"}};
    for (const auto& [server, user] : refused)
        EXPECT_FALSE(sshArguments(server, user, "id").has_value()) << server << " " << user;

    EXPECT_EQ(scpRemoteOperand("::1", "admin", "/a b").value(), "admin@[::1]:/a b");
    EXPECT_EQ(scpLocalOperand("/x:y").value(), "/x:y");
    const auto relative = scpLocalOperand("-r:host").value();
    EXPECT_EQ(relative.front(), '/');
    EXPECT_FALSE(scpRemoteOperand("host", "admin:x", "/p").has_value());
}

TEST(SshCommand, StandardErrorIsTrimmedAndNothingBecomesNull) {
    EXPECT_EQ(trimmedStandardError(std::string(" \n\t oops \r\n")), "oops");
    EXPECT_EQ(trimmedStandardError(std::string(" \n\t ")), std::nullopt);
    EXPECT_EQ(trimmedStandardError(std::nullopt), std::nullopt);
}

std::string helperPath() {
    return Bundle::library().pathForResource("sshhelper", "").value_or("").string();
}

TEST(SshAskpass, HandsTheWholePasswordToOnePromptThenRemovesTheFifo) {
    const std::string password = std::string(1000, 'x') + " 'q' \"d\" \\ ü";
    std::map<std::string, std::string> environment{{"KEPT", "1"}};
    auto askpass = SshAskpass::configure(environment, password);
    ASSERT_TRUE(askpass.has_value()) << askpass.error().description();
    const auto fifo = (*askpass)->fifoPath();

    struct stat folder {
    }, pipe{};
    ASSERT_EQ(stat(fifo.parent_path().c_str(), &folder), 0);
    ASSERT_EQ(stat(fifo.c_str(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
    EXPECT_EQ(pipe.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(environment["SSH_ASKPASS"], helperPath());
    EXPECT_EQ(environment["DISPLAY"], "0.0");
    EXPECT_EQ(environment["XYZZY"], fifo.string());
    EXPECT_EQ(environment["KEPT"], "1");

    auto first = CVRunTask(environment["SSH_ASKPASS"], {"Password:"}, {.environment = environment});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.standardOutput, password + "\n");
    EXPECT_TRUE((*askpass)->handedOver());
    // A second prompt finds no FIFO and fails at once rather than wait.
    auto second = CVRunTask(environment["SSH_ASKPASS"], {"Password:"}, {.environment = environment});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.standardOutput, "");

    askpass->reset();
    EXPECT_FALSE(std::filesystem::exists(fifo.parent_path()));
}

TEST(SshAskpass, TheWriterEndsAndTheFolderGoesWhenNoOneAsked) {
    std::map<std::string, std::string> environment;
    auto askpass = SshAskpass::configure(environment, "secret");
    ASSERT_TRUE(askpass.has_value());
    const auto folder = (*askpass)->fifoPath().parent_path();
    askpass->reset();  // returns only once the writer, blocked in open, has ended
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(SshAskpass, RefusesAPasswordThatSshWouldCut) {
    for (const std::string& password : {std::string(1024, 'x'), std::string("line\nbreak"), std::string("a\0b", 3)}) {
        std::map<std::string, std::string> environment;
        auto askpass = SshAskpass::configure(environment, password);
        ASSERT_FALSE(askpass.has_value());
        EXPECT_EQ(askpass.error().code(), -53);
        EXPECT_TRUE(environment.empty());
    }
    std::map<std::string, std::string> environment;
    EXPECT_TRUE(SshAskpass::configure(environment, std::string(1023, 'x')).has_value());
}

/// Makes the FIFO impossible for as long as it lives, by naming a temporary folder that is not there.
struct NoTemporaryFolder {
    NoTemporaryFolder() { setenv("TMPDIR", "/nonexistent/corvane", 1); }
    ~NoTemporaryFolder() { unsetenv("TMPDIR"); }
};

TEST(SshAskpass, AFailedSetUpRunsNothing) {
    NoTemporaryFolder noFolder;
    std::map<std::string, std::string> environment;
    auto askpass = SshAskpass::configure(environment, "secret");
    ASSERT_FALSE(askpass.has_value());
    EXPECT_EQ(askpass.error().domain(), kMachErrorDomain);
    EXPECT_EQ(askpass.error().code(), -51);
    EXPECT_NE(askpass.error().localizedDescription().find("retval=(-1) errno=(2)"), std::string::npos);

    ConsoleCapture console;
    EXPECT_EQ(CVRunRemoteTask("127.0.0.1", "user", "secret", "true", {}).status, -1);
    EXPECT_TRUE(console.contains("Failed to create named pipe for SSH operation"));
    const auto existence = fileExistsOnServer("127.0.0.1", "/etc/passwd", "user", "secret");
    EXPECT_FALSE(existence.exists);

    auto task = CVRemoteTask::make();
    task->setServer("127.0.0.1");
    task->setUserName("user");
    task->setPassword("secret");
    task->setLaunchPath("/bin/true");
    auto launched = task->launch();
    ASSERT_FALSE(launched.has_value());
    EXPECT_EQ(launched.error().code(), -51);
    EXPECT_FALSE(task->isRunning());
    EXPECT_EQ(task->launchPath(), "/bin/true");
    task->waitUntilExit();  // returns at once: nothing was started
    EXPECT_EQ(task->terminationStatus(), -1);
}

TEST(CVRunRemoteTask, AMissingUserNameOrPasswordRunsNothing) {
    ConsoleCapture console;
    EXPECT_EQ(CVRunRemoteTask("127.0.0.1", std::nullopt, "secret", "true", {}).status, -500);
    EXPECT_TRUE(console.contains("CVRunRemoteTask: User name is nil"));
    EXPECT_EQ(CVRunRemoteTask("127.0.0.1", "user", std::nullopt, "true", {}).status, -500);
    EXPECT_TRUE(console.contains("CVRunRemoteTask: Password is nil"));
}

TEST(CVRemoteTask, LaunchingWithoutALogInIsAProgrammingError) {
    const std::pair<int, const char*> cases[] = {{0, "CVRemoteTask: Server address is nil"},
                                                 {1, "CVRemoteTask: User name is nil"},
                                                 {2, "CVRemoteTask: Password is nil"}};
    for (const auto& [missing, reason] : cases) {
        auto task = CVRemoteTask::make();
        if (missing != 0) task->setServer("127.0.0.1");
        if (missing != 1) task->setUserName("user");
        if (missing != 2) task->setPassword("secret");
        try {
            (void)task->launch();
            ADD_FAILURE() << "no exception for " << reason;
        } catch (const Exception& exception) {
            EXPECT_EQ(exception.name(), kInternalInconsistencyException);
            EXPECT_EQ(exception.reason(), reason);
        }
    }
}

TEST(CVRemoteFileAdditions, CopiesLocallyWhenNeitherEndIsRemote) {
    const auto folder = std::filesystem::temp_directory_path() / temporaryPathWithTemplate("corvane-copy.XXXXXX");
    const std::string name = folder.filename().string();
    ASSERT_EQ(name.rfind("corvane-copy.", 0), 0u);
    EXPECT_NE(name.substr(name.size() - 6), "XXXXXX");  // random letters may include an X, but not all six
    std::filesystem::create_directories(folder / "source" / "inner");
    std::ofstream(folder / "source" / "inner" / "file") << "contents";
    const CVRemoteLocation source{.server = std::nullopt, .path = (folder / "source").string()};
    const CVRemoteLocation destination{.server = std::nullopt, .path = (folder / "copy").string()};
    ASSERT_TRUE(copyItemFromServer(source, destination).has_value());
    std::ifstream copied(folder / "copy" / "inner" / "file");
    std::string text;
    copied >> text;
    EXPECT_EQ(text, "contents");
    EXPECT_FALSE(copyItemFromServer(source, destination).has_value());  // never replaces
    std::filesystem::remove_all(folder);
}

TEST(CVRemoteFileAdditions, RemoteCopiesNeedTheRemoteLogInAndOneRemoteEnd) {
    const CVRemoteLocation local{.server = std::nullopt, .path = "/tmp/x"};
    const CVRemoteLocation noUser{.server = "127.0.0.1", .path = "/x", .userName = std::nullopt, .password = "p"};
    const CVRemoteLocation noPassword{.server = "127.0.0.1", .path = "/x", .userName = "u", .password = std::nullopt};
    EXPECT_EQ(copyItemFromServer(noUser, local).error().code(), -40);
    EXPECT_EQ(copyItemFromServer(noPassword, local).error().code(), -41);
    EXPECT_EQ(copyItemFromServer(local, noUser).error().code(), -42);
    EXPECT_EQ(copyItemFromServer(local, noPassword).error().code(), -43);
    EXPECT_EQ(copyItemFromServer(noUser, local).error().localizedDescription(),
              "User name for source server cannot be nil in remote copy");
    const CVRemoteLocation remote{.server = "127.0.0.1", .path = "/x", .userName = "u", .password = "p"};
    EXPECT_THROW((void)copyItemFromServer(remote, remote), Exception);
}

}  // namespace
}  // namespace corvane
