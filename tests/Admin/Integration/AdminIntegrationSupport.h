#pragma once

// What the admin client's end-to-end tests share: a scratch product root with test certificates,
// stand-in daemons over TLS on loopback addresses, and a main loop to spin until an action ends.

#include <CorvaneFoundation/Admin/Session/CVAdminTransaction.h>
#include <CorvaneFoundation/Admin/Session/CVRemoteAdminSession.h>
#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include "support/MainLoop.h"
#include "support/RecordingDelegate.h"
#include "support/StandInDaemon.h"
#include "support/StandInHttps.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::integration {

using test::spinUntil;

/// Starts `action` and spins until it has announced its outcome.
inline bool runToEnd(CVAction& action) {
    action.start();
    return spinUntil([&] { return action.isFinished() && !action.isRunning(); });
}

/// A scratch product root whose authority the client trusts, and stand-in daemons over TLS. The
/// server certificate names 127.0.0.1, 127.0.0.2 and 127.0.0.3, so that several daemons can live on
/// loopback under addresses of their own.
class AdminOverTls : public ::testing::Test {
protected:
    /// One daemon and its TLS front end.
    struct Server {
        test::StandInDaemon daemon;
        std::unique_ptr<test::StandInHttps> https;
        std::string address;
    };

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-integration-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setProductRoot(root_);
        certificates_ = test::TestCertificates::make(root_, {"127.0.0.2", "127.0.0.3"});
    }
    void TearDown() override {
        servers_.clear();
        setProductRoot({});
        std::filesystem::remove_all(root_);
    }

    /// A new daemon listening on `address`.
    Server& serve(std::string address = "127.0.0.1") {
        auto server = std::make_unique<Server>();
        server->address = address;
        server->https = std::make_unique<test::StandInHttps>(
            server->daemon, test::StandInHttpsOptions{.certificate = certificates_.server.certificate,
                                                      .privateKey = certificates_.server.privateKey,
                                                      .address = std::move(address)});
        EXPECT_TRUE(server->https->listening());
        servers_.push_back(std::move(server));
        return *servers_.back();
    }

    /// A remote session to `server` that trusts only the test authority.
    static std::shared_ptr<CVRemoteAdminSession> sessionTo(const Server& server) {
        auto session = CVRemoteAdminSession::session();
        session->setServerAddress(server.address);
        session->setPort(server.https->port());
        session->setRequiresValidCertificateForLocalConnections(true);
        return session;
    }

    std::filesystem::path root_;
    test::TestCertificates certificates_;
    std::vector<std::unique_ptr<Server>> servers_;
};

}  // namespace corvane::integration
