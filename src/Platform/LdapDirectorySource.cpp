/*
 * Answers directory searches, single-record fetches and password checks from an LDAP server.
 * Record types and attribute names are translated into object classes, server attributes and
 * filters, and the entries that come back are turned into records under our own names. The factory
 * at the end opens a TLS channel, reads the search base from the server, finds the user's DN and
 * binds, in that order, since each step needs the result of the one before. The resulting source
 * keeps that one connection and serialises its use with a mutex, while a password check opens a
 * second connection and binds there.
 */
#include "Platform/DirectorySource.h"
#include "Platform/LdapText.h"
#include "Platform/PipeSignalGuard.h"

#include <CorvaneFoundation/Platform/Root.h>

#include <ldap.h>

#include <fcntl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace corvane {
namespace {

// Bounds waits at the network level, such as connecting to a host that does not answer.
constexpr timeval kNetworkTimeout{10, 0};
// Bounds a synchronous library call and, in searchEntries, the wait for each single message. A
// long search may therefore run past 30 seconds in total as long as messages keep arriving.
constexpr timeval kOperationTimeout{30, 0};

/// How one attribute of ours is held on a server, for each record type.
struct AttributeMapping {
    std::string_view name;
    // Both lists are in order of preference: foundRecord takes the first name that has values, so
    // a user's full name comes from cn and falls back to gecos. An empty list means that the
    // record type does not hold the attribute.
    std::vector<std::string_view> users;
    std::vector<std::string_view> groups;
};

/// entryUUID (RFC 4530) is the server's own identifier of an entry; it serves as the GUID, in capitals.
const std::vector<AttributeMapping>& attributeMappings() {
    // Allocated once and never freed, so the table stays valid for calls made while static objects
    // are being destroyed. The record name must keep at least one server attribute for users and
    // for groups, because foundRecord calls front() on that list unchecked.
    static const auto* const mappings = new std::vector<AttributeMapping>{
        {kODAttributeTypeRecordName, {"uid"}, {"cn"}},
        {kODAttributeTypeUniqueID, {"uidNumber"}, {}},
        {kODAttributeTypePrimaryGroupID, {"gidNumber"}, {"gidNumber"}},
        {kODAttributeTypeFullName, {"cn", "gecos"}, {}},
        {kODAttributeTypeGUID, {"entryUUID"}, {"entryUUID"}},
    };
    return *mappings;
}

// Gives the server's names for one of our attributes, or an empty list when the attribute is
// unmapped or not held. Any record type other than users is read as groups, the same split that
// objectClass makes, so the two must change together.
std::vector<std::string_view> serverAttributes(std::string_view recordType, std::string_view attribute) {
    for (const AttributeMapping& mapping : attributeMappings()) {
        if (mapping.name == attribute) return recordType == kODRecordTypeUsers ? mapping.users : mapping.groups;
    }
    return {};
}

std::string_view objectClass(std::string_view recordType) {
    return recordType == kODRecordTypeUsers ? "posixAccount" : "posixGroup";
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char outside ASCII can have.
std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Closes the connection as well as freeing the handle. Unbinding writes to the socket, hence a
// guard of its own here: the handle may be dropped where no other guard is active.
struct LdapDeleter {
    void operator()(LDAP* ld) const {
        const PipeSignalGuard guard;  // the server may have closed the connection
        ldap_unbind_ext_s(ld, nullptr, nullptr);
    }
};
struct MessageDeleter {
    void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using LdapHandle = std::unique_ptr<LDAP, LdapDeleter>;
using LdapMessagePtr = std::unique_ptr<LDAPMessage, MessageDeleter>;

// Folds library and server result codes into our own. LDAP_CONNECT_ERROR counts as a secure
// channel failure because the library reports a failed TLS negotiation that way, while an
// unreachable host gives LDAP_SERVER_DOWN. The exact number is not lost, since ldapError stores it
// in the error.
DirectoryErrorCode codeForResult(int rc) {
    switch (rc) {
        case LDAP_INVALID_CREDENTIALS:
            return DirectoryErrorCredentialsRejected;
        case LDAP_SERVER_DOWN:
        case LDAP_TIMEOUT:
            return DirectoryErrorConnectionFailed;
        case LDAP_CONNECT_ERROR:
            return DirectoryErrorSecureChannelFailed;
        case LDAP_NO_SUCH_OBJECT:
            return DirectoryErrorRecordNotFound;
        case LDAP_FILTER_ERROR:
        case LDAP_PARAM_ERROR:
        case LDAP_INVALID_DN_SYNTAX:
            return DirectoryErrorInvalidArgument;
        default:
            return DirectoryErrorServiceFailed;
    }
}

/// The error for result `rc` of `what`, with the server's or the library's diagnostic as the reason.
Error ldapError(int rc, LDAP* ld, std::string_view what, std::optional<DirectoryErrorCode> code = {}) {
    // An explicit `code` wins over the mapping, for callers who know more about the failed step
    // than the number tells.
    Error error = directoryError(code.value_or(codeForResult(rc)), std::string(what) + ": " + ldap_err2string(rc));
    char* diagnostic = nullptr;
    // The library hands over an allocated copy of the diagnostic, which must be released even when
    // it is an empty string. `ld` may be null when no handle was made, and the error then carries
    // no reason.
    if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS && diagnostic) {
        if (*diagnostic) error.setUserInfoValue(std::string(kLocalizedFailureReasonKey), Value(diagnostic));
        ldap_memfree(diagnostic);
    }
    error.setUserInfoValue(std::string(kDirectoryServiceResultKey), Value(rc));
    return error;
}

// Keeps the connection from being inherited by programs that this process executes. It has an
// effect only once a socket exists, so it is called after connecting; before that the descriptor
// is negative and nothing happens. Setting the flag twice changes nothing.
void markCloseOnExec(LDAP* ld) {
    int descriptor = -1;
    if (ldap_get_option(ld, LDAP_OPT_DESC, &descriptor) == LDAP_OPT_SUCCESS && descriptor >= 0)
        fcntl(descriptor, F_SETFD, fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
}

/// Opens a connection whose TLS channel is verified against the system authorities under the root,
/// whatever the environment or the client library's configuration files say.
Result<LdapHandle> connect(const LdapEndpoint& endpoint) {
    const PipeSignalGuard guard;
    LDAP* raw = nullptr;
    if (int rc = ldap_initialize(&raw, endpoint.url.c_str()); rc != LDAP_SUCCESS)
        return fail(ldapError(rc, nullptr, "Connecting to the directory server", DirectoryErrorInvalidArgument));
    // Owned from here on, so each later return closes the handle. The errors below are built
    // before that happens, while the diagnostic can still be read from it.
    LdapHandle ld(raw);
    const int version = LDAP_VERSION3;
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    const int minimum = LDAP_OPT_X_TLS_PROTOCOL_TLS1_2;
    const int newContext = 0;
    const std::string authorities = underRoot("/etc/ssl/certs/ca-certificates.crt").string();
    // The order matters at the end: LDAP_OPT_X_TLS_NEWCTX builds the TLS context from the options
    // set so far, so a TLS option placed after it would not reach this connection. Clearing the
    // certificate directory leaves the named file as the source of authorities. With referrals
    // off, the library does not follow the server's pointers to other hosts. One failed option
    // stops the chain and no connection is attempted.
    const bool configured = ldap_set_option(raw, LDAP_OPT_PROTOCOL_VERSION, &version) == LDAP_OPT_SUCCESS &&
                            ldap_set_option(raw, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) == LDAP_OPT_SUCCESS &&
                            ldap_set_option(raw, LDAP_OPT_NETWORK_TIMEOUT, &kNetworkTimeout) == LDAP_OPT_SUCCESS &&
                            ldap_set_option(raw, LDAP_OPT_TIMEOUT, &kOperationTimeout) == LDAP_OPT_SUCCESS &&
                            ldap_set_option(raw, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand) == LDAP_OPT_SUCCESS &&
                            ldap_set_option(raw, LDAP_OPT_X_TLS_PROTOCOL_MIN, &minimum) == LDAP_OPT_SUCCESS &&
                            ldap_set_option(raw, LDAP_OPT_X_TLS_CACERTDIR, nullptr) == LDAP_OPT_SUCCESS &&
                            ldap_set_option(raw, LDAP_OPT_X_TLS_CACERTFILE, authorities.c_str()) == LDAP_OPT_SUCCESS &&
                            ldap_set_option(raw, LDAP_OPT_X_TLS_NEWCTX, &newContext) == LDAP_OPT_SUCCESS;
    if (!configured)
        return fail(directoryError(DirectoryErrorSecureChannelFailed, "The secure channel could not be configured"));
    if (endpoint.ldaps) {
        // Connects at once, so that an unreachable server or a failed handshake is reported here
        // and not by the first search.
        if (int rc = ldap_connect(raw); rc != LDAP_SUCCESS)
            return fail(ldapError(rc, raw, "Connecting to the directory server"));
        markCloseOnExec(raw);
    } else {
        // The connection starts in the clear and is upgraded before any search or bind is sent. If
        // the upgrade fails the function returns an error, with no fallback to plain text.
        if (int rc = ldap_start_tls_s(raw, nullptr, nullptr); rc != LDAP_SUCCESS) {
            // Apart from an unreachable server, every failure here means that there is no TLS. A
            // server refusing StartTLS would otherwise map to a general service failure, and a
            // timeout to a failed connection.
            const auto code =
                rc == LDAP_SERVER_DOWN ? DirectoryErrorConnectionFailed : DirectoryErrorSecureChannelFailed;
            return fail(ldapError(rc, raw, "Securing the connection to the directory server", code));
        }
        markCloseOnExec(raw);
    }
    return ld;
}

/// Binds with a name and password; the channel must already be up (ldaps connects on first use).
Result<void> bindAs(LDAP* ld, const std::string& dn, const std::string& password) {
    const PipeSignalGuard guard;
    // The berval points into the caller's string without copying it, and carries the length, so a
    // password containing a zero byte is sent whole.
    berval credentials{static_cast<ber_len_t>(password.size()), const_cast<char*>(password.data())};
    const int rc = ldap_sasl_bind_s(ld, dn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
    markCloseOnExec(ld);
    if (rc != LDAP_SUCCESS) return fail(ldapError(rc, ld, "Binding to the directory server"));
    return {};
}

// Returns all values of one attribute, or an empty list when the entry lacks it. Each value is
// copied with its explicit length because bervals may hold zero bytes, and the copies outlive the
// message.
std::vector<std::string> texts(LDAP* ld, LDAPMessage* entry, std::string_view attribute) {
    std::vector<std::string> values;
    berval** found = ldap_get_values_len(ld, entry, std::string(attribute).c_str());
    if (!found) return values;
    for (berval** value = found; *value; ++value) values.emplace_back((*value)->bv_val, (*value)->bv_len);
    ldap_value_free_len(found);
    return values;
}

/// Runs one search, handing each entry to `take` until it answers false.
Result<void> searchEntries(LDAP* ld, const std::string& base, const std::string& filter,
                           const std::vector<std::string>& attributes, int sizeLimit,
                           const std::function<bool(LDAPMessage* entry)>& take) {
    const PipeSignalGuard guard;
    // The library wants a null-terminated array of mutable pointers; these point into
    // `attributes`, which outlives the call. An empty list would ask for all user attributes, so
    // callers pass at least one name.
    std::vector<char*> names;
    names.reserve(attributes.size() + 1);
    for (const std::string& name : attributes) names.push_back(const_cast<char*>(name.c_str()));
    names.push_back(nullptr);
    timeval timeout = kOperationTimeout;
    int id = 0;
    int rc = ldap_search_ext(ld, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), names.data(), 0, nullptr, nullptr,
                             &timeout, sizeLimit, &id);
    if (rc != LDAP_SUCCESS) return fail(ldapError(rc, ld, "Searching the directory"));
    // Takes messages one by one until the final result arrives or `take` stops the search.
    // Messages of other kinds, such as search references, are freed and skipped.
    for (;;) {
        LDAPMessage* raw = nullptr;
        timeout = kOperationTimeout;
        rc = ldap_result(ld, id, LDAP_MSG_ONE, &timeout, &raw);
        LdapMessagePtr message(raw);
        if (rc == 0) {
            // Tells the server to stop and the library to drop late answers to this search, which
            // would otherwise collect on a connection that stays in use.
            ldap_abandon_ext(ld, id, nullptr, nullptr);
            return fail(ldapError(LDAP_TIMEOUT, ld, "Searching the directory"));
        }
        if (rc < 0) return fail(ldapError(LDAP_SERVER_DOWN, ld, "Searching the directory"));
        if (rc == LDAP_RES_SEARCH_ENTRY) {
            if (!take(message.get())) {
                ldap_abandon_ext(ld, id, nullptr, nullptr);
                return {};
            }
        } else if (rc == LDAP_RES_SEARCH_RESULT) {
            int result = LDAP_SUCCESS;
            rc = ldap_parse_result(ld, message.get(), &result, nullptr, nullptr, nullptr, nullptr, 0);
            if (rc != LDAP_SUCCESS) return fail(ldapError(rc, ld, "Searching the directory"));
            // Reaching the size limit is a normal end: the entries up to the limit have already
            // been handed to `take`. The lookups that ask for at most two entries rely on this.
            if (result != LDAP_SUCCESS && result != LDAP_SIZELIMIT_EXCEEDED)
                return fail(ldapError(result, ld, "Searching the directory"));
            return {};
        }
    }
}

class LdapDirectorySource final : public DirectorySource {
public:
    LdapDirectorySource(std::string address, LdapEndpoint endpoint, LdapHandle ld, std::string base)
        : address_(std::move(address)), endpoint_(std::move(endpoint)), ld_(std::move(ld)), base_(std::move(base)) {}

    // `found` runs while the mutex is held, so it must not call back into this source, or it would
    // deadlock. Answering false ends the search.
    Result<void> search(std::string_view recordType, const DirectoryQuerySpec& spec, const Sink& found) override {
        std::string assertion;
        // The record type is not an attribute on the server, so the condition is decided here:
        // either no record of this type can match, or the search goes on with the class as its
        // only filter.
        if (spec.attribute == kODAttributeTypeRecordType) {
            const Value type(recordType);
            if (!directoryValueMatches(&type, spec)) return {};
        } else if (spec.match != DirectoryMatch::any) {
            const auto held = serverAttributes(recordType, spec.attribute);
            // No record of this type can hold the attribute, so the answer is empty and not an
            // error. Asking for groups by full name ends here.
            if (held.empty()) return {};
            // GUIDs are handed out in capitals, so a value that comes back in a query is lowered
            // before it is compared with entryUUID.
            const bool isGuid = spec.attribute == kODAttributeTypeGUID;
            assertion = ldapAssertion(held, spec.match, isGuid ? lowerCased(spec.value) : spec.value);
        }
        // LDAP size limits are signed 32-bit numbers, and zero asks for no limit. A maximum of
        // 2147483647 is passed as it is, while 5000000000 becomes 0.
        const int limit = spec.maximumResults > 0x7fffffff ? 0 : static_cast<int>(spec.maximumResults);
        std::lock_guard guard(mutex_);
        return searchEntries(ld_.get(), base_, classFilter(recordType, assertion),
                             requestedAttributes(recordType, spec.returnAttributes), limit, [&](LDAPMessage* entry) {
                                 auto record = foundRecord(recordType, entry, spec.returnAttributes);
                                 // An entry without a readable record name is passed over and the
                                 // search continues.
                                 return !record || found(std::move(*record));
                             });
    }

    Result<Dictionary> fetch(std::string_view recordType, std::string_view recordName,
                             const DirectoryAttributeList& attributes) override {
        std::optional<FoundRecord> record;
        std::lock_guard guard(mutex_);
        auto searched = searchEntries(ld_.get(), base_, nameFilter(recordType, recordName),
                                      requestedAttributes(recordType, attributes), 2, [&](LDAPMessage* entry) {
                                          record = foundRecord(recordType, entry, attributes);
                                          // The first entry settles the fetch and the rest of the
                                          // search is abandoned. If that entry yields no record,
                                          // the outcome is the same as for no match at all.
                                          return false;
                                      });
        if (!searched) return fail(searched.error());
        if (!record)
            return fail(directoryError(DirectoryErrorRecordNotFound, "No record named " + std::string(recordName)));
        return std::move(record->attributes);
    }

    /// Binds as the user on a connection of its own, so the session's own binding stays as it is.
    Result<void> verifyPassword(std::string_view userName, std::string_view password) override {
        // An empty password must be refused before binding: LDAP treats a simple bind with a name
        // and no password as unauthenticated, and a server may answer it with success.
        if (userName.empty() || password.empty())
            return fail(directoryError(DirectoryErrorMissingCredentials, "A user name and a password are needed"));
        // The lock covers only the DN lookup on the shared connection. Connecting and binding
        // below use a separate handle, so a slow check does not hold up searches.
        auto dn = [&] {
            std::lock_guard guard(mutex_);
            return distinguishedName(ld_.get(), base_, userName);
        }();
        if (!dn) return fail(dn.error());
        auto ld = connect(endpoint_);
        if (!ld) return fail(ld.error());
        return bindAs(ld->get(), *dn, std::string(password));
    }

    std::optional<std::string> proxyAddress() const override { return address_; }

    /// The DN of a user: `userName` itself when it is one, else that of the one user with that name.
    static Result<std::string> distinguishedName(LDAP* ld, const std::string& base, std::string_view userName) {
        // A name containing '=' is returned as given, without a search, so whether it exists first
        // shows when binding.
        if (userName.find('=') != std::string_view::npos) return std::string(userName);
        std::vector<std::string> dns;
        auto searched =
            searchEntries(ld, base, nameFilter(kODRecordTypeUsers, userName), {"1.1"}, 2, [&](LDAPMessage* entry) {
                if (char* dn = ldap_get_dn(ld, entry)) {
                    dns.emplace_back(dn);
                    ldap_memfree(dn);
                }
                return true;
            });
        if (!searched) return fail(searched.error());
        // No match and several matches give the same error code as a wrong password.
        if (dns.size() != 1)
            return fail(directoryError(DirectoryErrorCredentialsRejected,
                                       "The directory server knows no single user named " + std::string(userName)));
        return dns.front();
    }

    /// The first naming context that the server's root entry names.
    static Result<std::string> namingContext(LDAP* ld) {
        char attribute[] = "namingContexts";
        char* names[] = {attribute, nullptr};
        LDAPMessage* raw = nullptr;
        timeval timeout = kOperationTimeout;
        // An empty base with base scope reads the server's root entry. namingContexts is an
        // operational attribute, which servers return only when it is requested by name.
        const int rc = ldap_search_ext_s(ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", names, 0, nullptr, nullptr,
                                         &timeout, 1, &raw);
        // Taken over before the result is checked, because a failed search can still deliver a
        // message that has to be freed.
        LdapMessagePtr message(raw);
        if (rc != LDAP_SUCCESS) return fail(ldapError(rc, ld, "Reading the directory server's naming context"));
        LDAPMessage* entry = ldap_first_entry(ld, message.get());
        auto contexts = entry ? texts(ld, entry, "namingContexts") : std::vector<std::string>{};
        if (contexts.empty())
            return fail(directoryError(DirectoryErrorServiceFailed, "The directory server names no naming context"));
        return contexts.front();
    }

private:
    // Joins the class test and an optional assertion. An empty assertion still gives a valid
    // filter: for users it is (&(objectClass=posixAccount)).
    static std::string classFilter(std::string_view recordType, const std::string& assertion) {
        return "(&(objectClass=" + std::string(objectClass(recordType)) + ")" + assertion + ")";
    }

    static std::string nameFilter(std::string_view recordType, std::string_view name) {
        return classFilter(recordType, ldapAssertion(serverAttributes(recordType, kODAttributeTypeRecordName),
                                                     DirectoryMatch::equalTo, name));
    }

    static std::vector<std::string> requestedAttributes(std::string_view recordType,
                                                        const DirectoryAttributeList& attributes) {
        std::vector<std::string> names;
        // The record name is requested even when the caller did not ask for it, since foundRecord
        // cannot build a record without it. This also keeps the list from being empty.
        for (std::string_view held : serverAttributes(recordType, kODAttributeTypeRecordName)) names.emplace_back(held);
        for (const std::string& attribute : attributes) {
            for (std::string_view held : serverAttributes(recordType, attribute)) names.emplace_back(held);
        }
        return names;
    }

    // Builds a record from an entry, or nothing when the entry has no name. It reads through ld_,
    // so the caller must hold the mutex. Requested attributes that have no mapping or no values
    // are left out of the record.
    std::optional<FoundRecord> foundRecord(std::string_view recordType, LDAPMessage* entry,
                                           const DirectoryAttributeList& attributes) const {
        const auto names = texts(ld_.get(), entry, serverAttributes(recordType, kODAttributeTypeRecordName).front());
        if (names.empty()) return std::nullopt;
        FoundRecord record{std::string(recordType), names.front(), {}};
        for (const std::string& attribute : attributes) {
            if (attribute == kODAttributeTypeRecordType || attribute == kODAttributeTypeRecordName) continue;
            for (std::string_view held : serverAttributes(recordType, attribute)) {
                auto values = texts(ld_.get(), entry, held);
                if (values.empty()) continue;
                Array array;
                for (std::string& value : values)
                    array.emplace_back(attribute == kODAttributeTypeGUID ? upperCased(std::move(value))
                                                                         : std::move(value));
                record.attributes[attribute] = std::move(array);
                // The first server attribute with values wins; values of a fallback are not added
                // to it.
                break;
            }
        }
        // Type and name are set for every record, asked for or not. Where the server holds several
        // names, only the first is kept.
        record.attributes[std::string(kODAttributeTypeRecordType)] = Array{Value(recordType)};
        record.attributes[std::string(kODAttributeTypeRecordName)] = Array{Value(names.front())};
        return record;
    }

    const std::string address_;
    const LdapEndpoint endpoint_;
    // Guards ld_, including the reading of entries received through it. The const members need no
    // lock.
    std::mutex mutex_;
    LdapHandle ld_;
    const std::string base_;
};

/// Overwrites a password before its memory is let go.
struct Scrubbed {
    std::string& text;
    // explicit_bzero is used because a plain memset just before the memory is freed may be
    // optimised away.
    ~Scrubbed() { explicit_bzero(text.data(), text.size()); }
};

}  // namespace

Result<std::shared_ptr<DirectorySource>> makeLdapDirectorySource(DirectoryProxyOptions options) {
    // Declared before the first return so that the password is overwritten on every way out. The
    // options are passed by value and outlive this object, so the reference stays valid. The
    // password must not be moved out of them, or the wrong memory would be cleared.
    Scrubbed scrub{options.password};
    const auto endpoint = ldapEndpointForAddress(options.address);
    if (!endpoint)
        return fail(
            directoryError(DirectoryErrorInvalidArgument, "Not a directory server address: " + options.address));
    if (options.userName.empty() || options.password.empty())
        return fail(directoryError(DirectoryErrorMissingCredentials, "A user name and a password are needed"));
    auto ld = connect(*endpoint);
    if (!ld) return fail(ld.error());
    // This lookup and the next run before the bind, so the server has to let an unbound client
    // read its root entry and, unless the user name is already a DN, search for users.
    auto base = LdapDirectorySource::namingContext(ld->get());
    if (!base) return fail(base.error());
    auto dn = LdapDirectorySource::distinguishedName(ld->get(), *base, options.userName);
    if (!dn) return fail(dn.error());
    // Binds the same handle that the source then keeps, so its later searches run with this user's
    // rights.
    if (auto bound = bindAs(ld->get(), *dn, options.password); !bound) return fail(bound.error());
    return std::make_shared<LdapDirectorySource>(std::move(options.address), *endpoint, std::move(*ld),
                                                 std::move(*base));
}

}  // namespace corvane
