#pragma once

#include <httplib.h>

#include <atomic>
#include <thread>

namespace corvane::testing {

/// Serves a bound httplib server on a thread of its own until destroyed. The server's `stop` does
/// nothing before its accept loop has begun, so a listener destroyed at once would leave that thread
/// blocked in accept for ever: starting therefore returns only once the loop runs (or has failed).
class HttplibListener {
public:
    explicit HttplibListener(httplib::Server& server)
        : server_(server), thread_([this] {
              server_.listen_after_bind();
              ended_ = true;
          }) {
        while (!server_.is_running() && !ended_) std::this_thread::yield();
    }

    ~HttplibListener() {
        server_.stop();
        thread_.join();
    }

    HttplibListener(const HttplibListener&) = delete;
    HttplibListener& operator=(const HttplibListener&) = delete;

private:
    httplib::Server& server_;
    std::atomic<bool> ended_ = false;
    std::thread thread_;
};

}  // namespace corvane::testing
