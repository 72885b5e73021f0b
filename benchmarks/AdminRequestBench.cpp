// Figure admin-request-vs-libcurl: 1,000 admin actions in a row to the stand-in daemon over loopback
// TLS, each a request, its reply and the action's outcome on the main thread, against the same bodies
// posted one after another on one kept curl handle.

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Session/CVRemoteAdminSession.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include "support/StandInHttps.h"
#include "support/TestCertificates.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvane {
namespace {

constexpr int kRequests = 1000;

// Both benchmarks take their body from here. The dictionary is allocated once and kept for the
// life of the process, so no destructor runs for it at exit.
const Dictionary& request() {
    static const Dictionary* const made = new Dictionary{{"command", "getState"}, {"variant", "withDetails"}};
    return *made;
}

/// The stand-in daemon on loopback TLS, its authority trusted under a scratch root; made once.
struct Daemon {
    std::filesystem::path root;
    test::TestCertificates certificates;
    test::StandInDaemon daemon;
    // Declared last and so destroyed first: the server goes before the daemon and certificates it
    // was built from. Keep that order when adding members.
    std::unique_ptr<test::StandInHttps> server;

    Daemon() {
        std::string scratch = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place and creates the folder, so it needs the
        // writable buffer of a non-const string. Only after it succeeds does scratch hold the real
        // name.
        if (!mkdtemp(scratch.data())) throw std::runtime_error("mkdtemp");
        root = scratch;
        certificates = test::TestCertificates::make(root);
        setProductRoot(root);
        daemon.setSupportsBinaryPlist(true);
        // A fixed reply keeps the handler's own work small, so that the figure is mostly request,
        // transport and outcome.
        daemon.setHandler("corvanemgr_info", [](const test::StandInRequest&) {
            return test::StandInReply::of({{"state", "RUNNING"}});
        });
        server = std::make_unique<test::StandInHttps>(
            daemon, test::StandInHttpsOptions{.certificate = certificates.server.certificate,
                                              .privateKey = certificates.server.privateKey});
    }
    ~Daemon() { std::filesystem::remove_all(root); }

    // The port is asked of the running server rather than fixed here, and the last path component
    // is the plug-in name that the other benchmark passes to its action.
    std::string url() const {
        return "https://127.0.0.1:" + std::to_string(server->port()) + "/commands/corvanemgr_info";
    }
};

// One session serves all the actions of all iterations, as one curl handle serves the peer. The
// daemon and the session are set up before the timed loop.
void BM_AdminRequest(benchmark::State& state) {
    Daemon daemon;
    auto session = CVRemoteAdminSession::session();
    session->setServerAddress("127.0.0.1");
    session->setPort(daemon.server->port());
    // Makes the certificate count even for 127.0.0.1. The curl side verifies as well, by libcurl's
    // default, so neither side saves the cost of the check.
    session->setRequiresValidCertificateForLocalConnections(true);
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            auto action = CVAdminAction::actionWithRequest(request(), "corvanemgr_info", session);
            action->start();
            // Runs the main loop until this action has ended, so the next one starts only
            // afterwards: one iteration is 1,000 round trips in sequence, never overlapping.
            RunLoop::main().runUntil([&] { return action->isFinished(); });
            if (action->error()) {
                state.SkipWithError(action->error()->description().c_str());
                return;
            }
        }
    }
}

// The write callback for libcurl. It has to return the number of bytes it was given, size * count;
// any other number makes libcurl abort the transfer with a write error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

void BM_CurlRequest(benchmark::State& state) {
    Daemon daemon;
    // Encoded once, outside the timed loop. The buffer must outlive the last transfer, because
    // CURLOPT_POSTFIELDS keeps the pointer and does not copy the data.
    const auto body = writePropertyList(Value(request()), PropertyListFormat::Binary);
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: binary/plist");
    headers = curl_slist_append(headers, "User-Agent: CVAdminSession");
    const std::string url = daemon.url();
    const std::string authority = daemon.certificates.authority.string();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, authority.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    // The length is given explicitly because a binary property list can contain zero bytes, and
    // libcurl would otherwise measure the body with strlen and cut it short.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            // collect only appends, so without this the replies of all requests would pile up in
            // one string.
            reply.clear();
            if (const CURLcode code = curl_easy_perform(curl); code != CURLE_OK) {
                state.SkipWithError(curl_easy_strerror(code));
                break;
            }
            benchmark::DoNotOptimize(reply);
        }
    }
    // libcurl uses the header list in place during each transfer, so it is freed only after the
    // last one.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

}  // namespace
}  // namespace corvane

BENCHMARK(corvane::BM_AdminRequest)->Name("BM_admin-request-vs-libcurl/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(corvane::BM_CurlRequest)->Name("BM_admin-request-vs-libcurl/peer")->Unit(benchmark::kMillisecond);
