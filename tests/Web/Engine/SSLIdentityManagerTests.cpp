#include "Web/WebScratchRoot.h"

#include "Web/Engine/SSLIdentityManager.h"
#include "Web/Engine/WebConfigLogger.h"

#include "Platform/KRDClientTesting.h"
#include "support/StandInDaemon.h"
#include "support/StandInLocal.h"

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/KRDClient.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace corvane::web {
namespace {

using corvane::testing::WebScratchRoot;

constexpr std::string_view kTools = "/Applications/Corvane.app/Contents/CorvaneRoot/usr/sbin";
constexpr std::string_view kDefaultID = "SHA-256:abcd:\"default\"";
// The legacy ID that the tests expect is this file name without ".cert.pem".
constexpr std::string_view kDefaultPath = "/etc/certificates/default.0123456789012345678901234567890123456789.cert.pem";

/// Polls `done` until it holds, for at most ten seconds.
bool eventually(const std::function<bool()>& done) {
    // Measured on the real steady clock and not on the replaceable Clock, so a manual clock in a
    // test has no effect on this limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class SSLIdentityManagerTest : public ::testing::Test {
protected:
    /// The certificate tool knows the default ID once the admin tool made it, and gives the default
    /// path from its `failures`+1-th call on.
    void installTools(bool hasDefault, int failures) {
        // Without this file the `cat` in the script prints nothing, which is how the certificate
        // tool reports that there is no default yet.
        if (hasDefault) root_.write(underRoot(std::string(kTools) + "/default-id"), std::string(kDefaultID) + "\n");
        // Each call is a process of its own, so the count is kept in the file "path-calls". With
        // failures = 2 the calls 1 and 2 exit with status 1, and call 3 prints the path because 3
        // is greater than 2.
        root_.writeScript(
            underRoot(std::string(kTools) + "/pemwarden"),
            "dir=$(dirname \"$0\")\n"
            "case \"$1\" in\n"
            "--default-certificate-identifier) cat \"$dir/default-id\" 2>/dev/null ;;\n"
            "--default-certificate-path)\n"
            "  n=$(cat \"$dir/path-calls\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$dir/path-calls\"\n"
            "  [ $n -gt " +
                std::to_string(failures) +
                " ] || exit 1\n"
                "  echo '" +
                std::string(kDefaultPath) +
                "' ;;\n"
                "esac");
        // Creating the identity means writing "default-id" beside the tools, the same file that
        // the certificate tool reads, so a question asked after this one ran gets an answer.
        root_.writeScript(underRoot(std::string(kTools) + "/corvaneadmin"),
                          "[ \"$1\" = --create-default-self-signed-identity ] && printf '%s\\n' '" +
                              std::string(kDefaultID) + "' > \"$(dirname \"$0\")/default-id\"");
    }
    // The default logger is shared by all tests of the process, so the level chosen here for the
    // console checks is changed again in TearDown.
    void SetUp() override { WebConfigLogger::defaultLogger().setLevel(WebConfigLogger::kWarning); }
    void TearDown() override { WebConfigLogger::defaultLogger().setLevel(WebConfigLogger::kError); }

    // Counts the processes that really ran, as noted by the script itself.
    int pathCalls() { return std::stoi(WebScratchRoot::read(underRoot(std::string(kTools) + "/path-calls"))); }

    WebScratchRoot root_;
};

// Begins without a default ID, so the first fetch has to get no answer, run the admin tool and ask
// again.
TEST_F(SSLIdentityManagerTest, TheDefaultCertificateComesFromTheTools) {
    installTools(false, 0);
    ConsoleCapture console;
    EXPECT_EQ(SSLIdentityManager::fetchDefaultCertID(), kDefaultID);
    EXPECT_TRUE(console.contains("No default SSL certificate; attempting to create one"));
    EXPECT_EQ(SSLIdentityManager::fetchDefaultOldCertID(), "default.0123456789012345678901234567890123456789");
    // An answer at the first attempt ends the asking; no retry is made.
    EXPECT_EQ(pathCalls(), 1);

    // With the admin tool gone and no ID stored, creation must fail. The caller then gets an empty
    // text and a logged message.
    std::filesystem::remove(underRoot(std::string(kTools) + "/corvaneadmin"));
    std::filesystem::remove(underRoot(std::string(kTools) + "/default-id"));
    EXPECT_EQ(SSLIdentityManager::fetchDefaultCertID(), "");
    EXPECT_TRUE(console.contains(
        "Failed to create and export default SSL certificate. Proceeding with disabled SSL virtual host."));
}

// Two failures mean three calls with two waits between them, at least 4 seconds on the clock. Nine
// failures are more than the fetch puts up with: it stops after five calls and four waits, at
// least 8 seconds, and returns an empty text.
TEST_F(SSLIdentityManagerTest, TheDefaultPathIsAskedAgainTwoSecondsApart) {
    const struct {
        int failures;
        std::string legacyID;
        int calls;
    } cases[] = {
        {2, "default.0123456789012345678901234567890123456789", 3},
        {9, "", 5},
    };
    for (const auto& c : cases) {
        installTools(true, c.failures);
        // Starts the script's count at zero again; otherwise the second case would go on from the
        // three calls of the first.
        std::filesystem::remove(underRoot(std::string(kTools) + "/path-calls"));
        auto clock = std::make_shared<ManualClock>();
        ScopedClock scoped(clock);
        std::atomic<bool> done = false;
        // The fetch blocks this thread while it waits on the manual clock, so another thread has
        // to move that clock. Four steps of 500 ms make up one wait of two seconds.
        std::thread advancer([&] {
            while (!done) {
                clock->advance(std::chrono::milliseconds(500));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto start = clock->now();
        ConsoleCapture console;
        const std::string legacyID = SSLIdentityManager::fetchDefaultOldCertID();
        // The clock also moves while the scripts run, so the span can exceed the sum of the waits;
        // that is why only a lower limit is checked.
        const auto waited = clock->now() - start;
        // Has to be set before the join, since the advancer loops until it sees it.
        done = true;
        advancer.join();
        EXPECT_EQ(legacyID, c.legacyID);
        EXPECT_EQ(pathCalls(), c.calls);
        EXPECT_GE(waited, std::chrono::seconds(2 * (c.calls - 1)));
        EXPECT_TRUE(console.contains("Could not get default cert; retried and got = \""));
    }
}

TEST_F(SSLIdentityManagerTest, TheDaemonPushesTheIdentities) {
    installTools(true, 0);
    // The default client is shared, so it is reset before the test and again at its end to keep
    // connections from passing between tests.
    resetKRDClientForTesting();
    test::StandInDaemon daemon;
    test::StandInLocal local(daemon);
    ASSERT_TRUE(local.start());
    {
        SSLIdentityManager manager(&KRDClient::defaultClient());
        EXPECT_EQ(manager.defaultCertID(), kDefaultID);
        EXPECT_EQ(manager.defaultOldCertID(), "default.0123456789012345678901234567890123456789");
        // Publishing starts once the subscription stands, so that the values below go to a manager
        // that is already listening.
        ASSERT_TRUE(eventually([&] { return local.subscriptionCount() == 1; }));

        const Dictionary identity{{"identifier", "SHA-256:01:\"web\""},
                                  {"commonName", "web"},
                                  {"fingerprint", "f"},
                                  {"exportPathForCertificate", "/etc/certificates/web.f.cert.pem"}};
        daemon.publish("corvanemgr_certs.identities", Value(Dictionary{{"identityCertificates", Array{identity}}}));
        ASSERT_TRUE(eventually([&] { return manager.identities().size() == 1; }));
        EXPECT_EQ(manager.identityWithFingerprint("f")->identifier, "SHA-256:01:\"web\"");
        // A value without the "identityCertificates" key must do no harm: the empty list published
        // right after it still has to get through.
        daemon.publish("corvanemgr_certs.identities", Value(Dictionary{{"other", 1}}));
        daemon.publish("corvanemgr_certs.identities", Value(Dictionary{{"identityCertificates", Array{}}}));
        ASSERT_TRUE(eventually([&] { return manager.identities().empty(); }));
    }
    EXPECT_TRUE(eventually([&] { return local.subscriptionCount() == 0; })) << "the manager ends its subscription";
    local.stop();
    resetKRDClientForTesting();
}

TEST_F(SSLIdentityManagerTest, WithoutADaemonTheListStaysEmpty) {
    installTools(true, 0);
    resetKRDClientForTesting();
    ConsoleCapture console;
    SSLIdentityManager manager(&KRDClient::defaultClient());
    // The list is empty from the start, so looking at it before the subscription has failed would
    // prove nothing.
    ASSERT_TRUE(eventually([&] { return console.contains("Authentication failed for identities subscription: "); }));
    EXPECT_TRUE(manager.identities().empty());
    EXPECT_EQ(manager.identityWithIdentifier(kDefaultID), std::nullopt);
}

}  // namespace
}  // namespace corvane::web
