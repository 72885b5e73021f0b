/*
 * Wraps an httplib TLS server behind a pointer, so that users of the header need not include
 * httplib. Each GET, whatever its path, is reduced to a Request, passed to the test's handler, and
 * the Reply is copied into the response. The handler runs on server threads, so state it shares
 * with the test needs its own synchronisation.
 */
#include "support/LoopbackHttps.h"

#include "support/HttplibListener.h"

#include <httplib.h>

#include <memory>

namespace corvane::testing {

class LoopbackHttps::Impl {
public:
    Impl(const std::filesystem::path& certificate, const std::filesystem::path& privateKey,
         std::function<Reply(const Request&)> handler)
        : server_(certificate.c_str(), privateKey.c_str()), handler_(std::move(handler)) {
        // Without a usable certificate and key no listener is made and the port stays 0.
        if (!server_.is_valid()) return;
        server_.set_keep_alive_max_count(1);  // one request a connection, so that stopping waits for none
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Request seen{.path = request.target, .authorization = std::nullopt};
            if (request.has_header("Authorization")) seen.authorization = request.get_header_value("Authorization");
            Reply reply = handler_(seen);
            response.status = reply.status;
            for (auto& [name, value] : reply.headers) response.set_header(name, value);
            response.set_content(reply.body, "application/xml");
        });
        const int bound = server_.bind_to_any_port("127.0.0.1");
        if (bound <= 0) return;
        port_ = bound;
        // Started last, when the route is registered and the socket bound, as listen_after_bind
        // requires.
        listener_ = std::make_unique<HttplibListener>(server_);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    int port() const { return port_; }

private:
    httplib::SSLServer server_;
    std::function<Reply(const Request&)> handler_;
    int port_ = 0;
    // Declared last so that it is destroyed first: its thread is joined before the server and
    // handler it uses go away.
    std::unique_ptr<HttplibListener> listener_;
};

LoopbackHttps::LoopbackHttps(const std::filesystem::path& certificate, const std::filesystem::path& privateKey,
                             std::function<Reply(const Request&)> handler)
    : impl_(std::make_unique<Impl>(certificate, privateKey, std::move(handler))) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
LoopbackHttps::~LoopbackHttps() = default;

int LoopbackHttps::port() const {
    return impl_->port();
}

}  // namespace corvane::testing
