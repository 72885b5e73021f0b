/*
 * Browses for DNS-SD services through the Avahi daemon, resolves them to addresses and watches
 * their TXT records. Avahi reports on its own thread; its callbacks copy what they need and post
 * it to the run loop that was current when the browser was made, where the request tables are read
 * and the handlers run. Requests are known by number, so an answer that arrives after its request
 * has ended finds no entry and is dropped. Calls on the browser belong on that same loop's thread,
 * because the tables have no lock of their own.
 */
#include <CorvaneFoundation/Platform/DnsServiceBrowser.h>

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/defs.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace corvane {
namespace {

Error dnsError(std::int64_t code, std::string description) {
    return Error::withDescription(std::string(kDnsServiceErrorDomain), code, std::move(description));
}

Error avahiError(int avahiCode, std::string_view what) {
    // Only these two Avahi codes keep a meaning of their own; the others share the unknown code
    // and differ just in the text.
    const std::int64_t code = avahiCode == AVAHI_ERR_NOT_FOUND ? kDnsServiceNotFoundError
                              : avahiCode == AVAHI_ERR_TIMEOUT ? kDnsServiceTimeoutError
                                                               : kDnsServiceUnknownError;
    return dnsError(code, format("%@: %@", what, std::string(avahi_strerror(avahiCode))));
}

// Packs an address and port into the bytes of a sockaddr_in6 or sockaddr_in. The port comes in
// host order and needs htons, while Avahi's addresses are already in network order and are copied
// as they are.
Bytes socketAddress(const AvahiAddress& address, std::uint16_t port) {
    if (address.proto == AVAHI_PROTO_INET6) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        std::memcpy(&in6.sin6_addr, address.data.ipv6.address, sizeof in6.sin6_addr);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in6);
        return Bytes(bytes, bytes + sizeof in6);
    }
    sockaddr_in in4{};
    in4.sin_family = AF_INET;
    in4.sin_port = htons(port);
    in4.sin_addr.s_addr = address.data.ipv4.address;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in4);
    return Bytes(bytes, bytes + sizeof in4);
}

std::optional<Bytes> wireForm(AvahiStringList* txt) {
    if (!txt) return std::nullopt;
    // The first call, without a buffer, only measures; the second fills the buffer. The texts
    // "a=1" and "b" need 1 + 3 + 1 + 1 = 6 bytes, since each text is preceded by a length byte.
    Bytes wire(avahi_string_list_serialize(txt, nullptr, 0));
    avahi_string_list_serialize(txt, wire.data(), wire.size());
    return wire;
}

}  // namespace

/// What the browser shares with the callbacks of the daemon's thread. Avahi objects are made and freed
/// with the poll's lock held (or before its thread runs); its callbacks run with it held, and only post
/// work to the owner's loop, where it finds its request by number, or finds it gone.
class DnsServiceBrowser::Core : public std::enable_shared_from_this<Core> {
public:
    // The context pointer handed to Avahi. It holds the core weakly, so a pending request does not
    // keep the core alive, and it must stay at one address until the Avahi object using it has
    // been freed.
    struct Lookup {
        std::uint64_t id = 0;
        std::weak_ptr<Core> core;
    };
    struct Resolution {
        AvahiServiceResolver* resolver = nullptr;
        ResolveHandler handler;
        DelayedPerform timeout;
    };
    struct Watch {
        AvahiRecordBrowser* browser = nullptr;
        TxtRecordHandler handler;
    };

    explicit Core(Handlers handlers) : handlers_(std::move(handlers)), loop_(RunLoop::current().shared_from_this()) {}

