/*
 * Builds a throwaway Kerberos realm: it writes the configuration into a scratch folder, points the
 * process's environment there, creates the database and keytabs with the MIT tools, then launches
 * the KDC and waits for its port. The order matters, since each stage reads what the one before it
 * left. The environment belongs to the whole process, so start and destroy a peer while no other
 * thread is using it.
 */
#include "support/KdcPeer.h"

#include <cstdlib>
#include <fstream>

namespace corvane::testing {

namespace fs = std::filesystem;

std::unique_ptr<KdcPeer> KdcPeer::start(std::string& whyNot) {
    for (const char* tool : {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local"}) {
        if (!fs::exists(tool)) {
            whyNot = std::string(tool) + " is missing (krb5-kdc, krb5-admin-server)";
            return nullptr;
        }
    }
    // Owned from here on, so each early return below runs the destructor, which puts back the
    // variables set so far and removes the folder.
    std::unique_ptr<KdcPeer> peer(new KdcPeer);
    std::string pattern = (fs::temp_directory_path() / "corvane-kdc-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        whyNot = "mkdtemp failed";
        return nullptr;
    }
    // Assigned only once mkdtemp has succeeded; until then the path is empty and the destructor
    // removes nothing.
    peer->folder = pattern;
    const std::string dir = pattern;
    // Chosen before either file is written, because krb5.conf (for clients) and kdc.conf (for the
    // KDC) must name the same port.
    const int port = freeLoopbackPort();
    // The rdns and canonicalize settings keep the host name as given, so that localhost maps to
    // the principal HTTP/localhost. A udp_preference_limit of 1 makes clients try TCP first, the
    // protocol that waitForPort probes.
    std::ofstream(peer->folder / "krb5.conf")
        << "[libdefaults]\n default_realm = CORVANE.TEST\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
        << " rdns = false\n dns_canonicalize_hostname = false\n udp_preference_limit = 1\n"
        << "[realms]\n CORVANE.TEST = {\n  kdc = 127.0.0.1:" << port << "\n }\n"
        << "[domain_realm]\n localhost = CORVANE.TEST\n";
    std::ofstream(peer->folder / "kdc.conf")
        << "[kdcdefaults]\n kdc_ports = " << port << "\n kdc_tcp_ports = " << port << "\n"
        << "[realms]\n CORVANE.TEST = {\n  database_name = " << dir << "/principal\n  key_stash_file = " << dir
        << "/stash\n  acl_file = " << dir << "/kadm5.acl\n }\n[logging]\n kdc = FILE:" << dir << "/kdc.log\n";
    std::ofstream(peer->folder / "kadm5.acl") << "";
    fs::create_directories(peer->folder / "rcache");
    peer->setEnvironment("KRB5_CONFIG", dir + "/krb5.conf");
    peer->setEnvironment("KRB5_KDC_PROFILE", dir + "/kdc.conf");
    peer->setEnvironment("KRB5CCNAME", "FILE:" + dir + "/ccache");
    peer->setEnvironment("KRB5_KTNAME", "FILE:" + dir + "/http.keytab");
    peer->setEnvironment("KRB5_CLIENT_KTNAME", "FILE:" + dir + "/client.keytab");
    peer->setEnvironment("KRB5RCACHEDIR", dir + "/rcache");
    std::string output;
    // The database must exist before principals are added, and a principal before ktadd can export
    // its keys. The -s option stashes the master key, so the KDC can start without asking for it.
    const std::vector<std::vector<std::string>> steps = {
        {"/usr/sbin/kdb5_util", "create", "-s", "-r", kRealm, "-P", "master-secret"},
        {"/usr/sbin/kadmin.local", "-r", kRealm, "-q", "addprinc -randkey HTTP/localhost"},
        {"/usr/sbin/kadmin.local", "-r", kRealm, "-q", "ktadd -k " + dir + "/http.keytab HTTP/localhost"},
        {"/usr/sbin/kadmin.local", "-r", kRealm, "-q", "addprinc -randkey ann"},
        {"/usr/sbin/kadmin.local", "-r", kRealm, "-q", "ktadd -k " + dir + "/client.keytab ann"},
        {"/usr/sbin/kadmin.local", "-r", kRealm, "-q",
         std::string("addprinc -pw ") + kPasswordUserSecret + " " + kPasswordUser},
    };
    for (const auto& step : steps) {
        // runTool replaces the output at each step, so the reason holds only what the failed tool
        // wrote.
        if (runTool(step, &output) != 0) {
            whyNot = step[0] + " failed: " + output;
            return nullptr;
        }
    }
    // With -n the KDC stays in the foreground. Otherwise the started process would exit after
    // forking, and waitForPort would take that for the KDC's end.
    peer->kdc_ = std::make_unique<SpawnedPeer>(std::vector<std::string>{"/usr/sbin/krb5kdc", "-n"},
                                               peer->folder / "krb5kdc.out");
    if (!peer->kdc_->waitForPort(port)) {
        whyNot = "krb5kdc did not start";
        return nullptr;
    }
    return peer;
}

KdcPeer::~KdcPeer() {
    // The KDC is stopped first, since its database and log lie in the folder removed below.
    kdc_.reset();
    for (const auto& [name, old] : saved_) {
        // A variable that was unset before is unset again, which differs from being set to an
        // empty text.
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

bool KdcPeer::logIn() const {
    return runTool({"kinit", "-k", "-t", (folder / "client.keytab").string(), "ann"}) == 0;
}

void KdcPeer::setEnvironment(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv, which may invalidate the pointer from getenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace corvane::testing
