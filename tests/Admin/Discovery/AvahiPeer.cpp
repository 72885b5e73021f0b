#include "Admin/Discovery/AvahiPeer.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnshare = "/usr/bin/unshare";
constexpr const char* kDaemon = "/usr/sbin/avahi-daemon";
constexpr const char* kBus = "/usr/bin/dbus-daemon";
constexpr const char* kPublish = "/usr/bin/avahi-publish";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";

/// The folder of this process's bus socket.
fs::path busFolder() {
    return fs::temp_directory_path() / ("corvane-avahi-bus-" + std::to_string(::getpid()));
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string busConfiguration(const fs::path& socket) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" +
           socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";
}

/// IPv4 on lo alone. Without use-ipv6 the daemon still publishes lo's ::1 as an AAAA record over IPv4
/// (publish-aaaa-on-ipv4 is on by default), and a resolution then answers with whichever of the host's
/// A and AAAA records it meets first: 127.0.0.1 or ::1.
constexpr const char* kDaemonConfiguration = R"([server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[publish]
publish-hinfo=no
publish-workstation=no
publish-aaaa-on-ipv4=no
)";

/// Runs inside the namespaces: loopback up, a private /run, the bus, then the daemon on that bus. The bus
/// prints its address once it listens; its socket file appears earlier, at bind(), when a connection
/// is still refused.
std::string startScript(const fs::path& folder, const fs::path& socket) {
    const std::string address = (folder / "bus.address").string();
    return "set -e\nip link set lo up\nmount -t tmpfs tmpfs /run\n" + std::string(kBus) +
           " --config-file=" + (folder / "bus.conf").string() + " --nofork --nopidfile --print-address >" + address +
           " &\n" + "while [ ! -s " + address + " ]; do sleep 0.01; done\n" + "export " + kBusVariable +
           "=unix:path=" + socket.string() + "\n" + "exec " + kDaemon + " -f " + (folder / "avahi.conf").string() +
           " --no-drop-root --no-chroot --no-rlimits 2>&1\n";
}

/// Publishes through the daemon's bus interface and replaces the TXT record on each input line.
constexpr const char* kChangeablePublisher = R"(import sys, dbus
bus = dbus.SystemBus()
server = dbus.Interface(bus.get_object('org.freedesktop.Avahi', '/'), 'org.freedesktop.Avahi.Server')
group = dbus.Interface(bus.get_object('org.freedesktop.Avahi', server.EntryGroupNew()),
                       'org.freedesktop.Avahi.EntryGroup')
name = sys.argv[1]
def record(words):
    return dbus.Array([dbus.Array([dbus.Byte(b) for b in w.encode()], signature='y') for w in words], signature='ay')
group.AddService(-1, -1, dbus.UInt32(0), name, '_corvane._tcp', '', '', dbus.UInt16(311), record(sys.argv[2:]))
group.Commit()
print('Established', flush=True)
for line in sys.stdin:
    group.UpdateServiceTxt(-1, -1, dbus.UInt32(0), name, '_corvane._tcp', '', record(line.split()))
    print('Updated', flush=True)
)";

}  // namespace

std::string AvahiPeer::busAddress() {
    return "unix:path=" + (busFolder() / "bus").string();
}

void AvahiPeer::useTestBus() {
    ::setenv(kBusVariable, busAddress().c_str(), 1);
}

std::unique_ptr<AvahiPeer> AvahiPeer::start(std::string& whyNot) {
    if (::geteuid() != 0) {
        whyNot = "the mDNS daemon's namespace needs root";
        return nullptr;
    }
    for (const char* program : {kUnshare, kDaemon, kBus, kPublish, kPython})
        if (::access(program, X_OK) != 0) {
            whyNot = std::string(program) + " is missing";
            return nullptr;
        }
    std::string pattern = (fs::temp_directory_path() / "corvane-avahi-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        whyNot = "no scratch folder";
        return nullptr;
    }
    std::unique_ptr<AvahiPeer> peer(new AvahiPeer());
    peer->folder_ = pattern;
    const fs::path socket = busFolder() / "bus";
    fs::create_directories(busFolder());
    fs::remove(socket);
    write(peer->folder_ / "bus.conf", busConfiguration(socket));
    write(peer->folder_ / "avahi.conf", kDaemonConfiguration);
    write(peer->folder_ / "start.sh", startScript(peer->folder_, socket));
    write(peer->folder_ / "publish.py", kChangeablePublisher);
    peer->daemon_ = std::make_unique<ChildProgram>(
        kUnshare, std::vector<std::string>{"-n", "-m", "-u", "-p", "-f", "--kill-child", "--mount-proc", "/bin/sh",
                                           (peer->folder_ / "start.sh").string()});
    if (!peer->daemon_->waitForOutput("Server startup complete")) {
        whyNot = "avahi-daemon did not start: " + peer->daemon_->output() + peer->daemon_->errors();
        return nullptr;
    }
    useTestBus();
    return peer;
}

AvahiPeer::~AvahiPeer() {
    ::unsetenv(kBusVariable);
    daemon_.reset();  // SIGKILL to unshare, whose death kills the namespace's first process, and so all
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::remove_all(busFolder(), ignored);
}

std::vector<std::string> AvahiPeer::hostAddresses() const {
    constexpr std::string_view kRegistering = "Registering new address record for ";
    const std::string log = daemon_->output();
    std::vector<std::string> addresses;
    for (std::size_t at = log.find(kRegistering); at != std::string::npos; at = log.find(kRegistering, at)) {
        at += kRegistering.size();
        addresses.push_back(log.substr(at, log.find(' ', at) - at));
    }
    return addresses;
}

std::unique_ptr<ChildProgram> AvahiPeer::publish(const std::string& name, const std::vector<std::string>& txt,
                                                 const std::string& host) const {
    std::vector<std::string> arguments{"-s"};
    if (!host.empty()) arguments.insert(arguments.end(), {"-H", host});
    arguments.insert(arguments.end(), {name, "_corvane._tcp", "311"});
    arguments.insert(arguments.end(), txt.begin(), txt.end());
    auto program = std::make_unique<ChildProgram>(kPublish, arguments);
    if (!program->waitForError("Established under name")) return nullptr;
    return program;
}

std::unique_ptr<ChildProgram> AvahiPeer::publishChangeable(const std::string& name,
                                                           const std::vector<std::string>& txt) const {
    std::vector<std::string> arguments{(folder_ / "publish.py").string(), name};
    arguments.insert(arguments.end(), txt.begin(), txt.end());
    auto program = std::make_unique<ChildProgram>(kPython, arguments);
    if (!program->waitForOutput("Established")) return nullptr;
    return program;
}

}  // namespace corvane::test
