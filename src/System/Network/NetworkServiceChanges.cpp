/*
 * Applies a requested list of network services to the stored configuration and the links, and
 * checks a request for IPv4 addresses already taken. CVSetNetworkServices opens the configuration
 * and hands it to Apply, which pairs entries with stored services, edits them in memory, commits,
 * and polls fresh readings until they agree with the request. Refused IPv4, IPv6 and DNS settings
 * are collected and reported together after the commit, while errors in a name, the enabled state,
 * media or MTU end the run before it. The steps share sets of service IDs, so their order in run
 * matters.
 */
#include <CorvaneFoundation/System/Network/NetworkServiceChanges.h>

#include "System/Network/NetworkConfiguration.h"
#include "System/Network/NetworkServiceTests.h"

#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Categories/StringAdditions.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/EthernetMedia.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/System/Network/NetworkServices.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <set>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// The index is the error code minus 300, so the order here must follow Code: a text put in the
// middle would shift the description of each code after it.
constexpr std::array<std::string_view, 14> kDescriptions{
    "",
    "An error occurred while configuring the network services",
    "An error occurred while setting the network service priority order",
    "An error occurred while removing a network service",
    "An error occurred while configuring DNS settings",
    "An error occurred while enabling or disabling a network service",
    "An error occurred while configuring IPv4 settings",
    "An error occurred while configuring IPv6 settings",
    "An error occurred while configuring media settings",
    "An error occurred while configuring MTU settings",
    "An error occurred while setting the user defined name for a network service",
    "A timeout occurred while configuring the network services",
    "An error occurred while validating the network services",
    "An IPv4 address is already in use on the network",
};

// A code added here needs its text at the matching place in kDescriptions and must lie inside the
// range that networkErrorDescription accepts, or its errors carry an empty description.
enum Code : std::int64_t {
    kConfigure = 301,
    kOrder = 302,
    kRemove = 303,
    kDNS = 304,
    kEnable = 305,
    kIPv4 = 306,
    kIPv6 = 307,
    kMedia = 308,
    kMTU = 309,
    kName = 310,
    kTimeout = 311,
    kInUse = 313,
};

constexpr auto kLinkWait = 15s;
constexpr auto kConfigurationWait = 30s;
constexpr auto kPoll = 1s;
constexpr std::string_view kPing = "/bin/ping";
constexpr std::string_view kAutoSelectMedium = "autoselect";

// The description depends on the code alone. What went wrong in the case at hand goes into
// `reason`, which is stored under the failure reason key only when given; a timeout, for one, has
// none.
Error networkError(std::int64_t code, const std::optional<std::string>& reason = std::nullopt) {
    Error error =
        Error::withDescription(std::string(CVNetworkErrorDomain), code, std::string(networkErrorDescription(code)));
    if (reason) error.setUserInfoValue(std::string(kLocalizedFailureReasonKey), *reason);
    return error;
}

// The text looked up for `key` becomes the format string, so a translation has to fit the same
// arguments as the key does.
template <class... Args>
std::string message(std::string_view key, const Args&... args) {
    return format(CVFoundationLocalizedString(key, "Network configuration failure"), args...);
}

// An absent value and one that is no text both come back empty. Callers that must tell "not given"
// from "given but unusable" ask has() as well.
std::string text(const Dictionary& entry, std::string_view keyPath) {
    const std::string* value = stringAtKeyPath(entry, keyPath);
    return value ? *value : std::string();
}

// True for a value of whatever type. Together with text() this makes a wrongly typed address fail
// validation instead of passing as absent.
bool has(const Dictionary& entry, std::string_view keyPath) {
    return valueAtKeyPath(entry, keyPath) != nullptr;
}

// The buffer has the 16 bytes that an IPv6 address needs; IPv4 fills four of them. inet_pton gives
// 0 for a malformed text and -1 for an unknown family, so only 1 counts as an address.
bool isAddress(int family, const std::string& textValue) {
    unsigned char buffer[16];
    return inet_pton(family, textValue.c_str(), buffer) == 1;
}

// A missing value passes, since the setting is then simply not requested, and so does an empty
// array. A value that is no array fails, as does an array with an element that is no text. Testing
// stops at the first failure.
bool allTexts(const Value* value, const std::function<bool(const std::string&)>& test) {
    if (!value) return true;
    const Array* array = value->array();
    return array &&
           std::all_of(array->begin(), array->end(), [&](const Value& v) { return v.string() && test(*v.string()); });
}

