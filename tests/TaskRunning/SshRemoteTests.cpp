/*
 * Exercises remote commands, file checks, copies and the asynchronous task against a real sshd.
 * Each test body runs in the inner process that withSshPeer starts, where client and server see
 * the same files, so what happened remotely is checked by reading the disk directly. A status of
 * 255 is the one ssh itself returns when it cannot connect or log in; other values come from the
 * remote command.
 */
#include "SshPeer.h"

#include <CorvaneFoundation/Platform/NotificationCenter.h>
#include <CorvaneFoundation/TaskRunning/CVRemoteFileAdditions.h>
#include <CorvaneFoundation/TaskRunning/CVRemoteTask.h>
#include <CorvaneFoundation/TaskRunning/CVRunRemoteTask.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace corvane {
namespace {

using testing::SshPeer;
using testing::withSshPeer;

// A file that cannot be opened gives an empty string, so a match with non-empty text also proves
// that the file exists.
std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// No folder of the askpass hand-over is left behind.
void expectNoAskpassFolders() {
    // The temporary folder is the one that withSshPeer set through TMPDIR, so other processes do
    // not disturb the check. rfind from position 0 is a prefix test: "corvane-ssh.ab" gives 0,
    // while "corvane-sshd.ab" gives npos.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        EXPECT_EQ(entry.path().filename().string().rfind("corvane-ssh.", 0), std::string::npos) << entry.path();
}

TEST(SshRemote, RunsCommandsWithArgumentsExactlyAsGivenAndStandardInput) {
    withSshPeer([](const SshPeer& peer) {
        // Each entry is something a shell would split, expand, drop or take as an option if it
        // arrived unquoted.
        const std::vector<std::string> arguments = {"two words", "it's",  "\"q\"", "back\\\nslash", "{a,b}", "-n",
                                                    "",          "$HOME", "*",     "new\nline"};
        // The command is shell text and goes as it is, while the arguments are quoted. printf
        // repeats its format for every argument, so "two words" and "it's" come back as "[two
        // words][it's]", which shows where each one begins and ends.
        auto run = CVRunRemoteTask(peer.server, peer.userName, peer.password, "printf '[%s]'", arguments);
        std::string expected;
        for (const auto& argument : arguments) expected += "[" + argument + "]";
        EXPECT_EQ(run.status, 0) << run.standardError.value_or("");
        EXPECT_EQ(run.standardOutput, expected);

        auto input = CVRunRemoteTask(peer.server, peer.userName, peer.password, "tr a-z A-Z; echo ' oops ' >&2; exit 3",
                                     {}, {.standardInput = "hello\nthere\n"});
        EXPECT_EQ(input.status, 3);
        EXPECT_EQ(input.standardOutput, "HELLO\nTHERE\n");
        // The command wrote " oops " and a newline: standard error comes back trimmed, whereas
        // standard output above keeps its final newline.
        EXPECT_EQ(input.standardError, "oops");

        auto quiet = CVRunRemoteTask(peer.server, peer.userName, peer.password, "echo '  ' >&2; id -un", {});
        EXPECT_EQ(quiet.standardOutput, peer.userName + "\n");
        // Standard error of nothing but white space is reported as absent, not as an empty string.
        EXPECT_EQ(quiet.standardError, std::nullopt);
        expectNoAskpassFolders();
    });
}

TEST(SshRemote, APasswordLongerThanFiveHundredElevenBytesIsNotCut) {
    withSshPeer([](const SshPeer& peer) {
        // The password is 700 times 'p' and then '!', so losing even the last byte makes the
        // log-in fail.
        auto run = CVRunRemoteTask(peer.server, peer.longUserName, peer.longPassword, "id -un", {});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, peer.longUserName + "\n");
        // The same password cut after 511 bytes is refused.
        EXPECT_EQ(CVRunRemoteTask(peer.server, peer.longUserName, peer.longPassword.substr(0, 511), "id", {}).status,
                  255);
    });
}

TEST(SshRemote, AWrongPasswordAndAnUnknownHostKeyAreRefusedPromptly) {
    withSshPeer([](const SshPeer& peer) {
        // Lies in the home of the log-in user, so a command that did run could create it; its
        // absence shows that neither attempt got that far.
        const auto marker = peer.home() / "ran";
        const auto command = "touch " + marker.string();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(CVRunRemoteTask(peer.server, peer.userName, "wrong", command, {}).status, 255);
        // "localhost" reaches the same sshd, but its key is known only under 127.0.0.1.
        EXPECT_EQ(CVRunRemoteTask("localhost", peer.userName, peer.password, command, {}).status, 255);
        // One limit for both attempts together, well below the 120 seconds after which the inner
        // process is ended.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_FALSE(std::filesystem::exists(marker));
        expectNoAskpassFolders();
    });
}

