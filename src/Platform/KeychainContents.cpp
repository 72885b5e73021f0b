/*
 * Turns a keychain's contents into a binary property list and back. Encoding builds one dictionary
 * with an array for each kind of entry, and decoding looks up the same keys through `Reader`,
 * which lets all fields be read before one call to `outcome()` tells whether they were good.
 * Decoding is all or nothing: a damaged entry fails the whole keychain. That matters because an
 * edit writes back what was decoded, so an entry skipped here would be lost from the file.
 */
#include "Platform/KeychainContents.h"

#include "Platform/KeychainSeal.h"

#include <CorvaneFoundation/Platform/PropertyList.h>

namespace corvane::keychain {
namespace {

// These names are the file format. If one is renamed, existing files no longer have the expected
// key: a required field then fails as damaged, and an optional one silently reads as empty.
constexpr std::string_view kGenericPasswords = "genericPasswords";
constexpr std::string_view kCertificates = "certificates";
constexpr std::string_view kIdentities = "identities";
constexpr std::string_view kLabel = "label";
constexpr std::string_view kAccount = "account";
constexpr std::string_view kService = "service";
constexpr std::string_view kData = "data";
constexpr std::string_view kAccessDescription = "accessDescription";
constexpr std::string_view kTrustedApplications = "trustedApplications";
constexpr std::string_view kCertificate = "certificate";
constexpr std::string_view kSubject = "subject";
constexpr std::string_view kPrivateKey = "privateKey";

// Uses the code `Undecryptable`, so callers tell damage from a failed unseal by the message, not
// by the code.
Error damaged(std::string_view what) {
    return keychainError(static_cast<int>(KeychainError::Undecryptable),
                         std::string("The keychain's contents are damaged: ") + std::string(what));
}

/// Reads fields of one dictionary, remembering the first one that is missing or of the wrong kind.
class Reader final {
public:
    // Keeps a pointer into the value, which must outlive the reader.
    explicit Reader(const Value& value) : dictionary_(value.dictionary()) {
        if (dictionary_ == nullptr) bad_ = "not a dictionary";
    }
    // A missing key gives an empty string and no error; only a value of another kind marks the
    // dictionary as bad. `data` and `array` follow the same rule.
    std::string text(std::string_view key) {
        const Value* value = find(key);
        if (value != nullptr && value->string() != nullptr) return *value->string();
        if (value != nullptr) bad_ = key;
        return {};
    }
    Bytes data(std::string_view key) {
        const Value* value = find(key);
        if (value != nullptr && value->data() != nullptr) return *value->data();
        if (value != nullptr) bad_ = key;
        return {};
    }
    const Array& array(std::string_view key) {
        // Allocated once and never freed, so the returned reference stays valid even while the
        // program shuts down.
        static const Array* const kEmpty = new Array;
        const Value* value = find(key);
        if (value != nullptr && value->array() != nullptr) return *value->array();
        if (value != nullptr) bad_ = key;
        return *kEmpty;
    }
    std::vector<std::string> texts(std::string_view key) {
        std::vector<std::string> out;
        for (const Value& element : array(key)) {
            // An element that is not a string is left out, but the mark makes `outcome()` fail, so
            // the shortened list is not used.
            if (element.string() == nullptr)
                bad_ = key;
            else
                out.push_back(*element.string());
        }
        return out;
    }
    // Tests presence only. The kind is checked by the getter for the same key, so a required field
    // needs both calls.
    void require(std::string_view key) {
        if (find(key) == nullptr) bad_ = key;
    }
    // Must come after all reads, since each getter can still set the mark.
    Result<void> outcome() const {
        if (bad_.empty()) return {};
        return fail(damaged(bad_));
    }

private:
    const Value* find(std::string_view key) {
        if (dictionary_ == nullptr) return nullptr;
        auto at = dictionary_->find(key);
        return at == dictionary_->end() ? nullptr : &at->second;
    }