/// One apply: the configuration being edited and what the request has done to it so far.
class Apply final {
public:
    Apply(NetworkConfiguration configuration, Array request)
        : configuration_(std::move(configuration)), request_(std::move(request)) {}

    Result<void> run(bool deleteMissing) {
        // Read before the first edit, because findServicesToEnable needs the state that the
        // request is about to change.
        const Array current = readNetworkServices(configuration_);
        findServicesToEnable(current);
        // IDs that the request states are claimed before matching, so an entry without an ID
        // cannot be given a service that a later entry names.
        claimRequestedIdentifiers();
        matchEntriesToServices(current);
        // Has to follow both claiming steps, or services that the request does contain would be
        // dropped. With an empty request nothing is claimed, and every stored service goes.
        if (deleteMissing) removeUnclaimedServices();
        // An error returned here ends the run with nothing committed, but media and MTU already
        // set for earlier entries stay on their links. Request elements that are no dictionary are
        // skipped.
        for (Value& entry : request_)
            if (Dictionary* dict = entry.dictionary())
                if (auto r = applyEntry(*dict); !r) return r;
        // Runs even after recorded failures: the settings that passed are stored, and the errors
        // are reported afterwards.
        if (auto r = commitNetworkConfiguration(configuration_); !r)
            record(kConfigure, message("Failed to commit network changes: %s (%d)", r.error().localizedDescription(),
                                       r.error().code()));
        if (code_ != 0) return fail(collectedError());
        // The request dictates the order only when it replaces the whole list, and fewer than two
        // services have no order to set. The first commit still had the old order with new
        // services at the end; the second stores the requested one.
        if (deleteMissing && order_.size() >= 2) {
            reorderServices();
            if (!commitNetworkConfiguration(configuration_))
                return fail(networkError(kOrder, message("Failed to configure network interfaces")));
        }
        return waitForConfiguration(deleteMissing);
    }

private:
    // Notes a failure without stopping the run. The last code wins while all messages are kept:
    // refused IPv4 settings (306) followed by refused DNS settings (304) give one error with code
    // 304 and both messages.
    void record(std::int64_t code, std::string text) {
        code_ = code;
        messages_.push_back(std::move(text));
    }

    Error collectedError() const {
        std::string reason;
        // The separator depends on what has been joined so far, so the first message gets no line
        // break in front of it.
        for (const std::string& m : messages_) reason += (reason.empty() ? "" : "\n") + m;
        return networkError(code_, reason);
    }

    // The pointer leads into the vector of stored services and holds only until a service is added
    // or removed.
    StoredNetworkService* service(std::string_view id) {
        auto& services = configuration_.stored.services;
        const auto found = std::find_if(services.begin(), services.end(),
                                        [&](const StoredNetworkService& s) { return s.serviceID == id; });
        return found == services.end() ? nullptr : &*found;
    }

    // Finds the services that are disabled now and that the request enables. waitForConfiguration
    // gives these extra time to bring up their links; a service that was enabled before is not
    // waited for in that way.
    void findServicesToEnable(const Array& current) {
        for (const Value& now : current) {
            const Dictionary* dict = now.dictionary();
            if (!dict || truthAtKeyPath(*dict, CVNetworkServiceEnabledKey)) continue;
            const std::string id = text(*dict, CVNetworkServiceServiceIDKey);
            for (const Value& wanted : request_)
                if (const Dictionary* entry = wanted.dictionary(); entry &&
                                                                   text(*entry, CVNetworkServiceServiceIDKey) == id &&
                                                                   truthAtKeyPath(*entry, CVNetworkServiceEnabledKey))
                    enabledByThisApply_.insert(id);
        }
    }

    void claimRequestedIdentifiers() {
        for (const Value& entry : request_)
            if (const Dictionary* dict = entry.dictionary(); dict && has(*dict, CVNetworkServiceServiceIDKey))
                claimed_.insert(text(*dict, CVNetworkServiceServiceIDKey));
    }