TEST(SshRemote, TestsForRemoteFiles) {
    withSshPeer([](const SshPeer& peer) {
        std::ofstream(peer.home() / "a file") << "x";
        std::filesystem::create_directories(peer.home() / "folder");
        // Only a file counts as existing. A folder and a missing path both answer false, and
        // without an error, since the question itself was answered.
        const std::pair<std::filesystem::path, bool> cases[] = {
            {peer.home() / "a file", true}, {peer.home() / "folder", false}, {peer.home() / "missing", false}};
        for (const auto& [path, exists] : cases) {
            const auto answer = fileExistsOnServer(peer.server, path.string(), peer.userName, peer.password);
            EXPECT_EQ(answer.exists, exists) << path;
            EXPECT_FALSE(answer.error.has_value()) << path;
        }
        // The file is there, so only the failed log-in can make this answer false.
        const auto refused = fileExistsOnServer(peer.server, (peer.home() / "a file").string(), peer.userName, "wrong");
        EXPECT_FALSE(refused.exists);
    });
}

TEST(SshRemote, CopiesInBothDirections) {
    withSshPeer([](const SshPeer& peer) {
        const auto local = peer.scratch / "local";
        std::filesystem::create_directories(local / "tree" / "inner");
        std::ofstream(local / "tree" / "inner" / "f") << "deep";
        // The name starts like an option, has the colon that scp reads as the end of a host name,
        // and contains a space.
        std::ofstream(local / "-odd: name") << "up";

        ASSERT_TRUE(copyItemAtPath((local / "-odd: name").string(), peer.server, (peer.home() / "up copy").string(),
                                   peer.userName, peer.password)
                        .has_value());
        EXPECT_EQ(readText(peer.home() / "up copy"), "up");
        // The target does not exist yet, so the copy must become "tree" itself, with "inner"
        // directly below it and not in a second "tree".
        ASSERT_TRUE(copyItemAtPath((local / "tree").string(), peer.server, (peer.home() / "tree").string(),
                                   peer.userName, peer.password)
                        .has_value());
        EXPECT_EQ(readText(peer.home() / "tree" / "inner" / "f"), "deep");

        std::ofstream(peer.home() / "down $x") << "down";
        ASSERT_TRUE(copyItemFromServer(peer.server, (peer.home() / "down $x").string(), (local / "down").string(),
                                       peer.userName, peer.password)
                        .has_value());
        EXPECT_EQ(readText(local / "down"), "down");

        auto missing = copyItemFromServer(peer.server, (peer.home() / "missing").string(), (local / "m").string(),
                                          peer.userName, peer.password);
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().domain(), "NSMachErrorDomain");
        EXPECT_NE(missing.error().code(), 0);
        // Relies on "up copy" from the first upload: the source exists, so the password is the
        // only cause of failure. The error code is then the exit status of ssh.
        auto wrong = copyItemFromServer(peer.server, (peer.home() / "up copy").string(), (local / "w").string(),
                                        peer.userName, "wrong");
        ASSERT_FALSE(wrong.has_value());
        EXPECT_EQ(wrong.error().code(), 255);
        EXPECT_FALSE(std::filesystem::exists(local / "w"));
        expectNoAskpassFolders();
    });
}

TEST(SshRemote, ARemoteTaskRunsAsynchronouslyAndAnnouncesItsEnd) {
    withSshPeer([](const SshPeer& peer) {
        // Close-on-exec keeps the child from holding stray copies of either end, which would delay
        // the end of file.
        int output[2];
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        auto task = CVRemoteTask::make();
        task->setServer(peer.server);
        task->setUserName(peer.userName);
        task->setPassword(peer.password);
        task->setLaunchPath("printf");
        task->setArguments({"%s|", "a b", "{x,y}"});
        task->setStandardOutput(output[1]);
        std::atomic<int> announced{0};
        auto registration = NotificationCenter::defaultCenter().addObserver(
            std::string(kTaskDidTerminateNotification), task.get(), [&](const Notification&) { ++announced; });

        ASSERT_TRUE(task->launch().has_value());
        // The reading loop below ends only when no writer is left, so this copy of the write end
        // must go first.
        close(output[1]);
        EXPECT_EQ(task->launchPath(), "/usr/bin/ssh");
        // Unlike a command with shell text, the format is an argument here and gets quoted; the
        // plain word printf needs no quotes.
        EXPECT_EQ(task->arguments().back(), "printf '%s|' 'a b' '{x,y}'");
        std::string text;
        char buffer[256];
        // The pipe is drained before waiting: a child blocked on a full pipe would never exit.
        for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        close(output[0]);
        task->waitUntilExit();
        EXPECT_EQ(text, "a b|{x,y}|");
        EXPECT_EQ(task->terminationStatus(), 0);
        EXPECT_EQ(task->password(), std::nullopt);
        EXPECT_THROW((void)task->launch(), std::exception);
        // Read right after the wait with no further delay, so the notification must have been
        // delivered by the time waitUntilExit returns. The refused second launch must not add
        // another.
        EXPECT_EQ(announced.load(), 1);
    });
}

}  // namespace
}  // namespace corvane
