/*
 * Builds a throwaway LDAP server in a scratch folder and ties its life to one object. Starting it
 * goes strictly in order: check the programs, make the folder, make the certificates, write the
 * configuration and data, load the database, then start slapd and wait for both ports. Each step
 * reads files that earlier ones left in the folder. A step that reports failure fills `whyNot` and
 * returns null, and the half-built peer's destructor then clears up whatever exists so far.
 */
#include "support/SlapdPeer.h"

#include "support/PeerLaunch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// The order matters, since slapd reads the includes one after another: cosine builds on core, and
// inetorgperson on both.
constexpr const char* kSchemas[] = {"core", "cosine", "nis", "inetorgperson"};
constexpr const char* kUsers[] = {"ann", "bob", "carol", "dave", "eve"};

/// Runs a program to its end with output to `log`; its exit status, or -1.
int run(const std::vector<std::string>& args, const fs::path& log) {
    const pid_t pid = spawnLogged(args, log);
    return pid > 0 ? exitStatusOf(pid) : -1;
}

bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// The directory's contents as LDIF, where a blank line ends an entry. That is why each piece of
// text closes with two newlines.
std::string ldif() {
    std::string text =
        "dn: dc=example,dc=test\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
        "dn: ou=people,dc=example,dc=test\nobjectClass: organizationalUnit\nou: people\n\n"
        "dn: ou=groups,dc=example,dc=test\nobjectClass: organizationalUnit\nou: groups\n\n";
    int uid = 1001;
    for (const char* user : kUsers) {
        // Numbers follow the order of kUsers: ann gets 1001, bob 1002 and so on to eve with 1005.
        // A name inserted in front would shift all those after it.
        const std::string name(user), id = std::to_string(uid++);
        text += "dn: uid=" + name +
                ",ou=people,dc=example,dc=test\nobjectClass: inetOrgPerson\nobjectClass: "
                "posixAccount\nuid: " +
                name + "\ncn: " + name + " Example\nsn: Example\nuidNumber: " + id +
                "\ngidNumber: 20\nhomeDirectory: /home/" + name + "\nuserPassword: " + name + "-secret\n\n";
    }
    text += "dn: cn=staff,ou=groups,dc=example,dc=test\nobjectClass: posixGroup\ncn: staff\ngidNumber: 20\n\n";
    text +=
        "dn: cn=com.tarvik.access_web,ou=groups,dc=example,dc=test\nobjectClass: posixGroup\n"
        "cn: com.tarvik.access_web\ngidNumber: 1500\n\n";
    return text;
}

std::string configuration(const fs::path& folder) {
    std::string text;
    for (const char* schema : kSchemas) text += std::string("include /etc/ldap/schema/") + schema + ".schema\n";
    text += "modulepath /usr/lib/ldap\nmoduleload back_mdb\n";
    text += "pidfile " + (folder / "slapd.pid").string() + "\n";
    text += "TLSCertificateFile " + (folder / "cert.pem").string() + "\n";
    text += "TLSCertificateKeyFile " + (folder / "key.pem").string() + "\n";
    text += "database mdb\nmaxsize 10485760\nsuffix \"dc=example,dc=test\"\n";
    text += "rootdn \"cn=admin,dc=example,dc=test\"\nrootpw admin-secret\n";
    text += "directory " + (folder / "db").string() + "\n";
    // slapd uses the first access rule that matches, so the password rule has to come before the
    // general one, which would otherwise let everybody read passwords. The `auth` right for
    // anonymous clients is what lets them log in with a password at all.
    text += "access to attrs=userPassword by anonymous auth by self write by * none\naccess to * by * read\n";
    return text;
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

}  // namespace

