#pragma once

// What the one-shot HTTP request and the HTTP client share of their use of libcurl.

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Http.h>

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace corvane::curl {

/// Runs curl_global_init once, on first use (it is not thread-safe itself).
bool ready();

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyFree>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

/// An HTTP token (a method or a header name).
bool isToken(std::string_view text);

/// The header lines of `headers`, or the name of the first one that is no token or whose value holds
/// a line break.
struct HeaderLines {
    HeaderList list;
    std::string refused;
};
HeaderLines headerLines(const HttpHeaders& headers);

/// Collects the header fields of the final response into `response`; CURLOPT_HEADERDATA is the
/// HttpResponse.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* response);

/// Every socket close-on-exec; CURLOPT_OPENSOCKETFUNCTION.
curl_socket_t openCloseOnExecSocket(void*, curlsocktype, curl_sockaddr* address);

/// The options of `request` that both users set alike: URL, method and body, headers, time-out, no
/// redirects, only http and https, no signals, close-on-exec sockets, the error buffer.
void setCommonOptions(CURL* easy, const HttpRequest& request, curl_slist* headers, char* errorBuffer);

}  // namespace corvane::curl
