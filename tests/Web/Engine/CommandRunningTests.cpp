/*
 * Runs small real programs to pin down how the engine starts a command and what it hands back:
 * output, errors, exit status, environment and input. The launchctl lookup is tried against a
 * script in the scratch root that logs each call, so the tests see both the answer and whether a
 * program was started at all.
 */
#include "Web/Engine/CommandRunning.h"
#include "Web/WebScratchRoot.h"

#include <CorvaneFoundation/Platform/Locale.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace corvane::web {
namespace {

using testing::WebScratchRoot;

TEST(CommandRunning, AnswersTheOutputAndOnRequestTheErrors) {
    const RunCmdOptions quiet{.args = {"-c", "echo out; echo err >&2; exit 3"}};
    const auto plain = runCmd("/bin/sh", quiet);
    EXPECT_EQ(plain.output, "out\n");
    EXPECT_EQ(plain.status, 3);

    RunCmdOptions loud = quiet;
    loud.wantErrors = true;
    // With wantErrors the error text follows the output after one extra newline: "out\n", "\n",
    // "err\n". The silent run below shows that this newline is left out when there is no text.
    EXPECT_EQ(runCmd("/bin/sh", loud).output, "out\n\nerr\n");

    const auto silent = runCmd("/bin/sh", {.args = {"-c", "true"}, .wantErrors = true});
    EXPECT_EQ(silent.output, "");
    EXPECT_EQ(silent.status, 0);
}

TEST(CommandRunning, AProgramThatCannotStartGivesMinusOneAndNoText) {
    WebScratchRoot scratch;
    const auto missing = runCmd((scratch.root() / "no-such-program").string(), {.wantErrors = true});
    // A program that did start ends with a status from 0 to 255, so -1 cannot be mistaken for one.
    EXPECT_EQ(missing.status, -1);
    EXPECT_EQ(missing.output, "");
}

TEST(CommandRunning, PassesExactlyTheGivenEnvironmentAndTheInput) {
    const auto environment = runCmd(
        "/usr/bin/env", {.environment = {{"CORVANE_INSTALL_PATH_PREFIX", "/x y"}, {"MODULE_INSTALL_PATH_PREFIX", ""}}});
    // Comparing the whole output shows that nothing is inherited from the test's own environment,
    // and that an empty value is passed on and not dropped.
    EXPECT_EQ(environment.output, "CORVANE_INSTALL_PATH_PREFIX=/x y\nMODULE_INSTALL_PATH_PREFIX=\n");

    const auto fed = launchTaskPath("/bin/cat", {}, std::string("fed"));
    EXPECT_EQ(fed.status, 0);
    EXPECT_EQ(fed.output, "fed");
}

TEST(CommandRunning, FindLaunchJobAsksLaunchctlUnderTheRoot) {
    WebScratchRoot scratch;
    const auto marker = scratch.root() / "asked";
    scratch.writeScript("bin/launchctl",
                        "echo \"$@\" >> '" + marker.string() +
                            "'\n"
                            "[ \"$1\" = list ] || exit 2\n"
                            "case \"$2\" in com.example.known) echo '{ \"PID\" = 12; }' ;; com.example.silent) ;; "
                            "*) exit 1 ;; esac");
    EXPECT_EQ(FindLaunchJob("com.example.known"), "{ \"PID\" = 12; }\n");
    EXPECT_EQ(FindLaunchJob("com.example.unknown"), std::nullopt);
    EXPECT_EQ(FindLaunchJob("com.example.silent"), std::nullopt);
    EXPECT_EQ(WebScratchRoot::read(marker),
              "list com.example.known\nlist com.example.unknown\nlist com.example.silent\n");

    // The marker is removed first, so its absence afterwards proves that an empty label is
    // answered without starting launchctl.
    std::filesystem::remove(marker);
    EXPECT_EQ(FindLaunchJob(""), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(CommandRunning, ElapsedTimeHasAtMostThreeFractionDigits) {
    // The decimal point and the comma in "1,234" depend on the locale, so it is fixed first.
    // 2001234 microseconds are 2.001234 s, which gives "2.001", while 1.5 gets no zeros added.
    setCurrentLocaleName("en_US");
    const Clock::TimePoint start{};
    EXPECT_EQ(elapsedTime(start, start + std::chrono::milliseconds(1500)), "1.5");
    EXPECT_EQ(elapsedTime(start, start + std::chrono::microseconds(2001234)), "2.001");
    EXPECT_EQ(elapsedTime(start, start + std::chrono::seconds(1234)), "1,234");
    setCurrentLocaleName("");
}

}  // namespace
}  // namespace corvane::web
