/*
 * Runs Kerberos logins for the HTTP Negotiate scheme through GSS-API, for both the client and the
 * server side. A CVNegotiateGSSContext carries the state from call to call: the handles, and the
 * statuses of the last recorded step. A client readies the context with a password or with names,
 * makes a challenge and then checks the server's answer with the same context; a server checks the
 * client's text and may answer it. Afterwards the principals can be read, and a failed step can be
 * turned into an Error.
 */
#include <CorvaneFoundation/System/Authentication/CVNegotiateUtilities.h>

#include "System/Authentication/AuthenticationText.h"
#include "System/Authentication/NegotiatePassword.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <new>

namespace corvane {

// Holds three handles that CVNegotiateUtilitiesDestroyGSSContext releases; the type has no
// destructor of its own, so a plain delete would leak them. Calls overwrite handles and statuses
// without a lock, so two threads must not share a context at the same time.
struct CVNegotiateGSSContext {
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    gss_name_t target = GSS_C_NO_NAME;
    // Both statuses start at zero, which is GSS_S_COMPLETE, so a fresh context reports no error.
    OM_uint32 major = 0;
    OM_uint32 minor = 0;
};

namespace {

// The trailing space belongs to the prefix: "YII" becomes "Negotiate YII".
constexpr std::string_view kPrefix = "Negotiate ";
/// Mutual authentication, replay detection, sequencing, confidentiality and integrity.
constexpr OM_uint32 kContextFlags =
    GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_SEQUENCE_FLAG | GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG;

/// Owns a buffer that GSS filled.
class GssBuffer final {
public:
    GssBuffer() = default;
    GssBuffer(const GssBuffer&) = delete;
    GssBuffer& operator=(const GssBuffer&) = delete;
    ~GssBuffer() {
        OM_uint32 minor = 0;
        gss_release_buffer(&minor, &buffer_);
    }
    gss_buffer_t get() { return &buffer_; }
    // Goes by the length, since tokens may hold zero bytes, and copies, so the text outlives this
    // object.
    std::string text() const { return {static_cast<const char*>(buffer_.value), buffer_.length}; }

private:
    gss_buffer_desc buffer_{0, nullptr};
};

/// Owns a name that GSS made.
class GssName final {
public:
    GssName() = default;
    GssName(const GssName&) = delete;
    GssName& operator=(const GssName&) = delete;
    ~GssName() {
        OM_uint32 minor = 0;
        if (name_ != GSS_C_NO_NAME) gss_release_name(&minor, &name_);
    }
    gss_name_t* out() { return &name_; }
    gss_name_t get() const { return name_; }

private:
    gss_name_t name_ = GSS_C_NO_NAME;
};

bool importPrincipal(CVNegotiateGSSContext& context, std::string_view principal, gss_name_t* name) {
    std::string text(principal);
    gss_buffer_desc buffer{text.size(), text.data()};
    context.major = gss_import_name(&context.minor, &buffer, GSS_KRB5_NT_PRINCIPAL_NAME, name);
    return context.major == GSS_S_COMPLETE;
}

std::string tokenText(GssBuffer& token) {
    return CVNegotiateUtilitiesAddPrefix(base64Text(token.text()));
}

/// The token of a peer's text: its Base64 decoded strictly; null for an empty or undecodable one.
std::optional<std::string> tokenOf(std::string_view text) {
    auto token = base64Bytes(CVNegotiateUtilitiesRemovePrefix(text));
    if (!token || token->empty()) return std::nullopt;
    return token;
}

// Takes one initiator step and records its status. GSS creates the context on the first call, made
// with no input, and continues the one in context.context on the next; flags and target are the
// same for both.
OM_uint32 initiate(CVNegotiateGSSContext& context, gss_buffer_t input, GssBuffer& output) {
    return context.major =
               gss_init_sec_context(&context.minor, context.credential, &context.context, context.target,
                                    const_cast<gss_OID>(gss_mech_krb5), kContextFlags, GSS_C_INDEFINITE,
                                    GSS_C_NO_CHANNEL_BINDINGS, input, nullptr, output.get(), nullptr, nullptr);
}

// Names one end of the context: the target for `service`, else the source. Without a context it
// returns null and leaves the statuses alone.
std::optional<std::string> principal(CVNegotiateGSSContext& context, bool service) {
    if (context.context == GSS_C_NO_CONTEXT) return std::nullopt;
    GssName source, target;
    context.major = gss_inquire_context(&context.minor, context.context, service ? nullptr : source.out(),
                                        service ? target.out() : nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (context.major != GSS_S_COMPLETE) return std::nullopt;
    GssBuffer display;
    context.major = gss_display_name(&context.minor, service ? target.get() : source.get(), display.get(), nullptr);
    if (context.major != GSS_S_COMPLETE) return std::nullopt;
    return display.text();
}

/// The first message that GSS has for `code`, or "unknown error".
std::string statusText(OM_uint32 code, int type) {
    OM_uint32 minor = 0, more = 0;
    GssBuffer message;
    if (gss_display_status(&minor, code, type, GSS_C_NO_OID, &more, message.get()) != GSS_S_COMPLETE)
        return "unknown error";
    std::string text = message.text();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "unknown error";
    // Cuts the blanks at both ends: in "  ab " the first kept character is at 2 and the last at 3,
    // so 3 - 2 + 1 = 2 characters remain. The backward search cannot fail, since a non-blank was
    // found above.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

void CVNegotiateGSSContextDeleter::operator()(CVNegotiateGSSContext* context) const {
    CVNegotiateUtilitiesDestroyGSSContext(context);
}

CVNegotiateGSSContextPtr CVNegotiateUtilitiesCreateGSSContext() {
    return CVNegotiateGSSContextPtr(new (std::nothrow) CVNegotiateGSSContext);
}

void CVNegotiateUtilitiesDestroyGSSContext(CVNegotiateGSSContext* context) {
    if (!context) return;
    OM_uint32 minor = 0;
    if (context->context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context->context, GSS_C_NO_BUFFER);
    if (context->credential != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &context->credential);
    if (context->target != GSS_C_NO_NAME) gss_release_name(&minor, &context->target);
    delete context;
}

std::string CVNegotiateUtilitiesAddPrefix(std::string_view text) {
    return std::string(kPrefix) + std::string(text);
}

std::string CVNegotiateUtilitiesRemovePrefix(std::string_view text) {
    return withoutPrefix(text, kPrefix);
}

bool negotiateWithPassword(CVNegotiateGSSContext& context, std::string_view host, std::string_view userName,
                           std::string_view password) {
    // Only a context without credential and target is taken, so no handle is overwritten and
    // leaked. This refusal leaves the statuses as they were.
    if (context.credential != GSS_C_NO_CREDENTIAL || context.target != GSS_C_NO_NAME) return false;
    GssName user;
    if (!importPrincipal(context, userName, user.out())) return false;
    gss_buffer_desc passwordBuffer{password.size(), const_cast<char*>(password.data())};
    gss_OID_set_desc kerberos{1, const_cast<gss_OID>(gss_mech_krb5)};
    // MIT keeps the tickets that the password buys in a memory cache of this credential's own.
    context.major = gss_acquire_cred_with_password(&context.minor, user.get(), &passwordBuffer, GSS_C_INDEFINITE,
                                                   &kerberos, GSS_C_INITIATE, &context.credential, nullptr, nullptr);
    if (context.major != GSS_S_COMPLETE) return false;
    // "HTTP@host": the realm comes from the host, as the Kerberos settings map it.
    std::string service = "HTTP@" + std::string(host);
    // For host "web1" the name is "HTTP@web1". If this import fails, the credential stays in the
    // context, so a second call with it is refused above.
    gss_buffer_desc serviceBuffer{service.size(), service.data()};
    context.major = gss_import_name(&context.minor, &serviceBuffer, GSS_C_NT_HOSTBASED_SERVICE, &context.target);
    return context.major == GSS_S_COMPLETE;
}

std::optional<std::string> CVNegotiateUtilitiesGetClientChallenge(CVNegotiateGSSContext& context,
                                                                  std::string_view servicePrincipal,
                                                                  std::string_view userName, std::string_view) {
    // A credential already in the context, such as one from negotiateWithPassword, wins over
    // `userName`. With neither, GSS takes the default credential of the process.
    if (!userName.empty() && context.credential == GSS_C_NO_CREDENTIAL) {
        GssName user;
        if (!importPrincipal(context, userName, user.out())) return std::nullopt;
        // Plain initiate: MIT refuses the option bit that forbids interaction.
        context.major = gss_acquire_cred(&context.minor, user.get(), GSS_C_INDEFINITE, GSS_C_NO_OID_SET, GSS_C_INITIATE,
                                         &context.credential, nullptr, nullptr);
        if (context.major != GSS_S_COMPLETE) return std::nullopt;
    }
    if (!servicePrincipal.empty() && context.target == GSS_C_NO_NAME &&
        !importPrincipal(context, servicePrincipal, &context.target))
        return std::nullopt;
    GssBuffer token;
    // Mutual authentication means the server must still answer, so the first step succeeds with
    // GSS_S_CONTINUE_NEEDED; even GSS_S_COMPLETE counts as failure here.
    if (initiate(context, GSS_C_NO_BUFFER, token) != GSS_S_CONTINUE_NEEDED) return std::nullopt;
    return tokenText(token);
}

bool CVNegotiateUtilitiesValidateClientChallenge(CVNegotiateGSSContext& context, std::string_view clientText,
                                                 std::string* response) {
    auto token = tokenOf(clientText);
    // No GSS call has run yet, so the statuses are set by hand to give
    // CVNegotiateUtilitiesGetError something to report.
    if (!token) {
        context.major = GSS_S_DEFECTIVE_TOKEN;
        context.minor = 0;
        return false;
    }
    gss_buffer_desc input{token->size(), token->data()};
    gss_OID mechanism = GSS_C_NO_OID;
    GssBuffer output;
    // Without a credential argument GSS uses the default acceptor credential. One step must be
    // enough: if GSS asks for another token, the result is false.
    context.major =
        gss_accept_sec_context(&context.minor, &context.context, GSS_C_NO_CREDENTIAL, &input, GSS_C_NO_CHANNEL_BINDINGS,
                               nullptr, &mechanism, output.get(), nullptr, nullptr, nullptr);
    // GSS may accept through a mechanism other than Kerberos; such a context is turned down
    // although GSS completed it. `mechanism` points to GSS's own storage and is not released.
    if (context.major == GSS_S_COMPLETE && (!mechanism || !gss_oid_equal(mechanism, gss_mech_krb5))) {
        context.major = GSS_S_BAD_MECH;
        context.minor = 0;
    }
    // Written on success alone, so the caller's string stays unchanged after a failure.
    if (context.major == GSS_S_COMPLETE && response) *response = tokenText(output);
    return context.major == GSS_S_COMPLETE;
}

bool CVNegotiateUtilitiesValidateServerResponse(CVNegotiateGSSContext& context, std::string_view serverText) {
    auto token = tokenOf(serverText);
    // Without a context, initiate would begin a new exchange instead of checking the answer to the
    // one sent.
    if (!token || context.context == GSS_C_NO_CONTEXT) {
        context.major = GSS_S_DEFECTIVE_TOKEN;
        context.minor = 0;
        return false;
    }
    gss_buffer_desc input{token->size(), token->data()};
    GssBuffer output;
    return initiate(context, &input, output) == GSS_S_COMPLETE;
}

std::optional<std::string> CVNegotiateUtilitiesGetServicePrincipal(CVNegotiateGSSContext& context) {
    return principal(context, true);
}

std::optional<std::string> CVNegotiateUtilitiesGetClientPrincipal(CVNegotiateGSSContext& context) {
    return principal(context, false);
}

std::optional<Error> CVNegotiateUtilitiesGetError(const CVNegotiateGSSContext& context) {
    if (context.major == GSS_S_COMPLETE) return std::nullopt;
    Error error = Error::withDescription(std::string(CVNegotiateUtilitiesMajorStatusDomain), context.major,
                                         statusText(context.major, GSS_C_GSS_CODE));
    // The mechanism's minor code explains the major one, so it becomes the underlying error, and
    // is left out when zero.
    if (context.minor != 0)
        error.setUnderlying(Error::withDescription(std::string(CVNegotiateUtilitiesMinorStatusDomain), context.minor,
                                                   statusText(context.minor, GSS_C_MECH_CODE)));
    return error;
}

std::uint32_t CVNegotiateUtilitiesMajorStatus(const CVNegotiateGSSContext& context) {
    return context.major;
}

std::uint32_t CVNegotiateUtilitiesMinorStatus(const CVNegotiateGSSContext& context) {
    return context.minor;
}

}  // namespace corvane
