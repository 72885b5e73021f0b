#pragma once

#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

/// Certificates made by the openssl command in a scratch folder, and what the command says of them.
/// One RSA key serves every certificate, so that a test pays for one key generation.
class OpenSslCertificates {
public:
    OpenSslCertificates() {
        std::string pattern = (std::filesystem::temp_directory_path() / "certificates-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        run({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path("key.pem")});
    }
    ~OpenSslCertificates() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    OpenSslCertificates(const OpenSslCertificates&) = delete;
    OpenSslCertificates& operator=(const OpenSslCertificates&) = delete;

    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    std::string keyPath() const { return path("key.pem"); }

    /// Runs openssl with `arguments`; its standard output. A failure fails the test.
    std::string run(std::vector<std::string> arguments) const {
        const auto result = CVRunTask("/usr/bin/openssl", arguments);
        EXPECT_EQ(result.status, 0) << result.standardError.value_or("");
        return result.standardOutput.value_or("");
    }

    /// A self-signed certificate `name`.pem with `subject` ("/CN=.../O=...").
    std::string selfSigned(const std::string& name, const std::string& subject, const std::string& digest = "-sha256",
                           const std::string& days = "30") const {
        run({"req", "-x509", "-utf8", "-key", keyPath(), "-subj", subject, digest, "-days", days, "-out",
             path(name + ".pem")});
        return path(name + ".pem");
    }

    /// `name`.pem with `subject`, issued by the self-signed certificate at `issuerPath`.
    std::string issued(const std::string& name, const std::string& subject, const std::string& issuerPath) const {
        run({"req", "-new", "-utf8", "-key", keyPath(), "-subj", subject, "-out", path(name + ".csr")});
        run({"x509", "-req", "-in", path(name + ".csr"), "-CA", issuerPath, "-CAkey", keyPath(), "-set_serial",
             "0x1F2E3D4C5B6A", "-sha256", "-days", "30", "-out", path(name + ".pem")});
        return path(name + ".pem");
    }

    /// The identifier as openssl sees the certificate: its SHA-256 fingerprint and its common name.
    std::string identifierOf(const std::string& pemPath) const {
        std::string fingerprint = field(run({"x509", "-in", pemPath, "-noout", "-fingerprint", "-sha256"}), "=");
        std::erase(fingerprint, ':');
        std::transform(fingerprint.begin(), fingerprint.end(), fingerprint.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::string subject =
            run({"x509", "-in", pemPath, "-noout", "-subject", "-nameopt", "multiline,utf8,-esc_msb"});
        const auto at = subject.rfind("commonName");  // the most specific of several
        const std::string commonName = at == std::string::npos ? "(unknown)" : field(subject.substr(at), "= ");
        return "SHA-256:" + fingerprint + ":\"" + commonName + "\"";
    }

    /// The text after `separator` on the first line of `output`.
    static std::string field(const std::string& output, const std::string& separator) {
        const std::string line = output.substr(0, output.find('\n'));
        return line.substr(line.find(separator) + separator.size());
    }

    /// A date as "openssl x509 -startdate" shows it ("Jan  1 16:10:48 2027 GMT"), as seconds since 1970.
    static double secondsSince1970(const std::string& text) {
        std::tm broken{};
        strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &broken);
        return static_cast<double>(timegm(&broken));
    }

    static std::string fileText(const std::string& path) {
        auto bytes = readFile(path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

private:
    std::filesystem::path folder_;
};

}  // namespace corvane::testing
