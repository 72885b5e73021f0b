/*
 * Wraps one X.509 certificate with the settings kept beside it, and turns both into a dictionary
 * and back. certificateWithDictionary imports the certificate from its exported bytes and then
 * fills in the rest; settingsDictionary writes the stored part out again. Dates and icon are
 * derived from the certificate whenever it is set. The state sits in one Fields object guarded by
 * mutex_, and the getters return copies, so derived texts such as name() are built without holding
 * the lock.
 */
#include <CorvaneFoundation/System/Certificates/CVCertificate.h>

#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Unicode.h>
#include <CorvaneFoundation/System/Certificates/KPLDigestAndSubject.h>

#include <array>
#include <filesystem>
#include <utility>

namespace corvane {

// Touched only with the owner's mutex_ held, except during construction and while
// certificateWithDictionary fills an object that nobody else has yet.
struct CVCertificate::Fields {
    X509Certificate certificate;
    // The exported bytes that the settings store and isEqual compares; setSecCertificateRef does
    // not change them.
    std::optional<Bytes> certificateData;
    std::optional<Bytes> persistentReference;
    std::optional<std::string> fingerprint;
    std::optional<std::string> identifier;
    // Derived by updateFromCertificateRef; a value from setIcon lasts until that runs again.
    std::string icon;
    std::optional<Date> startDate;
    std::optional<Date> endDate;
    // Taken from the private key's file name on loading; settingsDictionary does not write it.
    std::optional<std::string> exportIdentifier;
    std::optional<std::string> exportPathForCertificate;
    std::optional<std::string> exportPathForCertificateAuthorityChain;
    std::optional<std::string> exportPathForPrivateKey;
    std::optional<std::string> exportPathForConcatenation;
    bool hasAccessiblePrivateKey = false;
};

namespace {

constexpr std::string_view kPersistentReferenceKey = "certificatePersistentReference";
constexpr std::string_view kExportedDataKey = "certificateExportedData";
constexpr std::string_view kFingerprintKey = "fingerprint";
constexpr std::string_view kIdentifierKey = "identifier";
constexpr std::string_view kHasAccessiblePrivateKeyKey = "hasAccessiblePrivateKey";

/// The four export paths: the member, its key, and the older key that is still read.
struct ExportPathKey {
    std::optional<std::string> CVCertificate::Fields::*member;
    std::string_view key;
    std::string_view olderKey;
};
// The certificate's own path must stay first: certificateWithDictionary looks at entry 0 to tell
// which set of keys a dictionary uses.
constexpr std::array<ExportPathKey, 4> kExportPathKeys{{
    {&CVCertificate::Fields::exportPathForCertificate, "exportPathForCertificate", "certificatePath"},
    {&CVCertificate::Fields::exportPathForCertificateAuthorityChain, "exportPathForCertificateAuthorityChain",
     "certificateChainPath"},
    {&CVCertificate::Fields::exportPathForPrivateKey, "exportPathForPrivateKey", "privateKeyPath"},
    {&CVCertificate::Fields::exportPathForConcatenation, "exportPathForConcatenation", "certificateConcatenatedPath"},
}};

/// The signature algorithms that have a name here, by OID.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSignatureTypes{{
    {"1.2.840.113549.1.1.5", CVCertificateSignatureTypeSHA1WithRSA},
    {"1.2.840.113549.1.1.11", CVCertificateSignatureTypeSHA256WithRSA},
    {"1.2.840.113549.1.1.13", CVCertificateSignatureTypeSHA512WithRSA},
}};

// A value of another type counts as absent, so it gives null and no error.
std::optional<std::string> stringFor(const Dictionary& settings, std::string_view key) {
    const auto it = settings.find(key);
    if (it == settings.end() || !it->second.string()) return std::nullopt;
    return *it->second.string();
}

std::optional<Bytes> dataFor(const Dictionary& settings, std::string_view key) {
    const auto it = settings.find(key);
    if (it == settings.end() || !it->second.data()) return std::nullopt;
    return *it->second.data();
}

/// The file name of `path` without its last two extensions.
std::string withoutTwoExtensions(const std::string& path) {
    // For "/certs/web.ab12.key.pem" the name is cut to "web.ab12.key" and then to "web.ab12".
    std::string name = std::filesystem::path(path).filename().string();
    for (int i = 0; i < 2; ++i) {
        const auto dot = name.rfind('.');
        // A dot in front belongs to the name, so ".pem" stays whole and is not cut to nothing.
        if (dot == std::string::npos || dot == 0) break;
        name.erase(dot);
    }
    return name;
}

