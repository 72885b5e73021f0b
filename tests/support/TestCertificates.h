#pragma once

// Certificates for TLS tests, made with OpenSSL when the test runs: a certificate authority and
// server certificates signed by it or by themselves, written into a scratch product root.

#include <CorvaneFoundation/Platform/Value.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::test {

/// One server certificate with its key, both PEM files, and the certificate's DER form.
struct TestServerCertificate {
    std::filesystem::path certificate;
    std::filesystem::path privateKey;
    Bytes der;
};

struct TestCertificates {
    std::filesystem::path authority;   ///< <root>/etc/ssl/certs/ca-certificates.crt: the authority alone
    TestServerCertificate server;      ///< "localhost", 127.0.0.1 and the extra addresses, signed by the authority
    TestServerCertificate expired;     ///< the same names, signed by the authority, expired yesterday
    TestServerCertificate otherName;   ///< "other.invalid" only, signed by the authority
    TestServerCertificate selfSigned;  ///< "localhost" and 127.0.0.1, signed by itself

    /// Makes them all under `root` (created if need be); `extraAddresses` (IPv4 or IPv6 literals) are
    /// named by `server` too. Throws std::runtime_error on failure.
    static TestCertificates make(const std::filesystem::path& root,
                                 const std::vector<std::string>& extraAddresses = {});
};

}  // namespace corvane::test
