#pragma once

#include <CorvaneFoundation/Admin/Discovery/CVServiceDiscoveryProtocol.h>
#include <CorvaneFoundation/Admin/Session/CVAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVAdminTransaction.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/DnsServiceBrowser.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Registration.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// Finds the product's servers on the local network by DNS-SD, and asks one server which services it
/// offers, in general or to one user.
///
/// A discovery keeps itself alive: a browsing one until stopLookingInLumo(), a questioning one until
/// its answer has been delivered. The delegate is not owned. Browsing events reach the delegate on the
/// thread that started browsing, while its run loop runs; answers arrive on the main thread. A
/// discovery is not locked: it belongs to that thread. The questions go to the local daemon when the
/// server is this machine ("localhost", or an address that the admin session takes for it) and over
/// the remote transport, with the system's trust, otherwise.
class CORVANE_EXPORT CVServiceDiscovery final : public CVAdminTransactionDelegateProtocol,
                                                public std::enable_shared_from_this<CVServiceDiscovery> {
public:
    using Delegate = std::weak_ptr<CVServiceDiscoveryProtocol>;
    /// The DNS-SD type of the product's servers.
    static constexpr std::string_view kServiceType = "_corvane._tcp";
    /// How long a found server may take to resolve.
    static constexpr Clock::Duration kResolveTimeout = std::chrono::seconds(5);

    /// A discovery that already browses for servers advertising any of `identifiers` (the
    /// CVServiceDiscovery* constants; CVServiceDiscoveryAnyService accepts every server). Without the
    /// mDNS daemon it logs the failure and stops, on its thread's loop, as if asked to.
    static std::shared_ptr<CVServiceDiscovery> lookInLumoForServersWithServices(std::vector<std::string> identifiers,
                                                                                Delegate delegate);
    /// Asks `server` for its "servicesInfo"; the delegate hears gotServicesInfo once.
    static std::shared_ptr<CVServiceDiscovery> getServicesInfoFromServer(std::string server, Delegate delegate);
    /// Asks `server` which services the user may use, by short name first and, when that gives none,
    /// by long name; the delegate hears gotAutoConfigServices once.
    static std::shared_ptr<CVServiceDiscovery> getAutoConfigServicesFromServer(std::string server,
                                                                               std::string userShortName,
                                                                               std::string userLongName, Bytes authData,
                                                                               Delegate delegate);

    CVServiceDiscovery(std::vector<std::string> identifiers, Delegate delegate);
    CVServiceDiscovery(std::string server, Delegate delegate);
    CVServiceDiscovery(std::string server, std::string userShortName, std::string userLongName, Delegate delegate);
    ~CVServiceDiscovery() override;

    /// Tells the delegate, forgets it, ends browsing, every resolution and every watch, and lets the
    /// discovery go. Harmless when it has stopped already.
    void stopLookingInLumo();

    const std::vector<std::string>& serviceIdentifiers() const { return identifiers_; }
    const std::string& serverName() const { return serverName_; }
    /// The services being resolved and the services found, as the browser named them.
    std::vector<DnsServiceName> resolvingServices() const;
    std::vector<DnsServiceName> foundServices() const;

    void gotResponseFromTransaction(CVAdminTransaction& transaction) override;
    void gotServerError(const Value& error, CVAdminTransaction& transaction) override;

private:
    struct Resolving {
        DnsServiceName service;
        Registration resolution;
    };
    struct Found {
        DnsServiceName service;
        Dictionary details;
        Registration watch;
    };

    void startBrowsing();
    void serviceFound(const DnsServiceName& service);
    void serviceResolved(const DnsServiceName& service, Result<DnsResolvedService> resolved);
    void serviceRemoved(const DnsServiceName& service);
    void txtRecordChanged(const DnsServiceName& service, const Bytes& txtRecord);
    bool accepts(const Dictionary& details) const;

    void sendServicesInfoRequest();
    void sendAutoConfigRequest(Bytes authData);
    void answer(CVAdminTransaction& transaction, std::optional<Value> error);
    void answerAutoConfig(CVAdminTransaction& transaction, std::optional<Value> error);
    void finishRequest();

    Delegate delegate_;
    std::vector<std::string> identifiers_;
    std::unique_ptr<DnsServiceBrowser> browser_;
    std::shared_ptr<CVAdminSession> session_;
    std::vector<Resolving> resolving_;
    std::vector<Found> found_;
    std::string serverName_;
    std::string userShortName_;
    std::string userLongName_;
    std::optional<Array> servicesForShortName_;
    std::optional<Array> servicesForLongName_;
    std::optional<Value> errorForShortName_;
    std::optional<Value> errorForLongName_;
    std::shared_ptr<CVServiceDiscovery> self_;
    bool stopped_ = false;
};

}  // namespace corvane