    // Gives an entry without an ID the ID of a current service with the same type, names and
    // hardware address. All four must be present on both sides. readService reports a hardware
    // address only for a link the kernel has, so a stored service whose link is gone matches
    // nothing here, and its entry is treated as a new service.
    void matchEntriesToServices(const Array& current) {
        static constexpr std::string_view kIdentity[] = {CVNetworkServiceTypeKey, CVNetworkServiceLocalizedNameKey,
                                                         CVNetworkServiceUserDefinedNameKey,
                                                         CVNetworkServiceHardwareAddressKey};
        for (Value& entry : request_) {
            Dictionary* dict = entry.dictionary();
            if (!dict || has(*dict, CVNetworkServiceServiceIDKey)) continue;
            for (const Value& now : current) {
                const Dictionary* service = now.dictionary();
                const bool same = service && std::all_of(std::begin(kIdentity), std::end(kIdentity), [&](auto key) {
                                      const Value* mine = valueAtKeyPath(*dict, key);
                                      const Value* theirs = valueAtKeyPath(*service, key);
                                      return mine && theirs && *mine == *theirs;
                                  });
                const std::string id = service ? text(*service, CVNetworkServiceServiceIDKey) : std::string();
                // A claimed service is passed over, so of two identical entries the second cannot
                // take the service that the first was given.
                if (same && !claimed_.count(id)) {
                    (*dict)[std::string(CVNetworkServiceServiceIDKey)] = id;
                    claimed_.insert(id);
                }
            }
        }
    }

    void removeUnclaimedServices() {
        std::erase_if(configuration_.stored.services,
                      [&](const StoredNetworkService& s) { return !claimed_.count(s.serviceID); });
    }

    /// The service that `entry` names, or a new one on its link; null after recording why there is none.
    StoredNetworkService* serviceForEntry(const Dictionary& entry, std::optional<StoredNetworkService>& created) {
        const std::string name = text(entry, CVNetworkServiceUserDefinedNameKey);
        if (has(entry, CVNetworkServiceServiceIDKey)) {
            const std::string id = text(entry, CVNetworkServiceServiceIDKey);
            StoredNetworkService* existing = service(id);
            // An unknown ID is an error and does not fall through to creating a service, even when
            // the entry has a usable BSD name.
            if (!existing) {
                record(kConfigure, message("Failed to find network service for ID %@ (%@)", id, name));
            } else if (existing->bsdName.empty()) {
                record(kConfigure, message("Failed to find interface for network service %@", name));
                existing = nullptr;
            }
            return existing;
        }
        const std::string bsdName = text(entry, CVNetworkServiceBSDNameKey);
        if (bsdName.empty()) {
            record(kConfigure,
                   message("Failed to add new network service %@ because it does not have a BSD name", name));
            return nullptr;
        }
        const LinkInfo* link = configuration_.link(bsdName);
        // The loopback link is treated like a missing one, so no service can be created on it.
        if (link && link->kind == LinkKind::Loopback) link = nullptr;
        // Layers above a link (PPP, VLAN, bond) are not something this system makes for a service.
        if (const Value* layers = valueAtKeyPath(entry, CVNetworkServiceLayersKey); link && layers && layers->array())
            for (std::size_t i = 0; i + 1 < layers->array()->size(); ++i) {
                // The last layer is the link's own type, so only those before it count. For
                // {"VLAN", "Ethernet"} the loop runs once, with i = 0, and names VLAN;
                // {"Ethernet"} does not enter it. Writing i + 1 < size also keeps an empty array
                // from underflowing. Clearing `link` then adds the general message below.
                record(kConfigure, message("Failed to add %@ layer to %@ interface", (*layers->array())[i], bsdName));
                link = nullptr;
                break;
            }
        if (!link) {
            record(kConfigure, message("Failed to find network interface for new service %@ (%@)", name, bsdName));
            return nullptr;
        }
        // The service is built in the caller's optional and joins the configuration only at the
        // end of applyEntry. The protocols start out null, and protocol() creates those that the
        // request sets.
        created = StoredNetworkService{.serviceID = makeUUIDString(),
                                       .userDefinedName = name.empty() ? bsdName : name,
                                       .enabled = true,
                                       .bsdName = bsdName,
                                       .layers = {std::string(interfaceType(link->kind))},
                                       .ipv4 = std::nullopt,
                                       .ipv6 = std::nullopt,
                                       .dns = std::nullopt};
        return &*created;
    }

