#include <CorvaneFoundation/Monitoring/Alerts/CVAlert.h>
#include <CorvaneFoundation/Monitoring/Daemons/CVAlertsDaemonProxy.h>
#include <CorvaneFoundation/Monitoring/Daemons/CVEventsDaemonProxy.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Root.h>

#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace corvane {
namespace {

namespace fs = std::filesystem;

/// Counts callbacks and waits until a number of them came.
class Calls {
public:
    // The count and the failures change under one lock, so a waiter that sees the new count also
    // sees the matching number of failures.
    void arrived(bool failed) {
        std::lock_guard guard(mutex_);
        ++count_;
        failures_ += failed ? 1 : 0;
        changed_.notify_all();
    }
    // Returns false after 20 seconds instead of hanging the test. It is satisfied by at least
    // `count` arrivals, so a test that must rule out a second run of a callback also compares
    // count() exactly.
    bool waitFor(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= count; });
    }
    int count() const {
        std::lock_guard guard(mutex_);
        return count_;
    }
    int failures() const {
        std::lock_guard guard(mutex_);
        return failures_;
    }
    // The callback keeps a bare pointer to this object, which must therefore outlive the last call
    // that was given one.
    CVDaemonErrorCallback error() {
        return [this](std::optional<Error> e) { arrived(e.has_value()); };
    }
    template <class T>
    std::function<void(T, std::optional<Error>)> result() {
        // The value is dropped and only the presence of an error counts. Tests that care about the
        // value pass a lambda of their own.
        return [this](T, std::optional<Error> e) { arrived(e.has_value()); };
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0, failures_ = 0;
};

/// A scratch root with the stand-in daemons of both services running in a child process.
class DaemonProxies : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-daemons-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // setProductRoot() reaches this process only. The environment variable carries the same
        // root to the child and is set before the child starts, since a process gets its
        // environment at launch.
        setProductRoot(root_);
        ::setenv("CORVANE_ROOT", root_.c_str(), 1);
        startDaemons();
    }
    void TearDown() override {
        // The child is ended first, while the root it works under still exists.
        daemons_.reset();
        ::unsetenv("CORVANE_ROOT");
        setProductRoot({});
        fs::remove_all(root_);
    }
    // Also called in the middle of a test to replace a daemon that has ended. Waiting for "ready"
    // keeps the first call from racing the child's start. The fatal assertion needs a void
    // function, and a failure during SetUp() keeps the test body from running.
    void startDaemons() {
        daemons_ = std::make_unique<test::ChildProgram>(
            std::string(CORVANE_BINARY_DIR) + "/bin/corvane-standin-monitor", std::vector<std::string>{});
        ASSERT_TRUE(daemons_->waitForOutput("ready")) << daemons_->errors();
    }
    // The child prints a line for a call it received. Waiting for that line, instead of looking
    // once, allows for the time the call takes to arrive.
    bool daemonSaw(const std::string& call) { return daemons_->waitForOutput("call " + call); }

    fs::path root_;
    std::unique_ptr<test::ChildProgram> daemons_;
};