/// "IntermediateCA_<Host>_<n>" and "Intermediate CA_<Host>_<n>" give "<host> OD Intermediate CA".
std::string issuerDisplayName(const std::string& issuer) {
    const auto first = issuer.find('_');
    const auto second = first == std::string::npos ? first : issuer.find('_', first + 1);
    // Exactly two underscores are needed; a host that itself contains one leaves the issuer
    // unchanged.
    if (second == std::string::npos || issuer.find('_', second + 1) != std::string::npos) return issuer;
    const std::string_view kind = std::string_view(issuer).substr(0, first);
    if (kind != "IntermediateCA" && kind != "Intermediate CA") return issuer;
    // For "IntermediateCA_HOST1_1" the underscores are at 14 and 20, so the 20 - 14 - 1 = 5
    // characters from 15 on give "HOST1", shown as "host1".
    return format(CVFoundationLocalizedString("%@ OD Intermediate CA", "Name of a directory's intermediate CA"),
                  toLower(std::string_view(issuer).substr(first + 1, second - first - 1)));
}

/// The first certificate of `exported`, or the import's status.
tl::expected<X509Certificate, std::int64_t> importFirst(const std::optional<Bytes>& exported) {
    // Absent data, unreadable data and data without a certificate get different statuses, so the
    // console line tells them apart.
    if (!exported) return tl::unexpected(kKPLStatusParameterError);
    auto certificates = X509Certificate::importAll(*exported);
    if (!certificates) return tl::unexpected(kKPLStatusUnknownFormat);
    if (certificates->empty()) return tl::unexpected(kKPLStatusItemNotFound);
    return std::move(certificates->front());
}

// The copy is complete before the lock is let go, so the caller's value is its own. The mutex is
// not recursive: a caller must not hold it already.
template <class T>
T read(std::mutex& mutex, const CVCertificate::Fields& fields, T CVCertificate::Fields::*member) {
    std::lock_guard lock(mutex);
    return fields.*member;
}

// Changes the one member and nothing computed from it.
template <class T>
void write(std::mutex& mutex, CVCertificate::Fields& fields, T CVCertificate::Fields::*member, T value) {
    std::lock_guard lock(mutex);
    fields.*member = std::move(value);
}

}  // namespace

CVCertificate::CVCertificate(X509Certificate certificate)
    : fields_(std::make_unique<Fields>(Fields{.certificate = std::move(certificate)})) {
    updateFromCertificateRef();
}

// Defaulted here because destroying fields_ needs the full definition of Fields.
CVCertificate::~CVCertificate() = default;

std::shared_ptr<CVCertificate> CVCertificate::certificateWithDictionary(const Dictionary& settings) {
    const auto exported = dataFor(settings, kExportedDataKey);
    auto imported = importFirst(exported);
    if (!imported) {
        consoleLogFormat("%@: SecItemImport() failed with status: %d", "<CVCertificate>", imported.error());
        return nullptr;
    }
    std::shared_ptr<CVCertificate> certificate(new CVCertificate(std::move(*imported)));

    // No lock is taken, since no other thread can know this object yet.
    Fields& f = *certificate->fields_;
    f.persistentReference = dataFor(settings, kPersistentReferenceKey);
    f.certificateData = exported;
    f.fingerprint = stringFor(settings, kFingerprintKey);
    f.identifier = stringFor(settings, kIdentifierKey);

    // One set of keys serves all four paths and the two are not mixed: with
    // "exportPathForCertificate" present, a "privateKeyPath" beside it is ignored, and the private
    // key's path stays null unless its newer key is there too.
    const bool current = settings.contains(kExportPathKeys[0].key);
    if (current || settings.contains(kExportPathKeys[0].olderKey))
        for (const auto& path : kExportPathKeys)
            f.*path.member = stringFor(settings, current ? path.key : path.olderKey);
    if (f.exportPathForPrivateKey) f.exportIdentifier = withoutTwoExtensions(*f.exportPathForPrivateKey);

    const auto accessible = settings.find(kHasAccessiblePrivateKeyKey);
    // A stored flag wins, even when it is false. Without one, a non-empty private key path counts
    // as access.
    f.hasAccessiblePrivateKey = accessible != settings.end()
                                    ? accessible->second.boolValue()
                                    : f.exportPathForPrivateKey && !f.exportPathForPrivateKey->empty();
    return certificate;
}

Dictionary CVCertificate::settingsDictionary() const {
    std::lock_guard lock(mutex_);
    const Fields& f = *fields_;
    Dictionary settings;
    if (f.persistentReference) settings.emplace(kPersistentReferenceKey, *f.persistentReference);
    if (f.certificateData) settings.emplace(kExportedDataKey, *f.certificateData);
    if (f.fingerprint) settings.emplace(kFingerprintKey, *f.fingerprint);
    if (f.identifier) settings.emplace(kIdentifierKey, *f.identifier);
    settings.emplace(kHasAccessiblePrivateKeyKey, f.hasAccessiblePrivateKey);
    // Reading recognises the newer keys by the certificate's path, so without that path the other
    // three are not written either. Values read under the older keys come out under the newer
    // ones.
    if (f.exportPathForCertificate)
        for (const auto& path : kExportPathKeys)
            if (const auto& value = f.*path.member) settings.emplace(path.key, *value);
    return settings;
}

bool CVCertificate::isEqual(const CVCertificate& other) const {
    if (&other == this) return true;
    // Each side's bytes are copied under its own lock in turn. The two locks are not held
    // together, so threads comparing a pair in opposite order cannot block each other.
    const auto data = certificateData();
    return data && data == other.certificateData();  // absent data equals nothing
}

void CVCertificate::setSecCertificateRef(X509Certificate certificate) {
    {
        // The inner block frees the mutex before updateFromCertificateRef locks it again; with one
        // scope the thread would deadlock on itself.
        std::lock_guard lock(mutex_);
        fields_->certificate = std::move(certificate);
    }
    updateFromCertificateRef();
}

// Recomputes the dates and the icon, overwriting what setStartDate, setEndDate or setIcon stored.
void CVCertificate::updateFromCertificateRef() {
    std::lock_guard lock(mutex_);
    Fields& f = *fields_;
    f.startDate = f.certificate.notBefore();
    f.endDate = f.certificate.notAfter();
    // A certificate without an end date counts as expired. The comparison is made now and not
    // repeated later, so the icon does not change by itself when the date passes.
    const bool expired = !f.endDate || *f.endDate < Date::now();
    f.icon = std::string(f.certificate.isSelfSigned() ? "CertSmallRoot" : "CertSmallStd") + (expired ? "_Invalid" : "");
}

std::string CVCertificate::shortName() const {
    return secCertificateRef().subjectSummary();
}

std::optional<std::string> CVCertificate::issuer() const {
    // One copy answers both questions, even if another thread replaces the certificate in between.
    const X509Certificate certificate = secCertificateRef();
    if (certificate.issuerFields().empty()) return std::nullopt;
    return certificate.issuerSummary();
}

// Joins subject and issuer, as in "web1 - host1 OD Intermediate CA" with the untranslated texts;
// the subject stands alone when there is no issuer.
std::string CVCertificate::name() const {
    std::string subject = shortName();
    std::optional<std::string> second;
    // Tested first, because the issuer of a self-signed certificate would only repeat the subject.
    if (isSelfSigned())
        second = CVFoundationLocalizedString("Self-signed", "Issuer of a certificate that signed itself");
    else if (auto issuerName = issuer())
        second = issuerDisplayName(*issuerName);
    if (!second) return subject;
    return format(CVFoundationLocalizedString("%@ - %@", "Certificate name: subject - issuer"), subject, *second);
}

std::string CVCertificate::serialNumber() const {
    return secCertificateRef().serialNumber();
}

std::string CVCertificate::signatureType() const {
    const std::string oid = secCertificateRef().signatureAlgorithmOid();
    // An algorithm outside the table gives an empty string, not an error.
    for (const auto& [known, name] : kSignatureTypes)
        if (oid == known) return std::string(name);
    return {};
}

bool CVCertificate::isSelfSigned() const {
    return secCertificateRef().isSelfSigned();
}

std::string CVCertificate::description() const {
    return format("<CVCertificate: %@>", identifier().value_or(shortName()));
}

// The stored properties, each read and written whole under the lock.
X509Certificate CVCertificate::secCertificateRef() const {
    return read(mutex_, *fields_, &Fields::certificate);
}

std::optional<Bytes> CVCertificate::certificateData() const {
    return read(mutex_, *fields_, &Fields::certificateData);
}
// Does not import the bytes: the certificate stays, while isEqual and settingsDictionary use the
// new data.
void CVCertificate::setCertificateData(std::optional<Bytes> data) {
    write(mutex_, *fields_, &Fields::certificateData, std::move(data));
}
std::optional<Bytes> CVCertificate::persistentReference() const {
    return read(mutex_, *fields_, &Fields::persistentReference);
}
void CVCertificate::setPersistentReference(std::optional<Bytes> reference) {
    write(mutex_, *fields_, &Fields::persistentReference, std::move(reference));
}
std::optional<std::string> CVCertificate::fingerprint() const {
    return read(mutex_, *fields_, &Fields::fingerprint);
}
void CVCertificate::setFingerprint(std::optional<std::string> fingerprint) {
    write(mutex_, *fields_, &Fields::fingerprint, std::move(fingerprint));
}
std::optional<std::string> CVCertificate::identifier() const {
    return read(mutex_, *fields_, &Fields::identifier);
}
void CVCertificate::setIdentifier(std::optional<std::string> identifier) {
    write(mutex_, *fields_, &Fields::identifier, std::move(identifier));
}
std::string CVCertificate::icon() const {
    return read(mutex_, *fields_, &Fields::icon);
}
void CVCertificate::setIcon(std::string icon) {
    write(mutex_, *fields_, &Fields::icon, std::move(icon));
}
std::optional<Date> CVCertificate::startDate() const {
    return read(mutex_, *fields_, &Fields::startDate);
}
void CVCertificate::setStartDate(std::optional<Date> date) {
    write(mutex_, *fields_, &Fields::startDate, date);
}
std::optional<Date> CVCertificate::endDate() const {
    return read(mutex_, *fields_, &Fields::endDate);
}
// Leaves the icon as it is, even if the new date has passed.
void CVCertificate::setEndDate(std::optional<Date> date) {
    write(mutex_, *fields_, &Fields::endDate, date);
}
std::optional<std::string> CVCertificate::exportIdentifier() const {
    return read(mutex_, *fields_, &Fields::exportIdentifier);
}
void CVCertificate::setExportIdentifier(std::optional<std::string> identifier) {
    write(mutex_, *fields_, &Fields::exportIdentifier, std::move(identifier));
}
std::optional<std::string> CVCertificate::exportPathForCertificate() const {
    return read(mutex_, *fields_, &Fields::exportPathForCertificate);
}
// Setting null here also keeps the other three paths out of settingsDictionary.
void CVCertificate::setExportPathForCertificate(std::optional<std::string> path) {
    write(mutex_, *fields_, &Fields::exportPathForCertificate, std::move(path));
}
std::optional<std::string> CVCertificate::exportPathForCertificateAuthorityChain() const {
    return read(mutex_, *fields_, &Fields::exportPathForCertificateAuthorityChain);
}
void CVCertificate::setExportPathForCertificateAuthorityChain(std::optional<std::string> path) {
    write(mutex_, *fields_, &Fields::exportPathForCertificateAuthorityChain, std::move(path));
}
std::optional<std::string> CVCertificate::exportPathForPrivateKey() const {
    return read(mutex_, *fields_, &Fields::exportPathForPrivateKey);
}
// exportIdentifier and hasAccessiblePrivateKey may have been worked out from the path on loading;
// they do not follow a later change.
void CVCertificate::setExportPathForPrivateKey(std::optional<std::string> path) {
    write(mutex_, *fields_, &Fields::exportPathForPrivateKey, std::move(path));
}
std::optional<std::string> CVCertificate::exportPathForConcatenation() const {
    return read(mutex_, *fields_, &Fields::exportPathForConcatenation);
}
void CVCertificate::setExportPathForConcatenation(std::optional<std::string> path) {
    write(mutex_, *fields_, &Fields::exportPathForConcatenation, std::move(path));
}
bool CVCertificate::hasAccessiblePrivateKey() const {
    return read(mutex_, *fields_, &Fields::hasAccessiblePrivateKey);
}
void CVCertificate::setHasAccessiblePrivateKey(bool accessible) {
    write(mutex_, *fields_, &Fields::hasAccessiblePrivateKey, accessible);
}

}  // namespace corvane