    Result<void> start(const std::string& type) {
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return fail(dnsError(kDnsServiceUnknownError, "Could not make the DNS-SD event loop"));
        // Made here and not in the constructor, because weak_from_this yields an empty pointer
        // until a shared_ptr owns the core. It must exist before the client does, as Avahi may
        // call onClientState from within avahi_client_new.
        self_ = std::make_unique<Lookup>(Lookup{0, weak_from_this()});
        int code = 0;
        client_ =
            avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), onClientState, self_.get(), &code);
        // An early return here or below leaves some objects made; the destructor's stop frees
        // whichever exist.
        if (!client_) return fail(avahiError(code, "Could not reach the mDNS daemon"));
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), nullptr,
                                             AvahiLookupFlags(0), onBrowse, self_.get());
        if (!browser_) return fail(avahiError(avahi_client_errno(client_), "Could not browse"));
        if (avahi_threaded_poll_start(poll_) < 0)
            return fail(dnsError(kDnsServiceUnknownError, "Could not start the DNS-SD event loop"));
        // Set only once the thread runs, since it tells stop whether there is a thread to lock out
        // and join.
        running_ = true;
        return {};
    }

    ~Core() { stop(); }

    // Tears everything down in dependency order: resolvers and browsers first, then the thread,
    // the client and last the poll. A second call finds null pointers and empty tables and does
    // nothing more, so an explicit stop may be followed by the destructors' own.
    void stop() {
        if (poll_ && running_) avahi_threaded_poll_lock(poll_);
        for (auto& [id, resolution] : resolutions_) {
            resolution.timeout.cancel();
            avahi_service_resolver_free(resolution.resolver);
        }
        for (auto& [id, watch] : watches_) avahi_record_browser_free(watch.browser);
        resolutions_.clear();
        watches_.clear();
        // Freed only after the resolvers and record browsers that point at these contexts.
        lookups_.clear();
        if (browser_) avahi_service_browser_free(std::exchange(browser_, nullptr));
        if (poll_ && running_) {
            // The lock has to go before the join: the daemon's thread needs it to finish its turn,
            // so stopping with it held would deadlock.
            avahi_threaded_poll_unlock(poll_);
            avahi_threaded_poll_stop(poll_);
            running_ = false;
        }
        if (client_) avahi_client_free(std::exchange(client_, nullptr));
        if (poll_) avahi_threaded_poll_free(std::exchange(poll_, nullptr));
        // Releases whatever the handlers captured, even if the stopped browser object lives on.
        handlers_ = {};
    }

    // Starts one resolution that ends in a single call of the handler, with the service, an error
    // or a timeout, unless the registration ends it first. After stop it returns an empty
    // registration and the handler is not called.
    Registration resolve(const DnsServiceName& service, Clock::Duration timeout, ResolveHandler handler) {
        if (!client_) return {};
        Lookup* lookup = newLookup();
        const std::uint64_t id = lookup->id;
        avahi_threaded_poll_lock(poll_);
        AvahiServiceResolver* resolver = avahi_service_resolver_new(
            client_, service.interfaceIndex, service.protocol, service.name.c_str(), service.type.c_str(),
            service.domain.c_str(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), onResolve, lookup);
        // Read while the lock is still held, before other Avahi work on the client can change the
        // error.
        const int code = resolver ? 0 : avahi_client_errno(client_);
        avahi_threaded_poll_unlock(poll_);
        if (!resolver) {
            lookups_.erase(id);
            // The failure is posted to the loop, so the handler does not run before this method
            // has returned its registration.
            loop_->perform([weak = weak_from_this(), handler = std::move(handler), code] {
                if (weak.lock()) handler(fail(avahiError(code, "Could not resolve")));
            });
            return Registration([] {});
        }
        // The daemon's thread may answer as soon as the lock is released, yet the entry is in
        // time: the answer is only queued on the loop, which gets to it after this method returns.
        Resolution& resolution = resolutions_[id];
        resolution.resolver = resolver;
        resolution.handler = std::move(handler);
        // The timer and the answer both go through finishResolution. Whichever comes first removes
        // the entry, and the later one finds nothing to finish.
        resolution.timeout = loop_->performAfter(timeout, [weak = weak_from_this(), id] {
            if (auto core = weak.lock())
                core->finishResolution(id,
                                       fail(dnsError(kDnsServiceTimeoutError, "The service did not resolve in time")));
        });
        return Registration([weak = weak_from_this(), id] {
            if (auto core = weak.lock()) core->endResolution(id);
        });
    }

    Registration monitorTxtRecord(const DnsServiceName& service, TxtRecordHandler handler) {
        if (!client_) return {};
        char fullName[AVAHI_DOMAIN_NAME_MAX];
        // Joins instance, type and domain into the one name that a record browser takes, with
        // escaping in the instance part. A negative result means that the parts do not form a
        // valid name that fits.
        if (avahi_service_name_join(fullName, sizeof fullName, service.name.c_str(), service.type.c_str(),
                                    service.domain.c_str()) < 0)
            return {};
        Lookup* lookup = newLookup();
        const std::uint64_t id = lookup->id;
        avahi_threaded_poll_lock(poll_);
        AvahiRecordBrowser* browser =
            avahi_record_browser_new(client_, service.interfaceIndex, service.protocol, fullName, AVAHI_DNS_CLASS_IN,
                                     AVAHI_DNS_TYPE_TXT, AvahiLookupFlags(0), onRecord, lookup);
        avahi_threaded_poll_unlock(poll_);
        if (!browser) {
            // No Avahi object took the context, so it can be dropped at once.
            lookups_.erase(id);
            return {};
        }
        watches_[id] = Watch{browser, std::move(handler)};
        return Registration([weak = weak_from_this(), id] {
            if (auto core = weak.lock()) core->endWatch(id);
        });
    }