    // Applies one entry in two grades of failure. A bad name, enabled value, medium or MTU returns
    // an error that stops the whole run; refused IPv4, IPv6 or DNS settings are recorded, and the
    // remaining settings still go through.
    Result<void> applyEntry(const Dictionary& entry) {
        std::optional<StoredNetworkService> created;
        StoredNetworkService* service = serviceForEntry(entry, created);
        // serviceForEntry has recorded the reason, so this counts as success here and the next
        // entries get their turn.
        if (!service) return {};
        // This list includes the IDs of services made just now, which the request itself does not
        // carry, so reorderServices can place them too.
        order_.push_back(service->serviceID);
        if (const Value* name = valueAtKeyPath(entry, CVNetworkServiceUserDefinedNameKey)) {
            if (!name->isString())
                return fail(networkError(
                    kName, message("Failed to set the name of interface %@ to %@", service->bsdName, *name)));
            service->userDefinedName = *name->string();
        }
        if (const Value* enabled = valueAtKeyPath(entry, CVNetworkServiceEnabledKey)) {
            if (!enabled->isNumber()) {
                const std::string verb = enabled->boolValue() ? CVFoundationLocalizedString("enable", "Network verb")
                                                              : CVFoundationLocalizedString("disable", "Network verb");
                return fail(networkError(kEnable, message("Failed to %@ interface %@", verb, service->bsdName)));
            }
            service->enabled = enabled->boolValue();
        }
        // `service` may point at `created` or into the stored list; both stay in place while the
        // settings below are applied.
        if (auto r = applyMedia(entry, service->bsdName); !r) return r;
        applyIPv4(entry, *service);
        applyIPv6(entry, *service);
        applyDNS(entry, *service);
        // Comes last because the move empties `created` and the insertion may relocate the stored
        // services; `service` must not be used after it.
        if (created) configuration_.stored.services.push_back(std::move(*created));
        return {};
    }

    /// Media and MTU are set on the link at once: only the driver can say whether it takes them.
    Result<void> applyMedia(const Dictionary& entry, const std::string& bsdName) {
        const std::string method = text(entry, CVNetworkServiceMediaConfigMethodKey);
        // Without a method the link's media and MTU are left as they are. Several services can
        // share a link, and the first entry with a method decides for it; later ones are ignored.
        if (method.empty() || mediaHandled_.count(bsdName)) return {};
        StoredLinkSettings settings;
        const LinkInfo* link = configuration_.link(bsdName);
        if (method != "Manual") {
            // Has to happen before the stored settings are replaced below, since clearMedium looks
            // there for a medium fixed earlier.
            clearMedium(bsdName);
        } else {
            const Value* subType = valueAtKeyPath(entry, CVNetworkServiceMediaSubTypeKey);
            const Value* options = valueAtKeyPath(entry, CVNetworkServiceMediaOptionsKey);
            if (subType && options) {
                EthernetMedium medium{text(entry, CVNetworkServiceMediaSubTypeKey), {}};
                // allTexts serves as a loop here: the comma expression appends the option and
                // yields true, so the walk goes on to the next one.
                allTexts(options, [&](const std::string& o) { return medium.options.push_back(o), true; });
                const auto media = readEthernetMedia(bsdName);
                // A medium that is already in use is not set again, but it is still stored as the
                // chosen one.
                const bool current = media && media->current == medium;
                if (auto r = current ? Result<void>() : setEthernetMedium(bsdName, medium); !r)
                    return fail(networkError(
                        kMedia, message("Failed to set the media sub type and options to %@, %@ for interface %@:\n%s",
                                        *subType, *options, bsdName, r.error().localizedDescription())));
                settings.mediaSubType = medium.subType;
                settings.mediaOptions = medium.options;
            }
            if (const Value* mtu = valueAtKeyPath(entry, CVNetworkServiceMTUKey)) {
                const std::int64_t value = mtu->int64Value();
                // The tests run from left to right: the link must exist before its index is read,
                // and the range must hold before the cast. Without the upper bound 4294967296
                // would be cut to 0 on its way to the kernel.
                if (!link || value <= 0 || value > UINT32_MAX || !setLinkMTU(link->index, static_cast<unsigned>(value)))
                    return fail(
                        networkError(kMTU, message("Failed to set the MTU of interface %@ to %ld", bsdName, value)));
                settings.mtu = static_cast<unsigned>(value);
            }
        }
        // Replaces the link's earlier settings as a whole, so an automatic method stores plain
        // defaults and a manual one drops what it does not mention. A refused medium or MTU has
        // returned by now and leaves the stored entry untouched.
        configuration_.stored.links[bsdName] = settings;
        if (!bsdName.empty()) mediaHandled_.insert(bsdName);
        return {};
    }

