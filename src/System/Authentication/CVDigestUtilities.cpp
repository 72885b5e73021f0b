/*
 * Builds, reads and checks the texts of a Digest exchange. Plain RFC challenges and answers are
 * put together here from MD5 hashes, while the SASL forms come from the SASL library's DIGEST-MD5
 * mechanism, with the "Digest " prefix added on the way out and removed on the way in. On the
 * server side a SASL connection lives only long enough to produce a challenge, and the client's
 * answer is verified by a directory record. On the client side a CVDigestSASLConnection must live
 * through create, challenge step and final response step, in that order.
 */
#include <CorvaneFoundation/System/Authentication/CVDigestUtilities.h>

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/DirectorySession.h>

#include "System/Authentication/AuthenticationText.h"
#include "System/Authentication/SaslLibrary.h"

#include <sasl/sasl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>
#include <cstring>
#include <strings.h>
#include <initializer_list>

namespace corvane {

// Everything a client connection needs for as long as it lives. The library is handed pointers to
// the callback array, and the callbacks get a pointer to this record, so it must stay at one
// address until the connection is disposed of. The array holds four callbacks and the list
// terminator. The secret starts out null and is made by givePassword on first use.
struct CVDigestSASLConnection {
    sasl_conn_t* connection = nullptr;
    sasl_callback_t callbacks[5]{};
    std::string userName;
    std::string password;
    sasl_secret_t* secret = nullptr;
};

namespace {

constexpr std::string_view kPrefix = "Digest ";
constexpr std::size_t kNonceBytes = 36;

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// The 36 random bytes become 48 base64 characters; as 36 is a multiple of 3, no "=" padding is
// needed.
std::string newNonce() {
    const Bytes bytes = randomBytes(kNonceBytes);
    return base64Text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Tells a missing name from an empty value: realm="" gives an empty string, no realm at all gives
// nullopt. The value is copied out because the parsed map ends with this call.
std::optional<std::string> property(std::string_view text, std::string_view name) {
    const auto properties = CVDigestUtilitiesPropertiesFromDigestChallenge(text);
    auto found = properties.find(name);
    return found == properties.end() ? std::nullopt : std::optional(found->second);
}

/// The 16-byte MD5 digest of the components joined by single ":" bytes.
std::string digestWithComponents(std::initializer_list<std::string_view> components) {
    // An empty component still keeps its separator, so {"a", "", "b"} hashes "a::b". The result is
    // raw bytes, which callers pass through hexOf where the scheme wants 32 hex digits.
    std::string joined;
    for (auto component = components.begin(); component != components.end(); ++component) {
        if (component != components.begin()) joined += ':';
        joined += *component;
    }
    const Bytes digest = md5({reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()});
    return {digest.begin(), digest.end()};
}

std::string hexOf(std::string_view bytes) {
    return hexString({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Shared by the server and client connections so that both ask for the same buffer size. Value
// initialization leaves the fields not set here, such as the security flags, at zero.
sasl_security_properties_t securityProperties(std::int64_t minimum, std::int64_t maximum) {
    sasl_security_properties_t properties{};
    properties.min_ssf = static_cast<sasl_ssf_t>(minimum);
    properties.max_ssf = static_cast<sasl_ssf_t>(maximum);
    properties.maxbufsize = 65536;
    return properties;
}

int chooseRealm(void*, int id, const char** offered, const char** result) {
    if (id != SASL_CB_GETREALM || !result) return SASL_BADPARAM;
    // The offered realms form a null-terminated list, and the first one is taken without asking
    // anyone.
    if (offered && *offered) *result = *offered;
    return SASL_OK;
}

// Serves both name requests, so the identity to act as and the identity that logs in are the same.
// The pointer handed out belongs to the record, whose userName must not change while the
// connection is in use.
int giveUserName(void* context, int id, const char** result, unsigned* length) {
    if (!result || (id != SASL_CB_USER && id != SASL_CB_AUTHNAME) || !context) return SASL_BADPARAM;
    const auto& record = *static_cast<CVDigestSASLConnection*>(context);
    *result = record.userName.c_str();
    if (length) *length = static_cast<unsigned>(record.userName.size());
    return SASL_OK;
}

/// The secret stays with the record: the library neither copies nor frees it.
int givePassword(sasl_conn_t* connection, void* context, int id, sasl_secret_t** result) {
    if (id != SASL_CB_PASS || !connection || !result) return SASL_BADPARAM;
    auto* record = static_cast<CVDigestSASLConnection*>(context);
    if (!record || record->password.empty()) return SASL_FAIL;
    // Built once and then reused, so repeated requests get the same block and the record has just
    // one to free.
    if (!record->secret) {
        // The extra byte together with calloc's zero fill leaves a null after the password, while
        // len counts the password alone.
        const std::size_t size = sizeof(sasl_secret_t) + record->password.size() + 1;
        record->secret = static_cast<sasl_secret_t*>(std::calloc(1, size));
        if (!record->secret) return SASL_NOMEM;
        record->secret->len = record->password.size();
        std::memcpy(record->secret->data, record->password.data(), record->password.size());
    }
    *result = record->secret;
    return SASL_OK;
}

/// SASL's callback list holds every callback under one generic type; through void(*)() the cast says so.
template <class Function>
sasl_callback_t callback(unsigned long id, Function function, void* context) {
    return {id, reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(function)), context};
}

std::string serviceOrHttp(std::string_view service) {
    return service.empty() ? std::string("http") : std::string(service);
}

}  // namespace

std::string CVDigestUtilitiesAddPrefix(std::string_view text) {
    return std::string(kPrefix) + std::string(text);
}

std::string CVDigestUtilitiesRemovePrefix(std::string_view text) {
    return withoutPrefix(text, kPrefix);
}

// Splits at commas first and then at the first "=" of each piece, so nonce="ab==" keeps its
// padding and reads as ab==. Commas inside quotes split as well, and a piece without "=" is
// dropped. When a name occurs twice, the later value wins.
CVDigestProperties CVDigestUtilitiesPropertiesFromDigestChallenge(std::string_view text) {
    const std::string body = CVDigestUtilitiesRemovePrefix(text);
    CVDigestProperties properties;
    std::size_t start = 0;
    while (start <= body.size()) {
        // Without a further comma this is body.size(), which puts start one past the end and stops
        // the loop after the last piece. An empty body makes one pass with an empty piece and
        // yields no properties.
        const std::size_t comma = std::min(body.find(',', start), body.size());
        const std::string piece = trimmed(std::string_view(body).substr(start, comma - start));
        start = comma + 1;
        const std::size_t equals = piece.find('=');
        if (equals == std::string::npos) continue;
        std::string value = piece.substr(equals + 1);
        std::erase(value, '"');
        properties[piece.substr(0, equals)] = std::move(value);
    }
    return properties;
}

std::optional<std::string> CVDigestUtilitiesGetRealmFromDigestChallenge(std::string_view text) {
    return property(text, "realm");
}

std::optional<std::string> CVDigestUtilitiesGetUserNameFromDigestChallenge(std::string_view text) {
    return property(text, "username");
}

std::optional<std::string> CVDigestUtilitiesGetNonceFromDigestChallenge(std::string_view text) {
    return property(text, "nonce");
}

// The shorter challenge offers neither qop nor an algorithm, so
// CVDigestUtilitiesResponseWithClientNonce answers it with the plain three-part hash. A realm that
// cannot be quoted yields no challenge.
std::optional<std::string> CVDigestUtilitiesGetServerChallengeFromRFC2069(std::string_view realm) {
    const auto quoted = quotedHeaderValue(realm);
    if (!quoted) return std::nullopt;
    return CVDigestUtilitiesAddPrefix("nonce=\"" + newNonce() + "\",realm=\"" + *quoted + "\"");
}

std::optional<std::string> CVDigestUtilitiesGetServerChallengeFromRFC2617(std::string_view realm) {
    const auto quoted = quotedHeaderValue(realm);
    if (!quoted) return std::nullopt;
    // Offering qop and md5-sess steers a client to the longer form, in which the client nonce and
    // a request count enter the hashes.
    return CVDigestUtilitiesAddPrefix("nonce=\"" + newNonce() + "\",realm=\"" + *quoted +
                                      "\",qop=\"auth\",algorithm=md5-sess");
}

std::optional<std::string> CVDigestUtilitiesGetServerChallengeFromSASL(std::string_view realm, std::string_view service,
                                                                       std::int64_t minimum, std::int64_t maximum) {
    if (const int rc = saslLibraryResult(); rc != SASL_OK) {
        consoleLogFormat("sasl_server_init = %d", rc);
        return std::nullopt;
    }
    // The quoted form is only tested, not used. The library receives the realm as it is, so one
    // holding a quote or a backslash is refused instead of escaped.
    if (!quotedHeaderValue(realm) || realm.find_first_of("\"\\") != std::string_view::npos) return std::nullopt;
    const std::string serviceName = serviceOrHttp(service), realmName(realm);
    sasl_conn_t* connection = nullptr;
    // The realm is passed in the position of the server's host name, and the separate user realm
    // is left null.
    int rc =
        sasl_server_new(serviceName.c_str(), realmName.c_str(), nullptr, nullptr, nullptr, nullptr, 0, &connection);
    if (rc != SASL_OK) {
        consoleLogFormat("sasl_server_new = %d", rc);
        return std::nullopt;
    }
    std::optional<std::string> challenge;
    const auto properties = securityProperties(minimum, maximum);
    const char* output = nullptr;
    unsigned length = 0;
    // The strength limits must be in place before the start call, which builds the challenge from
    // them.
    rc = sasl_setprop(connection, SASL_SEC_PROPS, &properties);
    if (rc != SASL_OK) {
        consoleLogFormat("sasl_setprop = %d", rc);
    } else {
        // In DIGEST-MD5 the server speaks first, so there is no client data to pass, and
        // SASL_CONTINUE, not SASL_OK, is the good result.
        rc = sasl_server_start(connection, "DIGEST-MD5", nullptr, 0, &output, &length);
        if (rc == SASL_CONTINUE)
            challenge = CVDigestUtilitiesAddPrefix(std::string_view(output, length));
        else
            consoleLogFormat("sasl_server_start = %d", rc);
    }
    // The output buffer belongs to the connection, so the challenge had to be copied into a string
    // before this point. The failed steps above also come through here, which keeps the connection
    // from leaking.
    sasl_dispose(&connection);
    return challenge;
}

Result<std::shared_ptr<const DirectoryRecord>> CVDigestUtilitiesGetODUserRecord(std::string_view userName) {
    return DirectorySession::defaultSession()->record(kODRecordTypeUsers, userName);
}

// Has three outcomes: an error, success with nothing to send back, and success with a prefixed
// text for the client. Missing input is reported as an error before the directory is asked.
Result<std::optional<std::string>> CVDigestUtilitiesValidateClientChallengeWithOD(
    const std::shared_ptr<const DirectoryRecord>& record, std::string_view userName, std::string_view method,
    std::string_view serverChallenge, std::string_view clientResponse) {
    if (!record || userName.empty() || serverChallenge.empty() || clientResponse.empty())
        return fail(Error::withDescription(std::string(kDirectoryErrorDomain), DirectoryErrorMissingCredentials,
                                           "A digest check needs a user, a challenge and an answer"));
    // The items are positional: user name, server challenge, client answer, then method. Swapping
    // two of them would still compile, as they are all strings.
    auto continuation = record->verifyExtended(
        kODAuthenticationTypeDigestMD5,
        {std::string(userName), std::string(serverChallenge), std::string(clientResponse), std::string(method)});
    if (!continuation) return fail(continuation.error());
    if (continuation->empty()) return std::optional<std::string>();
    return std::optional<std::string>(CVDigestUtilitiesAddPrefix(continuation->front()));
}

// Supplies a fresh client nonce for each call and leaves the rest to
// CVDigestUtilitiesResponseWithClientNonce.
std::optional<std::string> CVDigestUtilitiesValidateServerChallengeWithRFC2617(const CVDigestClientRequest& request) {
    const Bytes random = randomBytes(kNonceBytes);
    return CVDigestUtilitiesResponseWithClientNonce(
        request, base64Text(std::string_view(reinterpret_cast<const char*>(random.data()), random.size())));
}

// Computes a client's answer to a server challenge. With the client nonce passed in, nothing
// random is left, so equal input gives equal output. Returns nullopt when an RFC 2069 request
// meets a newer challenge or when a value cannot be quoted.
std::optional<std::string> CVDigestUtilitiesResponseWithClientNonce(const CVDigestClientRequest& request,
                                                                    std::string_view cnonce) {
    const auto server = CVDigestUtilitiesPropertiesFromDigestChallenge(request.serverChallenge);
    const auto value = [&](std::string_view name) {
        auto found = server.find(name);
        return found == server.end() ? std::string() : found->second;
    };
    const std::string realm = value("realm"), nonce = value("nonce"), opaque = value("opaque");
    // The defaults must be settled before hashing, since the URI is both hashed and sent: with
    // both fields empty, ha2 covers "GET:/" and the header says uri="/".
    const std::string uri = request.uri.empty() ? std::string("/") : std::string(request.uri);
    const std::string method = request.method.empty() ? std::string("GET") : std::string(request.method);
    // Lower case lets "MD5-sess" match as well. The lambda takes unsigned char because tolower is
    // undefined for negative values.
    std::string algorithm = value("algorithm");
    std::transform(algorithm.begin(), algorithm.end(), algorithm.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const bool session = algorithm == "md5-sess";
    // The reader has already cut a quoted list at its first comma: "auth,auth-int" reads as "auth".
    const bool qopAuth = trimmed(value("qop")) == "auth";
    // RFC 2069 knows neither qop nor session keys, so such a challenge is refused rather than
    // answered in a form that was not asked for.
    if (request.rfc2069 && (qopAuth || session)) return std::nullopt;

    // ha1 stays as 16 raw bytes here, because the session step can take it either way.
    std::string ha1 = digestWithComponents({request.userName, realm, request.password});
    // The session key hashes the first result again with both nonces. With rawKey the 16 raw bytes
    // go in, otherwise their 32 hex digits; the two give different keys, so this must match what
    // the server does.
    if (session) ha1 = digestWithComponents({request.rawKey ? ha1 : hexOf(ha1), nonce, cnonce});
    const std::string ha2 = hexOf(digestWithComponents({method, uri}));
    // The count is fixed at "00000001" because each answer is the first use of its client nonce.
    // The same count must appear as nc in the header below, or the server would compute another
    // hash.
    const std::string response = qopAuth
                                     ? hexOf(digestWithComponents({hexOf(ha1), nonce, "00000001", cnonce, "auth", ha2}))
                                     : hexOf(digestWithComponents({hexOf(ha1), nonce, ha2}));

    // The hashes above use the values as they are; the quoted forms go only into the header text.
    const auto quotedUser = quotedHeaderValue(request.userName), quotedRealm = quotedHeaderValue(realm),
               quotedNonce = quotedHeaderValue(nonce), quotedUri = quotedHeaderValue(uri),
               quotedOpaque = quotedHeaderValue(opaque), quotedCnonce = quotedHeaderValue(cnonce);
    if (!quotedUser || !quotedRealm || !quotedNonce || !quotedUri || !quotedOpaque || !quotedCnonce)
        return std::nullopt;
    std::string text = "username=\"" + *quotedUser + "\",realm=\"" + *quotedRealm + "\",nonce=\"" + *quotedNonce + "\"";
    if (qopAuth) text += ",nc=\"00000001\",cnonce=\"" + *quotedCnonce + "\",qop=\"auth\"";
    text += ",uri=\"" + *quotedUri + "\",response=\"" + response + "\"";
    // Tests for presence, not content, so an opaque that the server sent empty is still returned
    // to it.
    if (server.contains("opaque")) text += ",opaque=\"" + *quotedOpaque + "\"";
    return CVDigestUtilitiesAddPrefix(text);
}

void CVDigestSASLConnectionDeleter::operator()(CVDigestSASLConnection* connection) const {
    CVDigestUtilitiesDestroySASLConnection(connection);
}

// Releases in a fixed order: the connection goes first because it may still refer to the callbacks
// and the secret, and the record that holds them goes last. Null is accepted, as is a record whose
// connection was never opened.
void CVDigestUtilitiesDestroySASLConnection(CVDigestSASLConnection* connection) {
    if (!connection) return;
    if (connection->connection) sasl_dispose(&connection->connection);
    if (connection->secret) {
        // Unlike memset, explicit_bzero is not optimized away when the memory is released right
        // after.
        explicit_bzero(connection->secret->data, connection->secret->len);
        std::free(connection->secret);
    }
    explicit_bzero(connection->password.data(), connection->password.size());
    delete connection;
}

// Opens a client connection and brings it to the point where it waits for the server's challenge.
// Each early return hands the partly built record to its deleter, which disposes of whatever
// exists so far. An empty service name becomes "http".
CVDigestSASLConnectionPtr CVDigestUtilitiesCreateSASLConnection(std::string_view hostName, std::string_view service,
                                                                std::string_view userName, std::string_view password,
                                                                std::int64_t minimum, std::int64_t maximum) {
    if (saslLibraryResult() != SASL_OK) return nullptr;
    CVDigestSASLConnectionPtr record(new (std::nothrow) CVDigestSASLConnection);
    if (!record) return nullptr;
    record->userName = userName;
    record->password = password;
    // The realm callback needs no context, but the others read the name or password from the
    // record and so get its address.
    record->callbacks[0] = callback(SASL_CB_GETREALM, chooseRealm, nullptr);
    record->callbacks[1] = callback(SASL_CB_USER, giveUserName, record.get());
    record->callbacks[2] = callback(SASL_CB_AUTHNAME, giveUserName, record.get());
    record->callbacks[3] = callback(SASL_CB_PASS, givePassword, record.get());
    record->callbacks[4] = {SASL_CB_LIST_END, nullptr, nullptr};

    const std::string serviceName = serviceOrHttp(service), host(hostName);
    if (sasl_client_new(serviceName.c_str(), host.c_str(), nullptr, nullptr, record->callbacks, 0,
                        &record->connection) != SASL_OK)
        return nullptr;
    const auto properties = securityProperties(minimum, maximum);
    if (sasl_setprop(record->connection, SASL_SEC_PROPS, &properties) != SASL_OK) return nullptr;
    sasl_interact_t* prompts = nullptr;
    const char* output = nullptr;
    const char* mechanism = nullptr;
    unsigned length = 0;
    // The client has nothing to say before the server's challenge, so SASL_CONTINUE is expected
    // and the output is not used.
    if (sasl_client_start(record->connection, "DIGEST-MD5", &prompts, &output, &length, &mechanism) != SASL_CONTINUE)
        return nullptr;
    return record;
}

// Feeds the challenge to the waiting connection and returns the client's answer. SASL_CONTINUE is
// the good result, because the server's closing proof is still to come. The output is copied into
// the returned string, as the buffer belongs to the connection.
std::optional<std::string> CVDigestUtilitiesValidateServerChallengeWithSASL(CVDigestSASLConnection& connection,
                                                                            std::string_view serverChallenge) {
    const std::string challenge = CVDigestUtilitiesRemovePrefix(serverChallenge);
    sasl_interact_t* prompts = nullptr;
    const char* output = nullptr;
    unsigned length = 0;
    if (sasl_client_step(connection.connection, challenge.data(), static_cast<unsigned>(challenge.size()), &prompts,
                         &output, &length) != SASL_CONTINUE)
        return std::nullopt;
    return CVDigestUtilitiesAddPrefix(std::string_view(output, length));
}

// Must follow a successful challenge step on the same connection, which holds the values that the
// server's proof is compared with. Here only SASL_OK counts, since the exchange has to be
// complete.
bool CVDigestUtilitiesValidateServerResponseWithSASL(CVDigestSASLConnection& connection,
                                                     std::string_view serverResponse) {
    const std::string response = CVDigestUtilitiesRemovePrefix(serverResponse);
    // An empty response carries no proof, so it is refused without advancing the connection.
    if (response.empty()) return false;
    sasl_interact_t* prompts = nullptr;
    const char* output = nullptr;
    unsigned length = 0;
    return sasl_client_step(connection.connection, response.data(), static_cast<unsigned>(response.size()), &prompts,
                            &output, &length) == SASL_OK;
}

}  // namespace corvane
