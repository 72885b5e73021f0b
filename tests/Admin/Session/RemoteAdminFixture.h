/*
 * Lets a test run a TLS server, make a session for it, and send and wait in one call. SetUp starts
 * no server, so a test calls serve first; makeSession then takes the port from the running server,
 * and a session made earlier need not match one started later. send turns the main loop until the
 * delegate is done.
 */
#pragma once

// What the remote transport's tests share: a scratch root with test certificates, the stand-in
// daemon over TLS on loopback, a recording delegate, and a clock that runs fast.

#include <CorvaneFoundation/Admin/Session/CVRemoteAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVRemoteAdminTransaction.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include "support/FastClock.h"
#include "support/MainLoop.h"
#include "support/RecordingDelegate.h"
#include "support/StandInHttps.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace corvane::test {

class RemoteAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-remote-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setProductRoot(root_);
        certificates_ = TestCertificates::make(root_);
        daemon_.addUser("admin", {.password = "secret"});
        daemon_.setHandler("corvanemgr_web", [](const StandInRequest& request) {
            // Copies the request and adds one key, so the reply shows both what arrived and that
            // the handler ran.
            Dictionary reply = request.request;
            reply["answered"] = true;
            return StandInReply::of(std::move(reply));
        });
    }
    void TearDown() override {
        server_.reset();
        setProductRoot({});
        std::filesystem::remove_all(root_);
    }

    /// Starts (or restarts) the daemon's TLS front end with `certificate`.
    void serve(const TestServerCertificate& certificate) {
        // Destroys the old server before the new one is built; assignment alone would have both
        // alive for a moment.
        server_.reset();
        server_ =
            std::make_unique<StandInHttps>(daemon_, StandInHttpsOptions{.certificate = certificate.certificate,
                                                                        .privateKey = certificate.privateKey,
                                                                        .eventsTimeout = std::chrono::seconds(2)});
        ASSERT_TRUE(server_->listening());
    }

    std::shared_ptr<CVRemoteAdminSession> makeSession(const std::string& address = "127.0.0.1") {
        auto session = CVRemoteAdminSession::session();
        session->setServerAddress(address);
        // Without a server the port is 1, so a session can also be made with no daemon behind it.
        session->setPort(server_ ? server_->port() : 1);
        // Loopback connections get the strict certificate check too; a test of the lenient case
        // has to turn it off itself.
        session->setRequiresValidCertificateForLocalConnections(true);
        return session;
    }

    /// Sends `request` to `plugin` and waits for the outcome.
    std::shared_ptr<RecordingDelegate> send(const std::shared_ptr<CVRemoteAdminSession>& session, Dictionary request,
                                            std::string plugin = "corvanemgr_web",
                                            std::shared_ptr<RecordingDelegate> delegate = {}) {
        // A delegate passed in must not be done already, or the wait below ends before this
        // request has its outcome.
        if (!delegate) delegate = std::make_shared<RecordingDelegate>();
        lastTransaction_ = session->sendRequest(std::move(request), std::move(plugin), delegate);
        EXPECT_TRUE(spinUntil([&] { return delegate->done; }));
        return delegate;
    }

    std::filesystem::path root_;
    TestCertificates certificates_;
    StandInDaemon daemon_;
    // Uses daemon_, so it is declared after it and destroyed first.
    std::unique_ptr<StandInHttps> server_;
    // Keeps the latest transaction alive after send returns, so a test can still inspect it; the
    // next send replaces it.
    std::shared_ptr<CVAdminTransaction> lastTransaction_;
};

}  // namespace corvane::test