std::unique_ptr<SlapdPeer> SlapdPeer::start(std::string& whyNot) {
    for (const char* program : {"/usr/sbin/slapd", "/usr/sbin/slapadd", "/usr/bin/openssl"}) {
        if (access(program, X_OK) != 0) {
            whyNot = std::string(program) + " is missing";
            return nullptr;
        }
    }
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real folder
    // name afterwards.
    std::string pattern = (fs::temp_directory_path() / "corvane-slapd-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        whyNot = "no scratch folder";
        return nullptr;
    }
    // From here on the peer owns the folder, and every early return below removes it through the
    // destructor.
    std::unique_ptr<SlapdPeer> peer(new SlapdPeer);
    peer->folder = pattern;
    const fs::path log = peer->folder / "log";
    fs::create_directories(peer->folder / "db");
    // With -nodes the key is written without a passphrase, so slapd can load it unattended.
    if (run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
             (peer->folder / "key.pem").string(), "-out", (peer->folder / "cert.pem").string()},
            log) != 0) {
        whyNot = "openssl could not make a certificate";
        return nullptr;
    }
    peer->root = peer->folder / "root";
    peer->untrustedRoot = peer->folder / "untrusted";
    fs::create_directories(peer->root / "etc/ssl/certs");
    fs::create_directories(peer->untrustedRoot / "etc/ssl/certs");
    // A self-signed certificate is its own issuer, so a copy of it serves as the whole list of
    // authorities under `root`.
    fs::copy_file(peer->folder / "cert.pem", peer->root / "etc/ssl/certs/ca-certificates.crt");
    // The second certificate has the same subject but a key of its own. It did not sign the
    // server's certificate, so a client that uses `untrustedRoot` finds a matching name and still
    // no trusted issuer.
    if (run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-subj", "/CN=localhost", "-keyout", (peer->folder / "other-key.pem").string(), "-out",
             (peer->untrustedRoot / "etc/ssl/certs/ca-certificates.crt").string()},
            log) != 0) {
        whyNot = "openssl could not make a second certificate";
        return nullptr;
    }
    const fs::path conf = peer->folder / "slapd.conf", data = peer->folder / "data.ldif";
    write(conf, configuration(peer->folder));
    write(data, ldif());
    // slapadd writes the database files directly, which is why it runs to its end before slapd
    // opens them.
    if (run({"/usr/sbin/slapadd", "-f", conf.string(), "-l", data.string()}, log) != 0) {
        whyNot = "slapadd failed";
        return nullptr;
    }
    peer->ldapPort = freeLoopbackPort();
    peer->ldapsPort = freeLoopbackPort();
    const std::string urls = "ldap://127.0.0.1:" + std::to_string(peer->ldapPort) +
                             "/ ldaps://127.0.0.1:" + std::to_string(peer->ldapsPort) + "/";
    // The -d option keeps slapd in the foreground even at level 0. Without it slapd would detach,
    // and `pid_` would name a parent that has already ended rather than the server.
    peer->pid_ = spawnLogged({"/usr/sbin/slapd", "-f", conf.string(), "-h", urls, "-d", "0"}, log);
    if (peer->pid_ <= 0) {
        peer->pid_ = -1;
        whyNot = "slapd could not be started";
        return nullptr;
    }
    // Ready once both listeners accept; give up when slapd ends or after ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(accepts(peer->ldapPort) && accepts(peer->ldapsPort))) {
        int status = 0;
        // A match means that slapd has ended and is now reaped. Its id may be given to another
        // process, so `pid_` is cleared to keep the destructor from signalling it.
        if (waitpid(peer->pid_, &status, WNOHANG) == peer->pid_) {
            peer->pid_ = -1;
            whyNot = "slapd ended at once";
            return nullptr;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            whyNot = "slapd did not listen";
            return nullptr;
        }
        // With no descriptors to watch, this is just a pause of 5 ms between attempts.
        poll(nullptr, 0, 5);
    }
    return peer;
}

SlapdPeer::~SlapdPeer() {
    // Waiting comes before the removal, because slapd keeps its database and pid file in the
    // folder until it ends.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::string SlapdPeer::ldapAddress() const {
    return "127.0.0.1:" + std::to_string(ldapPort);
}

std::string SlapdPeer::ldapsAddress() const {
    return "ldaps://127.0.0.1:" + std::to_string(ldapsPort);
}

}  // namespace corvane::testing
