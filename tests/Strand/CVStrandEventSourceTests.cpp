/*
 * Drives event sources with pipes, signals, a watched file and a manual clock, and checks whether
 * each request reports its event or the cancellation. Handlers run asynchronously and write to an
 * EventLog, so the tests wait for entries before they compare them. Several tests then cancel the
 * source and wait for its completion block, after which a surplus handler call would show in the
 * log. The interrupt handler ends its process, so that case runs in a child started from the same
 * program.
 */
#include <CorvaneFoundation/Strand/CVStrandEventSource.h>

#include "Strand/StrandTestSupport.h"

#include <CorvaneFoundation/Platform/Exception.h>

#include <gtest/gtest.h>

#include "support/TestPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <thread>

// POSIX leaves it to the program to declare this; it is read below to build the child's
// environment.
extern char** environ;

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::EventLog;

/// Notes each handler call as "data" or "error".
CVStrandEventSource::EventHandler logging(EventLog& log) {
    // The log is held by reference, so it must outlive the last call of the handler.
    return [&log](std::uint64_t data, const std::optional<Error>& error) {
        if (error) {
            EXPECT_EQ(*error, CVStrandEventSource::cancellationError());
            log.add("error");
        } else {
            log.add(std::to_string(data));
        }
    };
}

using Pipe = testing::TestPipe;

TEST(CVStrandEventSource, ADelayCallsItsHandlerOnceThenTheSourceCompletes) {
    // Installed before the request is made, so that its delay runs on this clock and passes only
    // when the test advances it.
    auto clock = testing::lastingManualClock();
    ScopedClock scoped(clock);
    EventLog log;
    auto request = CVStrandEventSource::asyncDelay(0.5, logging(log));
    std::weak_ptr<CVStrand> watched = request;
    request->addCompletionBlock([&] { log.add("request done"); });
    // The test gives up its own reference here, so the pending request has to stay alive without
    // it until it completes.
    request.reset();
    clock->advance(500ms);
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"1", "request done"}));
    while (!watched.expired()) std::this_thread::yield();
    EXPECT_THROW(CVStrandEventSource::asyncDelay(-1, logging(log)), Exception);
}

TEST(CVStrandEventSource, CancellingANextEventRequestReportsOnlyAnUndeliveredEvent) {
    Pipe pipe;
    auto source = CVStrandEventSource::readEventSource(pipe.read).value();
    EventLog before;
    // Nothing has been written yet, so there is no event to deliver and the handler gets the
    // error.
    source->asyncHandleNextEvent(logging(before))->cancel();
    ASSERT_TRUE(before.waitFor(1));

    EventLog after;
    auto request = source->asyncHandleNextEvent(logging(after));
    request->addCompletionBlock([&] { after.add("done"); });
    ASSERT_EQ(::write(pipe.write, "abc", 3), 3);
    ASSERT_TRUE(after.waitFor(2));
    // This request has already delivered its event and completed, so a late cancel must add no
    // entry after "done".
    request->cancel();
    EventLog completed;
    source->cancelWithCompletionBlock([&] { completed.add(""); });
    ASSERT_TRUE(completed.waitFor(1));
    EXPECT_EQ(before.entries(), std::vector<std::string>{"error"});
    EXPECT_EQ(after.entries(), (std::vector<std::string>{"3", "done"}));
}

TEST(CVStrandEventSource, RequestsOnOneSourceAreServedOneAfterTheOther) {
    Pipe pipe;
    auto source = CVStrandEventSource::readEventSource(pipe.read).value();
    EventLog log;
    auto reader = [&](const std::string& name) {
        return [&, name](std::uint64_t data, const std::optional<Error>& error) {
            ASSERT_FALSE(error);
            char buffer[64];
            // Drains the pipe. Bytes left in it would keep it readable and set off the second
            // request without a new write.
            const auto got = ::read(pipe.read, buffer, sizeof buffer);
            log.add(name + ":" + std::to_string(data) + ":" + std::to_string(got));
        };
    };
    source->asyncHandleNextEvent(reader("first"));
    auto second = source->asyncHandleNextEvent(reader("second"));
    ASSERT_EQ(::write(pipe.write, "12", 2), 2);
    ASSERT_TRUE(log.waitFor(1));
    // Lets work already on the second request's queue finish, so that a delivery of the first
    // write to it would show up in the log.
    second->queue()->sync([] {});
    EXPECT_EQ(log.entries(), std::vector<std::string>{"first:2:2"});
    ASSERT_EQ(::write(pipe.write, "345", 3), 3);
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(log.entries()[1], "second:3:3");
    source->cancel();
}

TEST(CVStrandEventSource, EveryEventRequestsGetEachSignalThenTheCancellation) {
    auto source = CVStrandEventSource::signalEventSource(SIGUSR2).value();
    EventLog log;
    auto request = source->asyncHandleEveryEvent(logging(log));
    for (std::size_t sent = 1; sent <= 3; ++sent) {
        // Each signal is sent once the request is armed again, so that none is folded into another.
        ASSERT_EQ(::kill(::getpid(), SIGUSR2), 0);
        ASSERT_TRUE(log.waitFor(sent));
    }
    request->cancel();
    ASSERT_TRUE(log.waitFor(4));
    EventLog completed;
    source->cancelWithCompletionBlock([&] { completed.add(""); });
    ASSERT_TRUE(completed.waitFor(1));
    auto entries = log.entries();
    EXPECT_EQ(entries.back(), "error");
    entries.pop_back();
    // The counts are added up, so the total of 3 holds however the signals are spread over the
    // calls, and a lost or doubled one changes it.
    std::uint64_t total = 0;
    for (const auto& entry : entries) total += std::stoull(entry);
    EXPECT_EQ(total, 3U);
}