    const Dictionary* dictionary_;
    std::string bad_;
};

Value encode(const KeychainCertificate& certificate) {
    return Value(Dictionary{{std::string(kCertificate), Value(certificate.der)},
                            {std::string(kSubject), Value(certificate.subject)}});
}

Result<KeychainCertificate> decodeCertificate(const Value& value) {
    Reader reader(value);
    // The subject is optional: without it the certificate decodes with an empty subject.
    reader.require(kCertificate);
    KeychainCertificate certificate{.der = reader.data(kCertificate), .subject = reader.text(kSubject)};
    if (auto ok = reader.outcome(); !ok) return fail(ok.error());
    return certificate;
}

Value encode(const KeychainGenericPassword& item) {
    Array applications(item.access.trustedApplications.begin(), item.access.trustedApplications.end());
    return Value(Dictionary{{std::string(kLabel), Value(item.label)},
                            {std::string(kAccount), Value(item.account)},
                            {std::string(kService), Value(item.service)},
                            {std::string(kData), Value(item.data)},
                            {std::string(kAccessDescription), Value(item.access.description)},
                            {std::string(kTrustedApplications), Value(std::move(applications))}});
}

Result<KeychainGenericPassword> decodeGenericPassword(const Value& value) {
    Reader reader(value);
    // An item must name its service and account. The other fields may be absent, and an absent
    // list of applications reads as empty, which lets no program fetch the data.
    reader.require(kService);
    reader.require(kAccount);
    KeychainGenericPassword item{.label = reader.text(kLabel),
                                 .account = reader.text(kAccount),
                                 .service = reader.text(kService),
                                 .data = reader.data(kData),
                                 .access = {.description = reader.text(kAccessDescription),
                                            .trustedApplications = reader.texts(kTrustedApplications)}};
    if (auto ok = reader.outcome(); !ok) return fail(ok.error());
    return item;
}

// Stops at the first element that fails and answers its error, never a partial list. An empty
// array gives an empty list.
template <class T, class Decode>
Result<std::vector<T>> decodeAll(const Array& values, Decode decode) {
    std::vector<T> out;
    out.reserve(values.size());
    for (const Value& value : values) {
        auto item = decode(value);
        if (!item) return fail(item.error());
        out.push_back(std::move(*item));
    }
    return out;
}

}  // namespace

Result<Bytes> encodeContents(const Contents& contents) {
    Array passwords;
    for (const auto& item : contents.genericPasswords) passwords.push_back(encode(item));
    Array certificates;
    for (const auto& certificate : contents.certificates) certificates.push_back(encode(certificate));
    Array identities;
    for (const auto& identity : contents.identities) {
        // An identity is its certificate's dictionary with the private key added, which is why
        // decoding can hand the same element to `decodeCertificate`. `dictionary()` is not null
        // here because `encode` has just made one.
        Value value = encode(identity.certificate);
        value.dictionary()->insert_or_assign(std::string(kPrivateKey), Value(identity.privateKey));
        identities.push_back(std::move(value));
    }
    return writePropertyList(Value(Dictionary{{std::string(kGenericPasswords), Value(std::move(passwords))},
                                              {std::string(kCertificates), Value(std::move(certificates))},
                                              {std::string(kIdentities), Value(std::move(identities))}}),
                             PropertyListFormat::Binary);
}

Result<Contents> decodeContents(std::span<const std::uint8_t> plist) {
    auto value = readPropertyList(plist);
    // A list that cannot be parsed is reported as damage too, with the parser's message in place
    // of a field name.
    if (!value) return fail(damaged(value.error().localizedDescription()));
    Reader reader(*value);
    Contents contents;
    // A missing array reads as no entries. Keys unknown to this code are ignored and are gone
    // after the next write, since encoding writes only the known ones.
    auto passwords = decodeAll<KeychainGenericPassword>(reader.array(kGenericPasswords), decodeGenericPassword);
    auto certificates = decodeAll<KeychainCertificate>(reader.array(kCertificates), decodeCertificate);
    auto identities =
        decodeAll<KeychainIdentity>(reader.array(kIdentities), [](const Value& element) -> Result<KeychainIdentity> {
            auto certificate = decodeCertificate(element);
            if (!certificate) return fail(certificate.error());
            // A second reader over the same element checks the private key, as the one inside
            // `decodeCertificate` looks only at the certificate's fields.
            Reader keyReader(element);
            keyReader.require(kPrivateKey);
            KeychainIdentity identity{.certificate = std::move(*certificate),
                                      .privateKey = keyReader.data(kPrivateKey)};
            if (auto ok = keyReader.outcome(); !ok) return fail(ok.error());
            return identity;
        });
    // Checked before the lists because a top-level value of the wrong kind reads as an empty
    // array. Without this check it would pass as a keychain with no such entries, and the next
    // edit would write that loss to the file.
    if (auto ok = reader.outcome(); !ok) return fail(ok.error());
    if (!passwords) return fail(passwords.error());
    if (!certificates) return fail(certificates.error());
    if (!identities) return fail(identities.error());
    return Contents{.genericPasswords = std::move(*passwords),
                    .certificates = std::move(*certificates),
                    .identities = std::move(*identities)};
}

}  // namespace corvane::keychain