private:
    Lookup* newLookup() {
        // Counts from 1, because 0 marks the context shared by the client and the service browser.
        // Each context has its own allocation, so its address holds while the map grows.
        const std::uint64_t id = ++nextId_;
        return lookups_.emplace(id, std::make_unique<Lookup>(Lookup{id, weak_from_this()})).first->second.get();
    }

    /// Queues `work` for the owner's loop, where it runs while this core lives.
    static void post(const Lookup& lookup, std::function<void(Core&)> work) {
        // Runs on the daemon's thread; the core is locked here just to reach its loop.
        auto core = lookup.core.lock();
        if (!core) return;
        core->loop_->perform([weak = lookup.core, work = std::move(work)] {
            // A null client means that stop ran after this work was queued, so the work is dropped
            // although the core still exists.
            if (auto alive = weak.lock(); alive && alive->client_) work(*alive);
        });
    }

    // Ends a resolution and then reports its result. Avahi may report a resolver more than once;
    // only the first report finds the entry.
    void finishResolution(std::uint64_t id, Result<DnsResolvedService> result) {
        const auto found = resolutions_.find(id);
        if (found == resolutions_.end()) return;
        // The handler is moved out and the entry removed before the call, so the handler may start
        // or end requests, or stop the browser, without touching an entry still in use.
        ResolveHandler handler = std::move(found->second.handler);
        endResolution(id);
        handler(std::move(result));
    }

    // Removes a resolution without calling its handler. An unknown id is ignored, which makes
    // ending a registration after the answer harmless.
    void endResolution(std::uint64_t id) {
        const auto found = resolutions_.find(id);
        if (found == resolutions_.end()) return;
        found->second.timeout.cancel();
        avahi_threaded_poll_lock(poll_);
        // The resolver goes first, under the lock, so that no callback can still be using the
        // context erased below.
        avahi_service_resolver_free(found->second.resolver);
        avahi_threaded_poll_unlock(poll_);
        resolutions_.erase(found);
        lookups_.erase(id);
    }

    // Follows the order of endResolution: the record browser is freed under the lock before its
    // context is erased.
    void endWatch(std::uint64_t id) {
        const auto found = watches_.find(id);
        if (found == watches_.end()) return;
        avahi_threaded_poll_lock(poll_);
        avahi_record_browser_free(found->second.browser);
        avahi_threaded_poll_unlock(poll_);
        watches_.erase(found);
        lookups_.erase(id);
    }

    void reportFailure(const Error& error) {
        if (auto failed = handlers_.failed) failed(error);  // a copy: the handler may stop the browser
    }

    static void onClientState(AvahiClient* client, AvahiClientState state, void* context) {
        if (state != AVAHI_CLIENT_FAILURE) return;
        // The error text is built here, while the client's error code still belongs to this event.
        const Error error = avahiError(avahi_client_errno(client), "The mDNS daemon went away");
        post(*static_cast<Lookup*>(context), [error](Core& core) { core.reportFailure(error); });
    }

    static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                         AvahiLookupResultFlags, void* context) {
        const auto& lookup = *static_cast<Lookup*>(context);
        if (event == AVAHI_BROWSER_FAILURE) {
            const Error error =
                avahiError(avahi_client_errno(avahi_service_browser_get_client(browser)), "Browsing failed");
            post(lookup, [error](Core& core) { core.reportFailure(error); });
            return;
        }
        // Avahi also announces that its cache is exhausted or that nothing more is expected for
        // now; these events carry no service and are skipped.
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
        // Copies the strings, which Avahi owns and keeps only for the length of the callback.
        DnsServiceName service{name, type, domain, interface, protocol};
        post(lookup, [service = std::move(service), added = event == AVAHI_BROWSER_NEW](Core& core) {
            auto handler = added ? core.handlers_.found : core.handlers_.removed;  // it may stop the browser
            if (handler) handler(service);
        });
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char*, const char*, const char*, const char* hostName, const AvahiAddress* address,
                          std::uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* context) {
        const auto& lookup = *static_cast<Lookup*>(context);
        // Starts out as the failure and is replaced when the event is a find, so any other event
        // reports the client's error.
        Result<DnsResolvedService> result =
            fail(avahiError(avahi_client_errno(avahi_service_resolver_get_client(resolver)), "Could not resolve"));
        if (event == AVAHI_RESOLVER_FOUND) {
            DnsResolvedService resolved{.hostName = hostName ? hostName : "", .port = port};
            if (address) resolved.addresses.push_back(socketAddress(*address, port));
            resolved.txtRecord = wireForm(txt);
            result = std::move(resolved);
        }
        post(lookup, [id = lookup.id, result = std::move(result)](Core& core) mutable {
            core.finishResolution(id, std::move(result));
        });
    }

    static void onRecord(AvahiRecordBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char*,
                         std::uint16_t, std::uint16_t, const void* data, std::size_t size, AvahiLookupResultFlags,
                         void* context) {
        // Removals are ignored: when a record changes, its new content arrives as a new record,
        // and that is what the handler gets.
        if (event != AVAHI_BROWSER_NEW || !data) return;
        const auto& lookup = *static_cast<Lookup*>(context);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // The bytes are copied before posting, because the data pointer is not valid after the
        // callback.
        post(lookup, [id = lookup.id, record = Bytes(bytes, bytes + size)](Core& core) {
            const auto found = core.watches_.find(id);
            if (found == core.watches_.end()) return;
            TxtRecordHandler handler = found->second.handler;  // it may end its own watch
            handler(record);
        });
    }

    Handlers handlers_;
    std::shared_ptr<RunLoop> loop_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    bool running_ = false;
    std::unique_ptr<Lookup> self_;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, std::unique_ptr<Lookup>> lookups_;
    std::map<std::uint64_t, Resolution> resolutions_;
    std::map<std::uint64_t, Watch> watches_;
};

