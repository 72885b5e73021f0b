#pragma once

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Registration.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// The error domain of DNS-SD failures, and its codes.
inline constexpr std::string_view kDnsServiceErrorDomain = "NSNetServicesErrorDomain";
enum DnsServiceErrorCode : std::int64_t {
    kDnsServiceUnknownError = -72000,
    kDnsServiceNotFoundError = -72002,
    kDnsServiceTimeoutError = -72007,
};

/// One service instance as a browser saw it: on one interface, over one protocol.
struct DnsServiceName {
    std::string name;
    std::string type;
    std::string domain;
    int interfaceIndex = -1;
    int protocol = -1;

    friend bool operator==(const DnsServiceName&, const DnsServiceName&) = default;
};

/// What resolving a service found.
struct DnsResolvedService {
    std::string hostName;
    std::uint16_t port = 0;
    /// Socket addresses (a struct sockaddr_in or sockaddr_in6 each, port included).
    std::vector<Bytes> addresses;
    /// The TXT record in its wire form; none when the service has no TXT data.
    std::optional<Bytes> txtRecord;
};

/// Browses for one service type in the default domains through the system's mDNS daemon (Avahi), and
/// resolves and watches the services it finds.
///
/// Every callback runs on the run loop of the thread that called browse(), while that loop runs in its
/// default mode; that thread owns the browser and is the only one that may call it. Once stop() has
/// returned, or the browser has been destroyed, no callback runs any more.
class CORVANE_EXPORT DnsServiceBrowser {
public:
    struct Handlers {
        std::function<void(const DnsServiceName&)> found;
        std::function<void(const DnsServiceName&)> removed;
        /// The daemon went away or the browse failed; nothing more arrives.
        std::function<void(const Error&)> failed;
    };
    using ResolveHandler = std::function<void(Result<DnsResolvedService>)>;
    using TxtRecordHandler = std::function<void(const Bytes& txtRecord)>;

    /// Starts browsing for `type` (such as "_http._tcp"); an error when the daemon cannot be reached.
    [[nodiscard]] static Result<std::unique_ptr<DnsServiceBrowser>> browse(const std::string& type, Handlers handlers);
    ~DnsServiceBrowser();
    DnsServiceBrowser(const DnsServiceBrowser&) = delete;
    DnsServiceBrowser& operator=(const DnsServiceBrowser&) = delete;

    /// Resolves `service`: `handler` runs once, with the service's host, addresses and TXT record, or
    /// with an error (kDnsServiceTimeoutError once `timeout` has passed on the clock). Ending the token
    /// withdraws the resolution.
    [[nodiscard]] Registration resolve(const DnsServiceName& service, Clock::Duration timeout, ResolveHandler handler);
    /// Calls `handler` with each TXT record that `service` announces, the present one included, until
    /// the token ends.
    [[nodiscard]] Registration monitorTxtRecord(const DnsServiceName& service, TxtRecordHandler handler);

    /// Ends browsing, every resolution and every watch; harmless when already stopped.
    void stop();

    class Core;

private:
    explicit DnsServiceBrowser(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core_;
};

/// The keys and values of a TXT record's wire form (RFC 6763, section 6): each "key=value" string
/// gives key → the value as data, a string without "=" gives key → empty data. Empty strings and
/// strings that begin with "=" are skipped, a repeated key keeps its first value, and a string whose
/// length runs past the end ends the record.
CORVANE_EXPORT Dictionary dnsTxtRecordDictionary(const Bytes& txtRecord);

}  // namespace corvane