    /// An automatic method gives a medium that an earlier apply fixed back to negotiation, whatever the
    /// driver says to that. A link whose medium no apply fixed is left alone, so it does not renegotiate.
    void clearMedium(const std::string& bsdName) {
        const auto previous = configuration_.stored.links.find(bsdName);
        if (previous == configuration_.stored.links.end() || previous->second.mediaSubType.empty()) return;
        (void)setEthernetMedium(bsdName, {std::string(kAutoSelectMedium), {}});
    }

    // Creates the protocol on first use. An existing one is handed out as it is, so callers that
    // assign only its configuration keep its enabled flag.
    static StoredNetworkProtocol& protocol(std::optional<StoredNetworkProtocol>& slot) {
        if (!slot) slot = StoredNetworkProtocol{};
        return *slot;
    }

    // Null for a missing value, one that is no dictionary, and an empty dictionary. The three
    // protocol steps take all of these as "no change", not as a request to clear the settings.
    static const Dictionary* nonEmpty(const Dictionary& entry, std::string_view key) {
        const Value* value = valueAtKeyPath(entry, key);
        const Dictionary* dict = value ? value->dictionary() : nullptr;
        return dict && !dict->empty() ? dict : nullptr;
    }

    // Builds a fresh configuration and puts it in place of the stored one, so a key that the entry
    // leaves out is gone afterwards.
    void applyIPv4(const Dictionary& entry, StoredNetworkService& service) {
        if (!nonEmpty(entry, CVNetworkServiceIPv4Key)) return;
        Dictionary configuration;
        const std::string method = text(entry, CVNetworkServiceIPv4ConfigMethodKeyPath);
        if (has(entry, CVNetworkServiceIPv4ConfigMethodKeyPath)) configuration["ConfigMethod"] = method;
        if (method == "DHCP" && has(entry, CVNetworkServiceIPv4DHCPClientIDKeyPath))
            configuration["DHCPClientID"] = *valueAtKeyPath(entry, CVNetworkServiceIPv4DHCPClientIDKeyPath);
        bool valid = true;
        // A reading reports the leased address, mask and router beside the method. For these two
        // methods they are ignored, so sending a reading back does not store a lease as a fixed
        // address.
        if (method != "DHCP" && method != "BOOTP") {
            const std::string address = text(entry, CVNetworkServiceIPv4AddressKeyPath);
            const std::string mask = text(entry, CVNetworkServiceIPv4SubnetMaskKeyPath);
            const std::string router = text(entry, CVNetworkServiceIPv4RouterKeyPath);
            if (has(entry, CVNetworkServiceIPv4AddressKeyPath)) {
                // The store keeps addresses and masks as arrays, here with one element, and the
                // router as a plain text; readIPv4 expects the same shapes.
                configuration["Addresses"] = Array{address};
                valid = valid && isAddress(AF_INET, address);
            }
            if (has(entry, CVNetworkServiceIPv4SubnetMaskKeyPath)) {
                configuration["SubnetMasks"] = Array{mask};
                valid = valid && prefixLengthOfMask(mask).has_value();
            }
            if (has(entry, CVNetworkServiceIPv4RouterKeyPath)) {
                configuration["Router"] = router;
                valid = valid && isAddress(AF_INET, router);
            }
        }
        // Tested before protocol() is called, so refused settings neither create an IPv4 protocol
        // nor change the existing one.
        if (!valid) {
            record(kIPv4, message("Failed to set the IPv4 settings of interface %@", service.bsdName));
            return;
        }
        protocol(service.ipv4).configuration = std::move(configuration);
    }