TEST_F(DaemonProxies, EveryMethodReachesTheDaemon) {
    CVEventsDaemonProxy events;
    CVAlertsDaemonProxy alerts;
    Calls calls;
    auto alert = CVAlert::alertWithType("Disk", "Bundle");
    events.loadBundleWithPath("/b", calls.error());
    events.unloadBundleWithPath("/b", calls.error());
    events.getBundlePathsWithCallback(calls.result<std::optional<Array>>());
    events.getBundlesWithCallback(calls.result<std::optional<Array>>());
    events.enableMonitorBundle("m", calls.error());
    events.disableMonitorBundle("m", calls.error());
    events.getAllMonitorBundleSettingsWithCallback(calls.result<std::optional<Dictionary>>());
    events.getMonitorBundleSettings("m", calls.result<std::optional<Dictionary>>());
    events.runMonitor("mon", "m", calls.error());
    events.runMonitorBundle("m", calls.error());
    alerts.getAttributesWithCallback(calls.result<std::optional<Dictionary>>());
    alerts.setAttributes({{"k", 1}}, calls.error());
    alerts.postAlert(*alert, calls.error());
    // The same alert is sent twice in one array, so an object that is shared within a message has
    // to get through too.
    alerts.saveAlerts({alert, alert}, calls.error());
    alerts.markAlertAsReadWithAlertId("a1", calls.error());
    alerts.markAlertAsResolvedWithAlertId("a1", calls.error());
    alerts.performRecoveryAction("Fix", "a1", calls.error());
    alerts.getAlertsFromDate(Date{0}, Date{10}, calls.result<std::optional<CVAlerts>>());
    alerts.getAlertsOfType("Disk", calls.result<std::optional<CVAlerts>>());
    alerts.getAlertsOfBundle("B", calls.result<std::optional<CVAlerts>>());
    alerts.getLastAlertOfType("Disk", calls.result<std::shared_ptr<CVAlert>>());
    alerts.getLastAlertOfBundle("B", calls.result<std::shared_ptr<CVAlert>>());
    alerts.deleteAlertsBeforeDate(Date{5}, calls.result<std::optional<std::int64_t>>());
    alerts.deleteAlertsWithIds({"a1", "a2"}, calls.error());
    alerts.deleteUnsupportedAlertsWithCallback(calls.result<std::optional<std::int64_t>>());
    alerts.enableAlertBundle("B", calls.error());
    alerts.disableAlertBundle("B", calls.error());
    alerts.getAlertBundleNamesWithCallback(calls.result<std::optional<Array>>());
    alerts.getAlertBundleSettingsWithCallback(calls.result<std::optional<Dictionary>>());
    alerts.setAlertBundleSettings({{"B", true}}, calls.error());
    alerts.getMailRecipientsWithCallback(calls.result<std::optional<Array>>());
    alerts.setMailRecipients({"a@example.org"}, calls.error());
    alerts.addMailRecipients({"b@example.org"}, calls.error());
    alerts.getPushRecipientsWithCallback(calls.result<std::optional<Array>>());
    alerts.setPushRecipients({"p"}, calls.error());
    alerts.addPushRecipients({"q"}, calls.error());
    // Ten calls go to the events proxy and 26 to the alerts proxy, each with one callback, which
    // makes 36. A method added above changes this number.
    ASSERT_TRUE(calls.waitFor(36));
    EXPECT_EQ(calls.failures(), 0);
    // A sample of the printed calls shows that the arguments arrive in order. Each argument is
    // followed by a comma and the callback is not printed, so runMonitor("mon", "m") reads
    // "[mon,m,]".
    for (const char* call :
         {"runMonitor:fromBundle:callback: [mon,m,]", "deleteAlertsWithIds:callback: [[a1,a2,],]",
          "performRecoveryAction:forAlertId:callback: [Fix,a1,]", "getPushRecipientsWithCallback: []"})
        EXPECT_TRUE(daemonSaw(call)) << call;

    std::shared_ptr<CVAlert> last;
    std::optional<std::int64_t> deleted;
    Calls typed;
    alerts.getLastAlertOfType("Disk", [&](std::shared_ptr<CVAlert> a, std::optional<Error>) {
        // The value is stored before arrived() takes the lock, and waitFor() takes the same lock.
        // That order makes `last` and `deleted` readable here without a lock of their own.
        last = a;
        typed.arrived(false);
    });
    alerts.deleteUnsupportedAlertsWithCallback([&](std::optional<std::int64_t> n, std::optional<Error>) {
        deleted = n;
        typed.arrived(false);
    });
    ASSERT_TRUE(typed.waitFor(2));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->type(), "Disk");
    EXPECT_EQ(last->identifier(), "id-Disk");
    EXPECT_EQ(deleted, 7);
}

/// An alert of a class the daemon does not know.
class LocalAlert final : public CVAlert {
public:
    // The type is passed on to the base, so it survives when the alert is sent as a plain CVAlert.
    LocalAlert() : CVAlert("LocalAlert") {}
};

TEST_F(DaemonProxies, TheDaemonReceivesPlainAlertsAndCallsWithoutCallbacks) {
    CVAlertsDaemonProxy alerts;
    auto alert = std::make_shared<LocalAlert>();
    alert->setIdentifier("x9");
    // An empty callback is allowed: the call must still reach the daemon, which only the child's
    // output can show here.
    alerts.postAlert(*alert, {});
    // The printed class is CVAlert while the type stays LocalAlert. The daemon is thus never asked
    // to decode a class that exists only in this program.
    EXPECT_TRUE(daemonSaw("postAlert:callback: [alert:CVAlert:LocalAlert:" + alert->bundle() + ":x9,]"));
    // The synchronous form returns an error or nothing, so false means success here, whereas
    // getAlertsOfTypeSync() below is true on success.
    EXPECT_FALSE(alerts.postAlertSync(*alert, 20));
    auto found = alerts.getAlertsOfTypeSync("Disk", 20);
    ASSERT_TRUE(found) << found.error().description();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0]->type(), "Disk");
}

