#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers{};
    Bytes body{};
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    bool verifyPeer = true;  ///< certificate and host name
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers{};
    Bytes body{};

    /// The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

inline constexpr std::string_view kHttpErrorDomain = "CVHTTPErrorDomain";

/// Performs one request and waits for the whole response. Redirects are never followed. A header
/// name or value holding a line break is refused before anything is sent. Transport failures give
/// errors of kHttpErrorDomain whose code is curl's and whose description is curl's text. Thread-safe.
[[nodiscard]] CORVANE_EXPORT Result<HttpResponse> performHttpRequest(const HttpRequest& request);

}  // namespace corvane
