/*
 * Performs one blocking HTTP request on a curl handle of its own, which is freed on return.
 * performHttpRequest checks the method and headers before it touches curl, then lets callbacks
 * fill a local HttpResponse while the transfer runs. Failures come back as errors that carry
 * curl's code.
 */
#include <CorvaneFoundation/Platform/Http.h>

#include <CorvaneFoundation/Platform/Format.h>

#include "CurlSupport.h"

#include <algorithm>
#include <cctype>

namespace corvane {
namespace {

Error httpError(std::int64_t code, std::string description) {
    return Error::withDescription(std::string(kHttpErrorDomain), code, std::move(description));
}

// curl treats a return value other than the length it offered as a failed write and aborts the
// transfer.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* response = static_cast<HttpResponse*>(context);
    response->body.insert(response->body.end(), data, data + size * count);
    return size * count;
}

}  // namespace

// Names compare without regard to case, and the first of several equal fields wins.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    // The characters are taken as unsigned because std::tolower is undefined for negative values.
    auto equal = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
                   return std::tolower(x) == std::tolower(y);
               });
    };
    for (const auto& [key, value] : headers)
        if (equal(key, name)) return value;
    return std::nullopt;
}

Result<HttpResponse> performHttpRequest(const HttpRequest& request) {
    if (!curl::isToken(request.method)) return fail(httpError(CURLE_BAD_FUNCTION_ARGUMENT, "Invalid HTTP method"));
    curl::HeaderLines headers = curl::headerLines(request.headers);
    if (!headers.refused.empty())
        return fail(httpError(CURLE_BAD_FUNCTION_ARGUMENT, format("Invalid HTTP header %@", headers.refused)));
    if (!curl::ready()) return fail(httpError(CURLE_FAILED_INIT, "The HTTP library could not be initialised"));
    curl::EasyHandle easy(curl_easy_init());
    if (!easy) return fail(httpError(CURLE_FAILED_INIT, "The HTTP library could not be initialised"));

    // The response, the error text and the header list are used by pointer during the transfer, so
    // they must live until curl_easy_perform returns.
    HttpResponse response;
    char errorText[CURL_ERROR_SIZE] = "";
    CURL* e = easy.get();
    curl::setCommonOptions(e, request, headers.list.get(), errorText);
    // The two checks go together: the chain must be trusted, and 2 demands that the certificate
    // names the host.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, request.verifyPeer ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, request.verifyPeer ? 2L : 0L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, curl::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &response);

    const CURLcode code = curl_easy_perform(e);
    // errorText, when filled, is more specific than the general text for the code.
    if (code != CURLE_OK)
        return fail(httpError(code, *errorText ? std::string(errorText) : std::string(curl_easy_strerror(code))));
    // curl writes a long through this pointer, so `status` must have that type.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace corvane