    void applyIPv6(const Dictionary& entry, StoredNetworkService& service) {
        if (!nonEmpty(entry, CVNetworkServiceIPv6Key)) return;
        StoredNetworkProtocol& ipv6 = protocol(service.ipv6);
        Dictionary configuration;
        std::string method = text(entry, CVNetworkServiceIPv6ConfigMethodKeyPath);
        if (has(entry, CVNetworkServiceIPv6ConfigMethodKeyPath)) {
            // "Off" is no stored method: it becomes a disabled protocol with the method
            // "Automatic", and readIPv6 turns the disabled state back into "Off". The changed
            // method also skips the manual values below.
            if (method == "Off") {
                ipv6.enabled = false;
                method = "Automatic";
            }
            configuration["ConfigMethod"] = method;
        }
        bool valid = true;
        if (method != "Automatic") {
            if (has(entry, CVNetworkServiceIPv6AddressKeyPath)) {
                const std::string address = text(entry, CVNetworkServiceIPv6AddressKeyPath);
                configuration["Addresses"] = Array{address};
                valid = valid && isAddress(AF_INET6, address);
            }
            if (has(entry, CVNetworkServiceIPv6RouterKeyPath)) {
                const std::string router = text(entry, CVNetworkServiceIPv6RouterKeyPath);
                configuration["Router"] = router;
                valid = valid && isAddress(AF_INET6, router);
            }
            // Both ends are allowed: 0 and 128 pass, 129 and -1 are refused, and so is a prefix
            // length given as text. It is stored in an array because readIPv6 takes the last
            // element of one.
            if (const Value* prefix = valueAtKeyPath(entry, CVNetworkServiceIPv6PrefixLengthKeyPath)) {
                configuration["PrefixLength"] = Array{*prefix};
                valid = valid && prefix->isNumber() && prefix->int64Value() >= 0 && prefix->int64Value() <= 128;
            }
        }
        if (!valid) {
            record(kIPv6, message("Failed to set the IPv6 settings of interface %@", service.bsdName));
            return;
        }
        ipv6.configuration = std::move(configuration);
    }

    // Stores only what the user chose. Servers may be IPv4 or IPv6, and search domains need only
    // be non-empty. The two lists replace the stored ones together, so a non-empty DNS dictionary
    // that lacks one of them removes it.
    void applyDNS(const Dictionary& entry, StoredNetworkService& service) {
        if (!nonEmpty(entry, CVNetworkServiceDNSKey)) return;
        const Value* servers = valueAtKeyPath(entry, CVNetworkServiceDNSAddressesFromUserKeyPath);
        const Value* domains = valueAtKeyPath(entry, CVNetworkServiceDNSSearchDomainsFromUserKeyPath);
        const bool valid =
            allTexts(servers, [](const std::string& s) { return isAddress(AF_INET, s) || isAddress(AF_INET6, s); }) &&
            allTexts(domains, [](const std::string& d) { return !d.empty(); });
        if (!valid) {
            record(kDNS, message("Failed to set the DNS settings for interface %@", service.bsdName));
            return;
        }
        Dictionary configuration;
        if (servers) configuration["ServerAddresses"] = *servers;
        if (domains) configuration["SearchDomains"] = *domains;
        protocol(service.dns).configuration = std::move(configuration);
    }

    /// The services in the request's order; any others keep theirs, after them.
    void reorderServices() {
        auto& services = configuration_.stored.services;
        std::map<std::string, std::size_t> rank;
        // emplace keeps the first rank of a repeated ID and does not grow the map, so ranks stay
        // without gaps. For the order B, A, B the result is B = 0 and A = 1.
        for (const std::string& id : order_) rank.emplace(id, rank.size());
        std::stable_sort(services.begin(), services.end(), [&](const auto& a, const auto& b) {
            // A service without a rank gets order_.size(), which is above each rank given out.
            // Such services compare equal, and the stable sort keeps their order.
            const auto ra = rank.count(a.serviceID) ? rank[a.serviceID] : order_.size();
            const auto rb = rank.count(b.serviceID) ? rank[b.serviceID] : order_.size();
            return ra < rb;
        });
    }

    // Looks only at services that this apply enabled and that the reading already shows as
    // enabled; one of them without an active link makes the answer false. Other services may be
    // without a link.
    bool linksAreUp(const Array& reading) const {
        return std::none_of(reading.begin(), reading.end(), [&](const Value& service) {
            const Dictionary* dict = service.dictionary();
            return dict && enabledByThisApply_.count(text(*dict, CVNetworkServiceServiceIDKey)) &&
                   truthAtKeyPath(*dict, CVNetworkServiceEnabledKey) &&
                   !truthAtKeyPath(*dict, CVNetworkServiceActiveLinkKey);
        });
    }

