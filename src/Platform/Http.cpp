#include <CorvaneFoundation/Platform/Http.h>

#include <CorvaneFoundation/Platform/Format.h>

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace corvane {
namespace {

Error httpError(std::int64_t code, std::string description) {
    return Error::withDescription(std::string(kHttpErrorDomain), code, std::move(description));
}

/// curl_global_init is not thread-safe itself; this runs it once, on first use.
bool curlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

/// What the callbacks fill while one transfer runs.
struct Transfer {
    HttpResponse response;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    transfer->response.body.insert(transfer->response.body.end(), data, data + size * count);
    return size * count;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new response begins (after an interim "100 Continue", say): forget the earlier headers.
        transfer->response.headers.clear();
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        transfer->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

curl_socket_t openCloseOnExecSocket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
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
    if (!isToken(request.method)) return fail(httpError(CURLE_BAD_FUNCTION_ARGUMENT, "Invalid HTTP method"));
    std::unique_ptr<curl_slist, ListFree> headers;
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || holdsLineBreak(value))
            return fail(httpError(CURLE_BAD_FUNCTION_ARGUMENT, format("Invalid HTTP header %@", name)));
        // "Name;" asks curl to send a header whose value is empty.
        const std::string line = value.empty() ? format("%@;", name) : format("%@: %@", name, value);
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (!extended) return fail(httpError(CURLE_OUT_OF_MEMORY, "Out of memory"));
        (void)headers.release();
        headers.reset(extended);
    }
    if (!curlReady()) return fail(httpError(CURLE_FAILED_INIT, "The HTTP library could not be initialised"));
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) return fail(httpError(CURLE_FAILED_INIT, "The HTTP library could not be initialised"));

    Transfer transfer;
    char errorText[CURL_ERROR_SIZE] = "";
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, request.timeout.count())));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, request.verifyPeer ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, request.verifyPeer ? 2L : 0L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, openCloseOnExecSocket);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || !request.body.empty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(e);
    if (code != CURLE_OK)
        return fail(httpError(code, *errorText ? std::string(errorText) : std::string(curl_easy_strerror(code))));
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

}  // namespace corvane