TEST(CVStrandEventSource, AnEventRacingACancellationDeliversExactlyOneOutcome) {
    auto clock = testing::lastingManualClock();
    ScopedClock scoped(clock);
    // Either side may win a round, so many rounds are run to meet different timings.
    for (int round = 0; round < 200; ++round) {
        auto source = CVStrandEventSource::timerEventSource(1);
        EventLog log;
        auto request = source->asyncHandleNextEvent(logging(log));
        request->addCompletionBlock([&] { log.add("done"); });
        std::thread canceller([&] { request->cancel(); });
        clock->advance(1s);
        canceller.join();
        ASSERT_TRUE(log.waitFor(2));
        EventLog completed;
        source->cancelWithCompletionBlock([&] { completed.add(""); });
        ASSERT_TRUE(completed.waitFor(1));
        // One outcome and one "done". A second outcome would make three entries, and it has had
        // its chance, since the source has finished cancelling.
        ASSERT_EQ(log.entries().size(), 2U);
        EXPECT_TRUE(log.entries()[0] == "1" || log.entries()[0] == "error");
    }
}

TEST(CVStrandEventSource, PathSourcesNeedAPathAndCloseTheirDescriptorWhenDone) {
    // A path that cannot be opened gives an error at once, not a source that never fires.
    EXPECT_FALSE(CVStrandEventSource::vnodeEventSource("/nonexistent/corvane", VnodeEvent::kAll));
    char path[] = "/tmp/corvane-vnode-XXXXXX";
    const int file = ::mkostemp(path, O_CLOEXEC);
    ASSERT_GE(file, 0);
    auto source = CVStrandEventSource::vnodeEventSource(path, VnodeEvent::kWrite).value();
    EventLog log;
    source->asyncHandleNextEvent(logging(log));
    ASSERT_EQ(::write(file, "x", 1), 1);
    ASSERT_TRUE(log.waitFor(1));
    // The data is the mask of events that occurred, here the one that was asked for.
    EXPECT_EQ(log.entries()[0], std::to_string(VnodeEvent::kWrite));
    // This is the descriptor the source opened, not file. It is noted before the cancel so that
    // its closing can be watched afterwards.
    const int watched = static_cast<int>(source->source()->handle());
    EventLog completed;
    source->cancelWithCompletionBlock([&] { completed.add(""); });
    ASSERT_TRUE(completed.waitFor(1));
    // The completion block that closes the descriptor ran before or beside ours; wait for it.
    while (::fcntl(watched, F_GETFD) >= 0) std::this_thread::yield();
    ::close(file);
    ::unlink(path);
}

TEST(CVStrandEventSource, ACancelledInterruptHandlerLeavesTheProcessRunning) {
    EventLog log;
    auto request = CVStrandEventSource::asyncHandleInterruptSignalAndExit(logging(log));
    ASSERT_TRUE(request);
    request->cancel();
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(log.entries(), std::vector<std::string>{"error"});
    // With no new action given, sigaction only reports the current one. Cancelling must have
    // restored the default, or a later interrupt would not end the process.
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

/// The child's side of the next test: a process with other threads that takes an interrupt.
constexpr const char* kInterruptChild = "CORVANE_INTERRUPT_CHILD";

TEST(CVStrandEventSource, InterruptChild) {
    // The variable is set by the parent test, so an ordinary run skips this one instead of
    // interrupting itself.
    if (!std::getenv(kInterruptChild)) GTEST_SKIP() << "runs only as the child of the interrupt test";
    // Other threads, blocked where any of them may be picked to take the signal.
    static std::mutex mutex;
    static std::condition_variable never;
    for (int i = 0; i < 3; ++i)
        std::thread([] {
            std::unique_lock lock(mutex);
            // The predicate is never true, so even a spurious wakeup sends the thread back to
            // waiting.
            never.wait(lock, [] { return false; });
        }).detach();
    CVStrandEventSource::asyncHandleInterruptSignalAndExit([](std::uint64_t data, const std::optional<Error>& error) {
        // Written straight to the descriptor, because death by a signal does not flush stream
        // buffers.
        const std::string line = error ? "error\n" : "handled " + std::to_string(data) + "\n";
        (void)!::write(STDOUT_FILENO, line.data(), line.size());
    });
    // Maybe sent before the request is armed: the source holds it till then.
    ::kill(::getpid(), SIGINT);
    // pause returns whenever a handler has run, hence the loop.
    for (;;) ::pause();  // the handler's request ends the process
}

TEST(CVStrandEventSource, TheInterruptHandlerRunsAndThenTheProcessEndsByTheSignal) {
    int output[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its
    // standard output does not carry the flag.
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // The marker comes first, ahead of the variables copied from this process.
    std::vector<std::string> environment{std::string(kInterruptChild) + "=1"};
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    std::vector<char*> envp;
    // Pointers are taken only once all strings are in place, as a growing vector moves its strings
    // and would leave earlier pointers dangling.
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // Runs this same program again, with the filter cutting it down to the child's test.
    std::string self = "/proc/self/exe", filter = "--gtest_filter=CVStrandEventSource.InterruptChild";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string text;
    char buffer[256];
    // The read returns 0 once no write end is left: ours was closed above, and the child's goes
    // when it dies.
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die by the signal itself; a normal exit with some status would not pass.
    ASSERT_TRUE(WIFSIGNALED(status)) << text;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    // Searched for rather than compared, since the child's test runner prints to the same output.
    // The 1 is the single interrupt it sent itself.
    EXPECT_NE(text.find("handled 1\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvane
