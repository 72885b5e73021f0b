// The certificate reader: any input gives certificates or an error, and every certificate read can be
// asked everything.

#include <CorvaneFoundation/Platform/X509.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    auto certificates = X509Certificate::importAll({data, size});
    if (!certificates) return 0;
    for (const auto& certificate : *certificates) {
        (void)certificate.commonName();
        (void)certificate.subjectSummary();
        (void)certificate.issuerSummary();
        (void)certificate.subjectText();
        (void)certificate.notBefore();
        (void)certificate.notAfter();
        (void)certificate.serialNumber();
        (void)certificate.signatureAlgorithmOid();
        (void)certificate.isSelfSigned();
        (void)X509Certificate::fromDer(certificate.der());
    }
    return 0;
}
