// g++ 12 warns falsely inside <regex> when building with the address sanitizer.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/SystemLogClient.h>

#include "support/SyslogScratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <latch>
#include <thread>

namespace corvane {
namespace {

// Level n has bit n, so a maximum of 5 sets bits 0 to 5, which is 0x3f. A negative maximum gives
// an empty mask, and one above 7 stops at the eight syslog levels, 0xff.
TEST(SystemLogClient, MasksPassEveryLevelUpToTheMaximum) {
    EXPECT_EQ(systemLogMask(-1), 0);
    EXPECT_EQ(systemLogMask(0), 0x01);
    EXPECT_EQ(systemLogMask(5), 0x3f);
    EXPECT_EQ(systemLogMask(7), 0xff);
    EXPECT_EQ(systemLogMask(31), 0xff);
}

TEST(SystemLogClient, RendersFormatsWithEscapedValues) {
    const SystemLogKeys keys = {{"Sender", "tool"}, {"ThreadID", "main"}, {"File", "a\nb.c"}};
    struct Case {
        std::string_view format;
        std::string_view message;
        std::string expected;
    };
    // Each case is rendered at level 3, shown as "Error" by (str) and as "3" by (raw). Control
    // characters and backslashes are escaped in the message and in key values alike. A missing key
    // and $5 render as nothing, while a lone $ and an unclosed $( stay as they are.
    const Case cases[] = {
        {"$(Sender)[$(ThreadID)] <$((Level)(str))> $Message", "hi", "tool[main] <Error> hi"},
        {"$(Message)|$Message", "one\ntwo\tthree\r\\\x1b\x7f",
         R"(one\ntwo\tthree\r\\\x1b\x7f|one\ntwo\tthree\r\\\x1b\x7f)"},
        {"{$(File)}", "", R"({a\nb.c})"},
        {"[$(Missing)] $5 $ $(", "m", "[]  $ $("},
        {"$((Level)(raw))", "", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(renderSystemLogLine(c.format, 3, c.message, keys), c.expected) << c.format;
    // The last argument turns escaping off, so the newline comes through as itself.
    EXPECT_EQ(renderSystemLogLine("$Message", 3, "a\nb", keys, false), "a\nb");
}

TEST(SystemLogClient, RendersBothTimeForms) {
    const std::string bsd = renderSystemLogLine("$((Time)(lcl))", 5, "", {});
    // The day is padded with a space, not a zero, hence the blank in the first class.
    EXPECT_TRUE(std::regex_match(bsd, std::regex(R"([A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d)"))) << bsd;
    const std::string fine = renderSystemLogLine("$((Time)(J.4))", 5, "", {});
    EXPECT_TRUE(std::regex_match(fine, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4})"))) << fine;
}

TEST(SystemLogClient, SpeaksSyslogToTheSocketUnderTheRoot) {
    SyslogScratch daemon;
    auto client = SystemLogClient::open();
    ASSERT_TRUE(client);
    (*client)->send(3, "disk\nfull", {{"Sender", "backupd"}, {"Facility", "local3"}});
    auto datagram = daemon.receive();
    ASSERT_TRUE(datagram);
    // Sender takes the place of the program name, and the newline arrives as a backslash and an n,
    // which keeps the message on one line.
    const std::string tail = " backupd[" + std::to_string(::getpid()) + "]: disk\\nfull";
    EXPECT_TRUE(datagram->starts_with("<155>")) << *datagram;  // local3 (19) * 8 + error (3)
    EXPECT_TRUE(datagram->ends_with(tail)) << *datagram;

    (*client)->send(6, "plain", {});
    datagram = daemon.receive();
    ASSERT_TRUE(datagram);
    EXPECT_TRUE(datagram->starts_with("<14>")) << *datagram;  // user (1) * 8 + info (6)
    // Without a Sender key the tag falls back to the program's short name.
    EXPECT_TRUE(datagram->ends_with(std::string(" ") + program_invocation_short_name + "[" +
                                    std::to_string(::getpid()) + "]: plain"))
        << *datagram;

    (*client)->setFilter(systemLogMask(5));
    (*client)->send(6, "filtered", {});
    // The mask 0x3f has no bit 6, so the info message is dropped.
    EXPECT_TRUE(daemon.empty());
}

TEST(SystemLogClient, KeepsMessagesFromTheDaemonWhenNotForwarding) {
    SyslogScratch daemon;
    auto client = SystemLogClient::open({.forwardToSystemLog = false});
    ASSERT_TRUE(client);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    (*client)->addOutput(pipe[1], {.format = "$((Level)(str)): $Message", .filterMask = systemLogMask(4)});
    (*client)->send(3, "kept", {});
    (*client)->send(6, "dropped", {});
    (*client)->removeOutput(pipe[1]);
    (*client)->send(3, "after removal", {});
    ::close(pipe[1]);
    char buffer[256];
    // The write end is already closed, so if nothing had been written this would return 0 rather
    // than block.
    const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
    ::close(pipe[0]);
    // The mask for 4 covers levels 0 to 4: level 3 passes, level 6 does not, and the last message
    // comes after the output was removed. The newline is added by the client, as the format has
    // none. A failed read gives -1, which max turns into an empty string instead of a huge length.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "Error: kept\n");
    EXPECT_TRUE(daemon.empty());
}

TEST(SystemLogClient, LogFilesGetMode0640AndNoStandardDescriptor) {
    SyslogScratch scratch;
    const auto path = scratch.root() / "existing.log";
    { std::ofstream(path) << "old\n"; }
    ::chmod(path.c_str(), 0666);
    auto file = SystemLogFile::open(path);
    ASSERT_TRUE(file);
    struct stat status {};
    ASSERT_EQ(::fstat((*file)->descriptor(), &status), 0);
    // Opening an existing file narrows its mode too, here from 0666.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // Descriptors 0 to 2 are the standard streams; a log file on one of them would take in
    // whatever is printed there.
    EXPECT_GT((*file)->descriptor(), 2);
    EXPECT_EQ(::fcntl((*file)->descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    // With no umask to cut the mode, 0640 must come from open itself. The old umask is put back
    // before the assertions, since a failing one returns at once.
    const mode_t previous = ::umask(0);
    auto created = SystemLogFile::open(scratch.root() / "new.log");
    ::umask(previous);
    ASSERT_TRUE(created);
    ASSERT_EQ(::stat((scratch.root() / "new.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    auto missing = SystemLogFile::open(scratch.root() / "no" / "such.log");
    ASSERT_FALSE(missing);
    // The directory "no" does not exist, so the open fails with ENOENT, whose text becomes the
    // failure reason.
    EXPECT_EQ(missing.error().userInfo().at(std::string(kLocalizedFailureReasonKey)),
              Value("No such file or directory"));
}

TEST(SystemLogClient, NamesThreads) {
    std::optional<std::string> other;
    std::string expected;
    std::thread([&] {
        // Both values are taken on the new thread, as gettid differs for each thread. The join
        // makes them ready to read here.
        other = systemLogThreadID();
        expected = format("%x", static_cast<unsigned>(::gettid()));
    }).join();
    EXPECT_EQ(other, expected);

    std::latch asked(1);
    std::thread alive([&] { asked.wait(); });  // the process surely has a second thread while it asks
    EXPECT_EQ(systemLogThreadID(), "main");
    asked.count_down();
    alive.join();

#if !defined(__SANITIZE_THREAD__)  // the thread sanitizer keeps a thread of its own in a forked child
    const pid_t child = ::fork();
    // The exit status carries the answer to the parent: 0 if the child got no ID, 1 if it got one.
    // _exit skips the exit handlers and stream buffers copied from the parent.
    if (child == 0) _exit(systemLogThreadID() ? 1 : 0);  // a forked child has one thread
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

}  // namespace
}  // namespace corvane
