#include <CorvaneFoundation/Admin/Discovery/CVServiceDiscovery.h>

#include <CorvaneFoundation/Admin/Session/CVLocalAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVRemoteAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVServerPluginNames.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include <algorithm>

namespace corvane {
namespace {

constexpr std::string_view kServicesInfoCommand = "getServicesInfo";
constexpr std::string_view kAutoConfigCommand = "getSACLsForUserWithAuthData";
constexpr std::string_view kServicesInfoStatus = "Requesting service info";
constexpr std::string_view kAutoConfigStatus = "Requesting autoconfig services";

/// A session for `server`: the local transport for this machine, the remote one otherwise.
std::shared_ptr<CVAdminSession> sessionFor(const std::string& server) {
    auto probe = CVAdminSession::session();
    probe->setServerAddress(server);
    const std::string address = probe->serverAddress();
    const bool local = address == "127.0.0.1" || address == "::1" || address == "localhost";
    std::shared_ptr<CVAdminSession> session;
    if (local)
        session = CVLocalAdminSession::session();
    else
        session = CVRemoteAdminSession::session();
    session->setServerAddress(server);
    return session;
}

const std::string* textIn(const Dictionary& dictionary, std::string_view key) {
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : found->second.string();
}

std::string describe(const DnsServiceName& service) {
    return service.name + "." + service.type + "." + service.domain;
}

}  // namespace

CVServiceDiscovery::CVServiceDiscovery(std::vector<std::string> identifiers, Delegate delegate)
    : delegate_(std::move(delegate)), identifiers_(std::move(identifiers)) {}

CVServiceDiscovery::CVServiceDiscovery(std::string server, Delegate delegate)
    : delegate_(std::move(delegate)), serverName_(std::move(server)) {}

CVServiceDiscovery::CVServiceDiscovery(std::string server, std::string userShortName, std::string userLongName,
                                       Delegate delegate)
    : delegate_(std::move(delegate)),
      serverName_(std::move(server)),
      userShortName_(std::move(userShortName)),
      userLongName_(std::move(userLongName)) {}

CVServiceDiscovery::~CVServiceDiscovery() = default;

std::shared_ptr<CVServiceDiscovery> CVServiceDiscovery::lookInLumoForServersWithServices(
    std::vector<std::string> identifiers, Delegate delegate) {
    auto discovery = std::make_shared<CVServiceDiscovery>(std::move(identifiers), std::move(delegate));
    discovery->self_ = discovery;
    discovery->startBrowsing();
    return discovery;
}

std::shared_ptr<CVServiceDiscovery> CVServiceDiscovery::getServicesInfoFromServer(std::string server,
                                                                                  Delegate delegate) {
    auto discovery = std::make_shared<CVServiceDiscovery>(std::move(server), std::move(delegate));
    discovery->self_ = discovery;
    discovery->sendServicesInfoRequest();
    return discovery;
}

std::shared_ptr<CVServiceDiscovery> CVServiceDiscovery::getAutoConfigServicesFromServer(
    std::string server, std::string userShortName, std::string userLongName, Bytes authData, Delegate delegate) {
    auto discovery = std::make_shared<CVServiceDiscovery>(std::move(server), std::move(userShortName),
                                                          std::move(userLongName), std::move(delegate));
    discovery->self_ = discovery;
    discovery->sendAutoConfigRequest(std::move(authData));
    return discovery;
}

// Browsing.

void CVServiceDiscovery::startBrowsing() {
    const std::weak_ptr<CVServiceDiscovery> weak = weak_from_this();
    auto browser = DnsServiceBrowser::browse(std::string(kServiceType),
                                             {.found =
                                                  [weak](const DnsServiceName& service) {
                                                      if (auto self = weak.lock()) self->serviceFound(service);
                                                  },
                                              .removed =
                                                  [weak](const DnsServiceName& service) {
                                                      if (auto self = weak.lock()) self->serviceRemoved(service);
                                                  },
                                              .failed =
                                                  [weak](const Error& error) {
                                                      consoleLogFormat("CVServiceDiscovery: Browsing stopped: %@",
                                                                       error.localizedDescription());
                                                      if (auto self = weak.lock()) self->stopLookingInLumo();
                                                  }});
    if (browser) {
        browser_ = std::move(*browser);
        return;
    }
    consoleLogFormat("CVServiceDiscovery: Could not browse for servers: %@", browser.error().localizedDescription());
    RunLoop::current().perform([weak] {
        if (auto self = weak.lock()) self->stopLookingInLumo();
    });
}

void CVServiceDiscovery::serviceFound(const DnsServiceName& service) {
    const std::weak_ptr<CVServiceDiscovery> weak = weak_from_this();
    Registration resolution =
        browser_->resolve(service, kResolveTimeout, [weak, service](Result<DnsResolvedService> resolved) {
            if (auto self = weak.lock()) self->serviceResolved(service, std::move(resolved));
        });
    resolving_.push_back({service, std::move(resolution)});
}

void CVServiceDiscovery::serviceResolved(const DnsServiceName& service, Result<DnsResolvedService> resolved) {
    std::erase_if(resolving_, [&](const Resolving& entry) { return entry.service == service; });
    if (!resolved) {
        consoleLogFormat("CVServiceDiscovery: Failed to resolve service %@, %@", describe(service), service.name);
        return;
    }
    if (!resolved->txtRecord) return;
    Dictionary details = dnsTxtRecordDictionary(*resolved->txtRecord);
    if (!accepts(details)) return;

    const std::weak_ptr<CVServiceDiscovery> weak = weak_from_this();
    Registration watch = browser_->monitorTxtRecord(service, [weak, service](const Bytes& txtRecord) {
        if (auto self = weak.lock()) self->txtRecordChanged(service, txtRecord);
    });
    found_.push_back({service, details, std::move(watch)});
    if (auto delegate = delegate_.lock())
        delegate->foundServerInLumo(service.name, resolved->hostName, service.domain, resolved->addresses, details);
}

bool CVServiceDiscovery::accepts(const Dictionary& details) const {
    const auto listed = [this](std::string_view identifier) {
        return std::find(identifiers_.begin(), identifiers_.end(), identifier) != identifiers_.end();
    };
    if (listed(CVServiceDiscoveryAnyService)) return true;
    return std::any_of(details.begin(), details.end(), [&](const auto& entry) { return listed(entry.first); });
}

void CVServiceDiscovery::serviceRemoved(const DnsServiceName& service) {
    // A server that leaves is reported even when its TXT keys kept it from being reported as found.
    std::erase_if(resolving_, [&](const Resolving& entry) { return entry.service == service; });
    std::erase_if(found_, [&](const Found& entry) { return entry.service == service; });
    if (auto delegate = delegate_.lock()) delegate->serverDidUnregisterInLumo(service.name, service.domain);
}

void CVServiceDiscovery::txtRecordChanged(const DnsServiceName& service, const Bytes& txtRecord) {
    const auto found =
        std::find_if(found_.begin(), found_.end(), [&](const Found& entry) { return entry.service == service; });
    if (found == found_.end()) return;
    Dictionary details = dnsTxtRecordDictionary(txtRecord);
    if (details == found->details) return;
    found->details = details;
    if (auto delegate = delegate_.lock()) delegate->serviceDetailsDidChange(details, service.name);
}

void CVServiceDiscovery::stopLookingInLumo() {
    if (stopped_) return;
    stopped_ = true;
    const auto keep = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->serviceDiscoveryDidStopLookingInLumo(*this);
    delegate_.reset();
    found_.clear();
    resolving_.clear();
    if (browser_) browser_->stop();
    browser_.reset();
    self_.reset();
}

std::vector<DnsServiceName> CVServiceDiscovery::resolvingServices() const {
    std::vector<DnsServiceName> services;
    services.reserve(resolving_.size());
    for (const auto& entry : resolving_) services.push_back(entry.service);
    return services;
}

std::vector<DnsServiceName> CVServiceDiscovery::foundServices() const {
    std::vector<DnsServiceName> services;
    services.reserve(found_.size());
    for (const auto& entry : found_) services.push_back(entry.service);
    return services;
}

// Questions to a server.

void CVServiceDiscovery::sendServicesInfoRequest() {
    session_ = sessionFor(serverName_);
    session_->sendRequest({{"command", Value(kServicesInfoCommand)}}, std::string(CVServerPluginNameInfo),
                          weak_from_this(), std::string(kServicesInfoStatus), Dictionary{});
}

void CVServiceDiscovery::sendAutoConfigRequest(Bytes authData) {
    session_ = sessionFor(serverName_);
    Dictionary request{{"command", Value(kAutoConfigCommand)},
                       {"user", Value(userShortName_)},
                       {"authData", Value(std::move(authData))}};
    Dictionary context{{"nameType", Value("short")}};
    if (!userLongName_.empty()) {
        Dictionary longRequest = request;
        longRequest["user"] = userLongName_;
        context["nextStep"] = Dictionary{{"requestDict", Value(std::move(longRequest))}, {"nameType", Value("long")}};
    }
    session_->sendRequest(std::move(request), std::string(CVServerPluginNameInfo), weak_from_this(),
                          std::string(kAutoConfigStatus), std::move(context));
}

void CVServiceDiscovery::gotResponseFromTransaction(CVAdminTransaction& transaction) {
    answer(transaction, std::nullopt);
}

void CVServiceDiscovery::gotServerError(const Value& error, CVAdminTransaction& transaction) {
    answer(transaction, error);
}

void CVServiceDiscovery::answer(CVAdminTransaction& transaction, std::optional<Value> error) {
    const auto keep = shared_from_this();
    const std::optional<std::string> command = transaction.requestCommand();
    if (command == kServicesInfoCommand) {
        std::optional<Value> info;
        if (const std::optional<Dictionary> reply = transaction.responseDict(); reply && !error)
            if (const auto found = reply->find("servicesInfo"); found != reply->end()) info = found->second;
        if (auto delegate = delegate_.lock()) delegate->gotServicesInfo(info, serverName_, error);
        finishRequest();
    } else if (command == kAutoConfigCommand) {
        answerAutoConfig(transaction, std::move(error));
    }
}

void CVServiceDiscovery::answerAutoConfig(CVAdminTransaction& transaction, std::optional<Value> error) {
    const Dictionary context = transaction.infoDict().value_or(Dictionary{});
    std::optional<Array> services;
    if (const std::optional<Dictionary> reply = transaction.responseDict(); reply && !error) {
        const auto sacls = reply->find("sacls");
        if (sacls != reply->end() && sacls->second.array()) services = *sacls->second.array();
    }
    const std::string* nameType = textIn(context, "nameType");
    if (nameType && *nameType == "short") {
        servicesForShortName_ = std::move(services);
        errorForShortName_ = std::move(error);
    } else if (nameType && *nameType == "long") {
        servicesForLongName_ = std::move(services);
        errorForLongName_ = std::move(error);
    }

    const bool shortIsEmpty = !servicesForShortName_ || servicesForShortName_->empty();
    const auto nextStep = context.find("nextStep");
    const Dictionary* next = nextStep == context.end() ? nullptr : nextStep->second.dictionary();
    if (next && shortIsEmpty) {
        const auto request = next->find("requestDict");
        if (request != next->end() && request->second.dictionary()) {
            Dictionary nextContext;
            if (const auto type = next->find("nameType"); type != next->end()) nextContext["nameType"] = type->second;
            session_->sendRequest(*request->second.dictionary(), std::string(CVServerPluginNameInfo), weak_from_this(),
                                  std::string(kAutoConfigStatus), std::move(nextContext));
            return;
        }
    }

    const bool useLong = shortIsEmpty && servicesForLongName_ && !servicesForLongName_->empty();
    if (auto delegate = delegate_.lock()) {
        if (useLong)
            delegate->gotAutoConfigServices(*servicesForLongName_, serverName_, userLongName_, errorForLongName_);
        else
            delegate->gotAutoConfigServices(servicesForShortName_.value_or(Array{}), serverName_, userShortName_,
                                            errorForShortName_);
    }
    finishRequest();
}

void CVServiceDiscovery::finishRequest() {
    session_.reset();
    self_.reset();
}

}  // namespace corvane