    // With deleteMissing the reading must match the request position by position, so count and
    // order are checked too. Otherwise each entry with an ID is paired with its service in the
    // reading first, and services outside the request matter only for the readiness test.
    bool agrees(const Array& reading, bool deleteMissing) const {
        if (deleteMissing) return networkServicesAreEqual(request_, reading) && networkServicesAreReady(reading);
        Array entries, partners;
        for (const Value& entry : request_) {
            const Dictionary* dict = entry.dictionary();
            if (!dict || !has(*dict, CVNetworkServiceServiceIDKey)) continue;
            const std::string id = text(*dict, CVNetworkServiceServiceIDKey);
            for (const Value& service : reading)
                if (const Dictionary* s = service.dictionary(); s && text(*s, CVNetworkServiceServiceIDKey) == id) {
                    entries.push_back(entry);
                    partners.push_back(service);
                    break;
                }
        }
        return networkServicesAreEqual(entries, partners) && networkServicesAreReady(reading);
    }

    // Waits in two phases, first for the links of newly enabled services and then for the whole
    // configuration. Each round sleeps before it reads, so even a configuration that agrees at
    // once takes one second.
    Result<void> waitForConfiguration(bool deleteMissing) {
        Clock& clock = currentClock();
        const auto configurationDeadline = clock.now() + kConfigurationWait;
        // Both deadlines count from the start, not one after the other: if the links take their
        // full 15 seconds, about 15 of the 30 remain for the second phase.
        const auto linkDeadline = clock.now() + kLinkWait;
        if (!enabledByThisApply_.empty())
            while (clock.now() < linkDeadline) {
                clock.sleepFor(kPoll);
                const Array reading = CVGetNetworkServices().value_or(Array());
                // Links that stay down are no error in themselves. The loop just ends, and the
                // second phase decides the result.
                if (reading.empty() || linksAreUp(reading)) break;
            }
        while (clock.now() < configurationDeadline) {
            clock.sleepFor(kPoll);
            if (agrees(CVGetNetworkServices().value_or(Array()), deleteMissing)) return {};
        }
        // The changes are committed by now and are not taken back; the error says only that the
        // system did not reach the requested state in time.
        return fail(networkError(kTimeout));
    }

    // The working copy. Edits to it reach the store only through commitNetworkConfiguration.
    NetworkConfiguration configuration_;
    // Changes during the run: matchEntriesToServices writes the IDs it finds into the entries, and
    // later steps rely on them.
    Array request_;
    // IDs of stored services that belong to an entry, stated or matched. With deleteMissing the
    // others are removed.
    std::set<std::string> claimed_;
    // One text for each recorded failure, in the order they happened.
    std::vector<std::string> messages_;
    // The code of the latest recorded failure; 0 means that none was recorded.
    std::int64_t code_ = 0;
    // IDs of the services that entries were applied to, in request order, new ones included.
    std::vector<std::string> order_;
    // BSD names of links whose media settings an entry has already decided.
    std::set<std::string> mediaHandled_;
    // IDs that were disabled in the first reading and that the request enables; when empty, the
    // link phase of the wait is skipped.
    std::set<std::string> enabledByThisApply_;
};

/// The IPv4 addresses that enabled, linked services of `services` use.
std::set<std::string> addressesInUse(const Array& services) {
    std::set<std::string> inUse;
    for (const Value& service : services)
        if (const Dictionary* dict = service.dictionary(); dict && truthAtKeyPath(*dict, CVNetworkServiceEnabledKey) &&
                                                           truthAtKeyPath(*dict, CVNetworkServiceActiveLinkKey))
            if (const std::string address = text(*dict, CVNetworkServiceIPv4AddressKeyPath); !address.empty())
                inUse.insert(address);
    return inUse;
}

}  // namespace

// The range is tested before the subtraction is used as an index: 304 gives index 4, the DNS text,
// and 313 gives the last one, 13. Other codes give an empty text.
std::string_view networkErrorDescription(std::int64_t code) {
    return code >= 301 && code <= 313 ? kDescriptions[static_cast<std::size_t>(code - 300)] : std::string_view();
}