TEST_F(DaemonProxies, ADaemonThatDiesAnswersOnceAndTheNextCallReconnects) {
    CVAlertsDaemonProxy alerts;
    Calls calls;
    alerts.getAlertsOfType("die", calls.result<std::optional<CVAlerts>>());
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_EQ(calls.failures(), 1);
    // The old child must be gone before a new one takes over the same root.
    daemons_->wait();
    startDaemons();
    alerts.getAlertsOfType("Disk", calls.result<std::optional<CVAlerts>>());
    ASSERT_TRUE(calls.waitFor(2));
    // Two arrivals with one failure mean that the first callback did not run again and that the
    // same proxy found the new daemon by itself.
    EXPECT_EQ(calls.count(), 2);
    EXPECT_EQ(calls.failures(), 1);
}

TEST_F(DaemonProxies, ALateAnswerTimesOutOnceAndTheCallbackStillRunsOnce) {
    CVAlertsDaemonProxy alerts;
    // With a timeout of 0 the answer cannot be there in time, so the proxy's own error is returned
    // and not one from the daemon.
    auto timedOut = alerts.getLastAlertOfTypeSync("late", 0);
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error().domain(), "CVAlertsDaemonProxy");
    EXPECT_EQ(timedOut.error().code(), 4097);
    EXPECT_EQ(timedOut.error().localizedDescription(), "Error: unable to establish connection");

    Calls calls;
    alerts.getAlertsOfType("late", calls.result<std::optional<CVAlerts>>());
    // Only after the daemon has the call does a count of 0 mean that the answer is outstanding,
    // rather than that the call has not been sent.
    EXPECT_TRUE(daemonSaw("getAlertsOfType:callback: [late,]"));
    EXPECT_EQ(calls.count(), 0);
    daemons_->kill();
    daemons_->wait();
    // Killing the daemon turns the outstanding call into an error for its callback.
    ASSERT_TRUE(calls.waitFor(1));
    startDaemons();
    alerts.getAlertBundleNamesWithCallback(calls.result<std::optional<Array>>());
    ASSERT_TRUE(calls.waitFor(2));
    EXPECT_EQ(calls.count(), 2);
    EXPECT_EQ(calls.failures(), 1);
}

TEST_F(DaemonProxies, AReplyOfAClassNotAllowedIsAnErrorOnce) {
    CVAlertsDaemonProxy alerts;
    Calls calls;
    std::optional<Error> error;
    alerts.getAlertsOfType("wrongclass", [&](std::optional<CVAlerts> result, std::optional<Error> e) {
        EXPECT_FALSE(result);
        error = e;
        // Counted as a failure without looking at `e`; the error itself is kept and checked
        // further down.
        calls.arrived(true);
    });
    alerts.getLastAlertOfType("wrongclass", calls.result<std::shared_ptr<CVAlert>>());
    alerts.setAttributes({{"a", 1}}, calls.error());
    auto refused = [&] {
        std::optional<Error> e;
        Calls one;
        alerts.markAlertAsReadWithAlertId("fail", [&](std::optional<Error> got) {
            e = got;
            one.arrived(true);
        });
        one.waitFor(1);
        return e;
    }();
    ASSERT_TRUE(calls.waitFor(3));
    // The two "wrongclass" calls fail and setAttributes() succeeds, so a refused reply does not
    // spoil the other calls made on the same proxy.
    EXPECT_EQ(calls.failures(), 2);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 4864);
    ASSERT_TRUE(refused);
    // An error sent by the daemon keeps the daemon's own domain on its way through the proxy.
    EXPECT_EQ(refused->domain(), "StandIn");
}

// Needs neither a root nor a child, hence no fixture: the base class throws as soon as a
// connection is asked for.
TEST(DaemonProxy, TheBaseClassHasNoDaemonToConnectTo) {
    CVDaemonProxy proxy;
    try {
        (void)proxy.connection();
        ADD_FAILURE() << "connected";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), kInternalInconsistencyException);
        EXPECT_EQ(e.reason(), "You must override newConnection in a subclass");
    }
}

TEST_F(DaemonProxies, NoDaemonIsAnErrorForTheCallback) {
    // Ends the child that SetUp() started. The proxy is created afterwards, so it has never had a
    // connection, and the callback must still be told.
    daemons_.reset();
    CVEventsDaemonProxy events;
    Calls calls;
    events.runMonitorBundle("m", calls.error());
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_EQ(calls.failures(), 1);
}

}  // namespace
}  // namespace corvane
