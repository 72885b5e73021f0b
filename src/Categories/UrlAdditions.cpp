#include <CorvaneFoundation/Categories/UrlAdditions.h>

#include <CorvaneFoundation/Platform/Http.h>

namespace corvane {

std::optional<Bytes> resourceDataWithoutCaching(const Url& url) {
    HttpRequest request;
    request.url = url.text;
    request.headers = {{"Cache-Control", "no-cache"}};
    request.timeout = std::chrono::seconds(60);
    auto response = performHttpRequest(request);
    if (!response || response->status < 200 || response->status > 299) return std::nullopt;
    return std::move(response->body);
}

}  // namespace corvane