Result<std::unique_ptr<DnsServiceBrowser>> DnsServiceBrowser::browse(const std::string& type, Handlers handlers) {
    auto core = std::make_shared<Core>(std::move(handlers));
    // On failure the local pointer is the last owner, so the core is destroyed on return and frees
    // what it had set up.
    if (auto started = core->start(type); !started) return fail(started.error());
    return std::unique_ptr<DnsServiceBrowser>(new DnsServiceBrowser(std::move(core)));
}

DnsServiceBrowser::DnsServiceBrowser(std::shared_ptr<Core> core) : core_(std::move(core)) {}
DnsServiceBrowser::~DnsServiceBrowser() {
    stop();
}

Registration DnsServiceBrowser::resolve(const DnsServiceName& service, Clock::Duration timeout,
                                        ResolveHandler handler) {
    return core_->resolve(service, timeout, std::move(handler));
}

Registration DnsServiceBrowser::monitorTxtRecord(const DnsServiceName& service, TxtRecordHandler handler) {
    return core_->monitorTxtRecord(service, std::move(handler));
}

void DnsServiceBrowser::stop() {
    core_->stop();
}

// Splits a TXT record into keys and values. Each entry is a length byte followed by that many
// bytes: 3 "a=1" 1 "b" gives "a" with the value "1" and "b" with an empty value.
Dictionary dnsTxtRecordDictionary(const Bytes& txtRecord) {
    Dictionary entries;
    std::size_t at = 0;
    while (at < txtRecord.size()) {
        const std::size_t length = txtRecord[at++];
        // A length that runs past the end stops the parse; entries read so far are kept. With 2
        // bytes left, a length of 5 ends it here.
        if (length > txtRecord.size() - at) break;
        const auto begin = txtRecord.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end = begin + static_cast<std::ptrdiff_t>(length);
        at += length;
        const auto equals = std::find(begin, end, std::uint8_t('='));
        // Covers both an entry without a key, such as "=x", and one of length zero, where begin
        // and end coincide.
        if (equals == begin) continue;
        std::string key(begin, equals);
        Bytes value = equals == end ? Bytes{} : Bytes(equals + 1, end);
        // The first entry with a given key wins; later duplicates are ignored.
        entries.try_emplace(std::move(key), std::move(value));
    }
    return entries;
}

}  // namespace corvane