bool networkServicesAreEqual(const Array& a, const Array& b) {
    static constexpr std::string_view kCompared[] = {
        CVNetworkServiceServiceIDKey, CVNetworkServiceEnabledKey, CVNetworkServiceIPv4ConfigMethodKeyPath,
        CVNetworkServiceIPv6ConfigMethodKeyPath, CVNetworkServiceMediaSubTypeKey};
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Dictionary* x = a[i].dictionary();
        const Dictionary* y = b[i].dictionary();
        if (!x || !y) return false;
        for (std::string_view key : kCompared) {
            const Value* u = valueAtKeyPath(*x, key);
            const Value* v = valueAtKeyPath(*y, key);
            // A key that either side lacks does not count as a difference. A new service's entry
            // has no ID, for example, and is still compared by its other keys.
            if (u && v && !(*u == *v)) return false;
        }
    }
    return true;
}

// Works in two passes because a service may rely on the lease of one that comes later in the list:
// the first gathers DHCP addresses by hardware address, the second judges each service.
bool networkServicesAreReady(const Array& services) {
    std::map<std::string, std::string> leased;
    for (const Value& service : services)
        if (const Dictionary* dict = service.dictionary()) {
            const std::string address = text(*dict, CVNetworkServiceIPv4AddressKeyPath);
            const std::string hardware = text(*dict, CVNetworkServiceHardwareAddressKey);
            if (!address.empty() && !hardware.empty() && text(*dict, CVNetworkServiceIPv4ConfigMethodKeyPath) == "DHCP")
                leased[hardware] = address;
        }
    return std::all_of(services.begin(), services.end(), [&](const Value& service) {
        const Dictionary* dict = service.dictionary();
        if (!dict || !truthAtKeyPath(*dict, CVNetworkServiceActiveLinkKey) ||
            !truthAtKeyPath(*dict, CVNetworkServiceEnabledKey))
            return true;
        const std::string* method = stringAtKeyPath(*dict, CVNetworkServiceIPv4ConfigMethodKeyPath);
        // An enabled service with a link but no IPv4 method holds up readiness, whereas disabled
        // services and those without a link were let through above.
        if (!method) return false;
        if (*method == "Off" || !text(*dict, CVNetworkServiceIPv4AddressKeyPath).empty()) return true;
        // A missing hardware address reads as empty and finds nothing, since the first pass does
        // not record empty ones.
        const auto borrowed = leased.find(text(*dict, CVNetworkServiceHardwareAddressKey));
        return *method == "DHCP" && borrowed != leased.end() && !borrowed->second.empty();
    });
}

Result<void> CVSetNetworkServices(const Array& services, bool deleteMissing) {
    auto configuration = openNetworkConfiguration();
    if (!configuration) return fail(networkError(kConfigure, message("Failed to configure network interfaces")));
    return Apply(std::move(*configuration), services).run(deleteMissing);
}

// Tests IPv4 addresses only, one after the other, and stops at the first that answers. Only
// entries that themselves say they are enabled and have an active link are tested, so the call can
// block for about two seconds for each of those.
Result<void> CVValidateNetworkServices(const Array& services) {
    // The machine answers pings to its own addresses, so without this set a service that keeps its
    // present address would be reported as a conflict.
    const std::set<std::string> inUse = addressesInUse(CVGetNetworkServices().value_or(Array()));
    for (const Value& service : services) {
        const Dictionary* dict = service.dictionary();
        if (!dict || !truthAtKeyPath(*dict, CVNetworkServiceEnabledKey) ||
            !truthAtKeyPath(*dict, CVNetworkServiceActiveLinkKey))
            continue;
        const std::string address = text(*dict, CVNetworkServiceIPv4AddressKeyPath);
        // Only a text that is an address reaches ping, so it can never be read as an option. One echo
        // request, numeric and quiet, given two seconds in all ("-w" is the deadline of this ping).
        if (address.empty() || inUse.count(address) || !isAddress(AF_INET, address)) continue;
        const auto run = CVRunTask(std::string(kPing), {"-c", "1", "-w", "2", "-n", "-q", address},
                                   {.standardInput = std::nullopt,
                                    .captureStandardOutput = false,
                                    .captureStandardError = false,
                                    .environment = {}});
        // ping ends with 0 when a reply came, which means that another host has the address. Any
        // other status lets the check go on.
        if (run.status == 0) return fail(networkError(kInUse));
    }
    return {};
}

}  // namespace corvane
