/*
 * Prepares libcurl requests and takes in their response headers. headerLines checks the caller's
 * headers and turns them into a list that curl can use, setCommonOptions puts that list and the
 * rest of the request on an easy handle, and onHeader is called back by curl while the response
 * arrives. curl keeps pointers to the URL-independent data it is given here, so the request, the
 * header list and the error buffer must outlive the transfer.
 */
#include "CurlSupport.h"

#include <CorvaneFoundation/Platform/Format.h>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>

namespace corvane::curl {

bool ready() {
    // The static's initialiser runs once even when threads race to it. A failure is remembered
    // too: later calls answer false without trying again.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

HeaderLines headerLines(const HttpHeaders& headers) {
    HeaderLines lines;
    for (const auto& [name, value] : headers) {
        if (!isToken(name) || value.find_first_of("\r\n") != std::string::npos) {
            lines.list.reset();
            lines.refused = name.empty() ? std::string("(empty)") : name;
            return lines;
        }
        // "Name;" asks curl to send a header whose value is empty.
        const std::string line = value.empty() ? format("%@;", name) : format("%@: %@", name, value);
        curl_slist* extended = curl_slist_append(lines.list.get(), line.c_str());
        if (!extended) {
            lines.list.reset();
            lines.refused = name;
            return lines;
        }
        (void)lines.list.release();
        // The old head is released first because `extended` now owns those nodes; resetting
        // directly would free them.
        lines.list.reset(extended);
    }
    return lines;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* response = static_cast<HttpResponse*>(context);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new response begins (after an interim "100 Continue", say): forget the earlier headers.
        response->headers.clear();
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        // "Accept: a" is stored as "Accept" and "a". Repeated names stay separate entries, in
        // order of arrival.
        response->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    // Any other count would make curl abort the transfer.
    return size * count;
}

curl_socket_t openCloseOnExecSocket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

void setCommonOptions(CURL* e, const HttpRequest& request, curl_slist* headers, char* errorBuffer) {
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Zero would mean no time limit to curl, so the shortest time-out is 1 ms.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, request.timeout.count())));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, openCloseOnExecSocket);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    if (request.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || !request.body.empty()) {
        static const char kNoBody[] = "";
        // A null body would make curl read the body from standard input.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS,
                         request.body.empty() ? kNoBody : reinterpret_cast<const char*>(request.body.data()));
        // The explicit size lets a body hold zero bytes; curl would otherwise measure it as a C
        // string.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // POSTFIELDS already implies POST; this changes just the method word, as for PUT or a GET
        // with a body.
        if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

}  // namespace corvane::curl
