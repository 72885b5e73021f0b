/*
 * Answers directory queries from the system's user and group database through NSS, and checks
 * passwords and accounts through PAM. A search first tries a direct lookup by name or ID and walks
 * the whole database only when the query allows no such shortcut. Both ways turn a passwd or group
 * entry into a Dictionary of one-element arrays, which is matched and then cut down to the
 * requested attributes. Password and digest checks end in the same PAM routine, told whether to
 * authenticate or only check the account. Enumerations share one process-wide lock.
 */
#include "Platform/DirectorySource.h"

#include <CorvaneFoundation/Platform/Root.h>

#include <security/pam_appl.h>

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace corvane {
namespace {

/// NSS's enumeration keeps one position for the whole process; its users take turns.
std::mutex& enumerationMutex() {
    // The mutex is allocated once and never freed, so a thread still enumerating while the process
    // exits does not meet a destroyed lock.
    static auto* const mutex = new std::mutex;
    return *mutex;
}

// Attribute values are lists even when they hold one item; firstText unwraps them again.
Array text(std::string_view value) {
    return Array{Value(value)};
}

Dictionary userAttributes(const passwd& user) {
    std::string_view gecos = user.pw_gecos ? user.pw_gecos : "";
    // The full name is the part before the first comma: "Ann Lee,Room 4" gives "Ann Lee". Without
    // a comma, find returns npos and substr keeps the whole field.
    gecos = gecos.substr(0, gecos.find(','));
    Dictionary attributes{
        {std::string(kODAttributeTypeRecordType), text(kODRecordTypeUsers)},
        {std::string(kODAttributeTypeRecordName), text(user.pw_name)},
        {std::string(kODAttributeTypeUniqueID), text(std::to_string(user.pw_uid))},
        {std::string(kODAttributeTypePrimaryGroupID), text(std::to_string(user.pw_gid))},
    };
    if (!gecos.empty()) attributes[std::string(kODAttributeTypeFullName)] = text(gecos);
    return attributes;
}

Dictionary groupAttributes(const group& entry) {
    return {
        {std::string(kODAttributeTypeRecordType), text(kODRecordTypeGroups)},
        {std::string(kODAttributeTypeRecordName), text(entry.gr_name)},
        {std::string(kODAttributeTypePrimaryGroupID), text(std::to_string(entry.gr_gid))},
    };
}

const Value* attribute(const Dictionary& attributes, std::string_view name) {
    auto found = attributes.find(name);
    return found == attributes.end() ? nullptr : &found->second;
}

std::string firstText(const Dictionary& attributes, std::string_view name) {
    const Value* values = attribute(attributes, name);
    const Array* array = values ? values->array() : nullptr;
    return array && !array->empty() && array->front().string() ? *array->front().string() : std::string();
}

/// The attributes of `all` that `wanted` names, with the type and the name always.
Dictionary restrictTo(const Dictionary& all, const DirectoryAttributeList& wanted, bool withTypeAndName) {
    Dictionary chosen;
    for (const std::string& name : wanted) {
        if (auto found = all.find(name); found != all.end()) chosen[name] = found->second;
    }
    if (withTypeAndName) {
        for (auto key : {kODAttributeTypeRecordType, kODAttributeTypeRecordName}) {
            if (const Value* value = attribute(all, key)) chosen[std::string(key)] = *value;
        }
    }
    return chosen;
}

// Accepts decimal text that fits 32 bits and nothing else: "1000" gives 1000, while "12x", "-1",
// "" and "4294967296" give none.
std::optional<std::uint32_t> parseID(std::string_view digits) {
    std::uint32_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return id;
}

/// Calls one of NSS's re-entrant lookups with a buffer that grows until the entry fits. Null when there
/// is no such entry; an error when the lookup itself failed.
template <class Entry, class Lookup>
Result<std::optional<Dictionary>> lookUp(Lookup lookup, Dictionary (*convert)(const Entry&)) {
    std::vector<char> buffer(16384);
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        const int rc = lookup(&entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles from 16 KiB to at most 16 MiB; ERANGE at that size falls through and
        // is reported as an error instead of growing without end.
        if (rc == ERANGE && buffer.size() < (std::size_t{1} << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // The entry's strings point into `buffer`, so the conversion has to happen before this
        // function returns.
        if (found) return std::optional<Dictionary>(convert(*found));
        // NSS reports a missing entry in several ways, so these codes count as "not found" and not
        // as a failed lookup.
        if (rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) return std::optional<Dictionary>();
        return fail(errorFromErrno(rc, "Reading the user and group database"));
    }
}

Result<std::optional<Dictionary>> userNamed(const std::string& name) {
    return lookUp<passwd>(
        [&](passwd* e, char* b, std::size_t n, passwd** r) { return getpwnam_r(name.c_str(), e, b, n, r); },
        userAttributes);
}

Result<std::optional<Dictionary>> groupNamed(const std::string& name) {
    return lookUp<group>(
        [&](group* e, char* b, std::size_t n, group** r) { return getgrnam_r(name.c_str(), e, b, n, r); },
        groupAttributes);
}

/// Every entry of the database, in its order, until `take` answers false.
template <class Entry>
Result<void> enumerate(void (*open)(), int (*next)(Entry*, char*, std::size_t, Entry**), void (*close)(),
                       Dictionary (*convert)(const Entry&), const std::function<bool(Dictionary)>& take) {
    // The lock is held from `open` to `close`, also while `take` runs. `take` must therefore not
    // start another enumeration: std::mutex is not recursive, and the thread would wait for
    // itself.
    std::lock_guard guard(enumerationMutex());
    open();
    std::vector<char> buffer(16384);
    Result<void> outcome;
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        const int rc = next(&entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (std::size_t{1} << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == ENOENT || !found) break;
        if (rc != 0) {
            outcome = fail(errorFromErrno(rc, "Reading the user and group database"));
            break;
        }
        if (!take(convert(*found))) break;
    }
    close();
    return outcome;
}

/// A PAM conversation that answers hidden prompts with the password and shown ones with the user name.
struct Conversation {
    // Both pointers borrow strings that have to outlive the PAM handle; askPam ends the handle
    // before it returns, while its arguments still live.
    const std::string* userName;
    const std::string* password;
};

int converse(int count, const pam_message** messages, pam_response** responses, void* data) noexcept {
    if (count <= 0 || !responses) return PAM_CONV_ERR;
    const auto& conversation = *static_cast<const Conversation*>(data);
    // calloc leaves each `resp` null, which is the answer for messages that prompt for nothing,
    // such as PAM_TEXT_INFO. PAM releases the array and its strings with free, hence calloc and
    // strdup rather than new.
    auto* answers = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!answers) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const char* answer = nullptr;
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) answer = conversation.password->c_str();
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) answer = conversation.userName->c_str();
        if (answer) answers[i].resp = strdup(answer);
        if (answer && !answers[i].resp) {
            for (int j = 0; j < i; ++j) std::free(answers[j].resp);
            std::free(answers);
            return PAM_BUF_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

Error pamError(int rc, pam_handle_t* handle) {
    // Codes not listed below, such as PAM_AUTHINFO_UNAVAIL, stay a service failure, so that
    // trouble in the PAM setup is not reported as a wrong password.
    DirectoryErrorCode code = DirectoryErrorServiceFailed;
    switch (rc) {
        case PAM_AUTH_ERR:
        case PAM_USER_UNKNOWN:
        case PAM_MAXTRIES:
        case PAM_CRED_INSUFFICIENT:
            code = DirectoryErrorCredentialsRejected;
            break;
        case PAM_ACCT_EXPIRED:
        case PAM_PERM_DENIED:
            code = DirectoryErrorAccountDisabled;
            break;
        case PAM_NEW_AUTHTOK_REQD:
            code = DirectoryErrorPasswordExpired;
            break;
        default:
            break;
    }
    Error error = directoryError(code, pam_strerror(handle, rc));
    error.setUserInfoValue(std::string(kDirectoryServiceResultKey), Value(rc));
    return error;
}

class LocalDirectorySource final : public DirectorySource {
public:
    explicit LocalDirectorySource(LocalDirectoryOptions options) : options_(std::move(options)) {}

    Result<void> search(std::string_view recordType, const DirectoryQuerySpec& spec, const Sink& found) override {
        const bool users = recordType == kODRecordTypeUsers;
        // Answers true to go on: a record that does not match is skipped, and after a match the
        // sink decides.
        auto offer = [&](const Dictionary& all) {
            if (!directoryValueMatches(attribute(all, spec.attribute), spec)) return true;
            return found(FoundRecord{std::string(recordType), firstText(all, kODAttributeTypeRecordName),
                                     restrictTo(all, spec.returnAttributes, true)});
        };
        // Three layers are unwrapped here: no outer value means the query needs the enumeration,
        // an error means the lookup failed, and an empty inner value means no such record, which
        // is a successful search without results.
        if (auto direct = directLookUp(users, spec)) {
            if (!*direct) return fail(direct->error());
            if (**direct) offer(***direct);
            return {};
        }
        if (users) return enumerate<passwd>(setpwent, getpwent_r, endpwent, userAttributes, offer);
        return enumerate<group>(setgrent, getgrent_r, endgrent, groupAttributes, offer);
    }

    Result<Dictionary> fetch(std::string_view recordType, std::string_view recordName,
                             const DirectoryAttributeList& attributes) override {
        const std::string name(recordName);
        auto found = recordType == kODRecordTypeUsers ? userNamed(name) : groupNamed(name);
        if (!found) return fail(found.error());
        if (!*found) return fail(directoryError(DirectoryErrorRecordNotFound, "No record named " + name));
        return restrictTo(**found, attributes, false);
    }

    Result<void> verifyPassword(std::string_view userName, std::string_view password) override {
        // Empty passwords are refused before PAM is asked, so the outcome does not depend on how
        // its modules treat them.
        if (userName.empty() || password.empty())
            return fail(directoryError(DirectoryErrorMissingCredentials, "A user name and a password are needed"));
        return askPam(std::string(userName), std::string(password), true);
    }

    Result<std::optional<std::string>> verifyDigest(const DigestAnswer& answer) override {
        const auto secrets = underRoot("/Library/Corvane/Directory/DigestSecrets");
        auto proof = checkDigestAnswer(answer, [&](std::string_view user, std::string_view realm) {
            return readHtdigestSecret(secrets, user, realm);
        });
        if (!proof) return proof;
        // A correct digest says nothing about the state of the account, so PAM's account check
        // runs too, without authentication and hence with an empty secret. An expired account
        // fails here although its digest was right.
        if (auto account = askPam(std::string(answer.userName), std::string(), false); !account)
            return fail(account.error());
        return proof;
    }

private:
    /// A record asked for by name or ID is looked up directly, so that databases that cannot be
    /// enumerated still answer; none when the query needs the whole database.
    static std::optional<Result<std::optional<Dictionary>>> directLookUp(bool users, const DirectoryQuerySpec& spec) {
        if (spec.match != DirectoryMatch::equalTo) return std::nullopt;
        if (spec.attribute == kODAttributeTypeRecordName) return users ? userNamed(spec.value) : groupNamed(spec.value);
        // A user is looked up by unique ID, a group by primary group ID. Users asked for by
        // primary group ID go through the enumeration, since many can share one.
        const auto idAttribute = users ? kODAttributeTypeUniqueID : kODAttributeTypePrimaryGroupID;
        if (spec.attribute != idAttribute) return std::nullopt;
        const auto id = parseID(spec.value);
        // Text that is no ID can match no entry. The explicit Result matters: a bare nullopt would
        // leave the outer optional empty and send search into the enumeration.
        if (!id) return Result<std::optional<Dictionary>>(std::nullopt);
        if (users)
            return lookUp<passwd>(
                [&](passwd* e, char* b, std::size_t n, passwd** r) { return getpwuid_r(*id, e, b, n, r); },
                userAttributes);
        return lookUp<group>([&](group* e, char* b, std::size_t n, group** r) { return getgrgid_r(*id, e, b, n, r); },
                             groupAttributes);
    }

    /// Runs PAM's password check (when `authenticate`) and its account check for `user`. A product
    /// root other than "/" has its own PAM files.
    Result<void> askPam(const std::string& user, const std::string& secret, bool authenticate) const {
        Conversation conversation{&user, &secret};
        const pam_conv conv{converse, &conversation};
        pam_handle_t* handle = nullptr;
        std::string confdir;
        // An explicit directory wins over the product root's; if neither applies, `confdir` stays
        // empty and PAM gets null, which selects its default location.
        if (options_.pamConfigDirectory)
            confdir = options_.pamConfigDirectory->string();
        else if (productRoot() != std::filesystem::path("/"))
            confdir = underRoot("/etc/pam.d").string();
        int rc = pam_start_confdir(options_.pamService.c_str(), user.c_str(), &conv,
                                   confdir.empty() ? nullptr : confdir.c_str(), &handle);
        if (rc != PAM_SUCCESS) {
            Error error = pamError(rc, handle);
            if (handle) pam_end(handle, rc);
            return fail(error);
        }
        // Without authentication `rc` starts as PAM_SUCCESS, so the account check below still
        // runs. After a failed password check it is skipped, and the code of that failure is the
        // one reported.
        rc = authenticate ? pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK) : PAM_SUCCESS;
        if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        Result<void> outcome;
        if (rc != PAM_SUCCESS) outcome = fail(pamError(rc, handle));
        pam_end(handle, rc);
        return outcome;
    }

    // Set at construction and only read afterwards; each PAM check works on a handle of its own.
    LocalDirectoryOptions options_;
};

}  // namespace

std::shared_ptr<DirectorySource> makeLocalDirectorySource(LocalDirectoryOptions options) {
    return std::make_shared<LocalDirectorySource>(std::move(options));
}

}  // namespace corvane
