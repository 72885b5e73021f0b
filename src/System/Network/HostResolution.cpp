#include <CorvaneFoundation/System/Network/HostResolution.h>

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/DispatchGroup.h>
#include <CorvaneFoundation/Platform/DispatchQueue.h>
#include <CorvaneFoundation/System/Network/HostAdditions.h>
#include <CorvaneFoundation/System/Network/NetworkServices.h>

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace corvane {
namespace {

/// The answers of one resolution, shared by the caller and its lookups; once the caller has stopped
/// waiting, late lookups add nothing.
class Answers final {
public:
    void add(const char* text) {
        if (!text) return;
        std::lock_guard lock(mutex_);
        if (finished_ || std::find(list_.begin(), list_.end(), text) != list_.end()) return;
        list_.emplace_back(text);
    }

    std::vector<std::string> finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        return list_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> list_;
    bool finished_ = false;
};

using AddressList = std::shared_ptr<addrinfo>;

AddressList resolve(const std::string& node, int flags) {
    addrinfo hints{};
    hints.ai_flags = flags;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(node.c_str(), nullptr, &hints, &result) != 0) return nullptr;
    return AddressList(result, freeaddrinfo);
}

/// A socket address of its own for each lookup, so that none reads the list after it is freed.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    explicit SocketAddress(const addrinfo& info) : length(std::min<socklen_t>(info.ai_addrlen, sizeof storage)) {
        std::memcpy(&storage, info.ai_addr, length);
    }
};

void lookUpName(const SocketAddress& address, int flags, Answers& answers) {
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address.storage), address.length, host, sizeof host, nullptr, 0,
                    flags) == 0)
        answers.add(host);
}

bool isInternet(const addrinfo& info) {
    return info.ai_family == AF_INET || info.ai_family == AF_INET6;
}

Clock::TimePoint deadlineAfter(double seconds) {
    const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e6) : (seconds > 0 ? 1e6 : 0.0);
    return currentClock().now() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(bounded));
}

std::optional<std::string> primaryAddress(std::string_view keyPath) {
    const auto services = CVGetNetworkServices();
    if (!services) return std::nullopt;
    const auto primary = CVGetPrimaryConnectedNetworkServiceInServices(*services);
    if (!primary) return std::nullopt;
    const auto dot = keyPath.find('.');
    const auto protocol = primary->find(keyPath.substr(0, dot));
    if (protocol == primary->end()) return std::nullopt;
    const Value* address = protocol->second.find(keyPath.substr(dot + 1));
    if (!address || !address->string()) return std::nullopt;
    return *address->string();
}

}  // namespace

std::optional<std::string> storedIPv4Address() {
    return primaryAddress(CVNetworkServiceIPv4AddressKeyPath);
}

std::optional<std::string> storedIPv6Address() {
    return primaryAddress(CVNetworkServiceIPv6AddressKeyPath);
}

std::vector<std::string> CVGetHostNamesForAddress(std::string_view address, double timeoutSeconds) {
    std::string text(address);
    if (text.empty()) text = storedIPv4Address().value_or("");
    if (text.empty()) {
        const auto hostName = storedHostName();
        return hostName ? std::vector{*hostName} : std::vector<std::string>();
    }
    const AddressList list = resolve(text, AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST);
    if (!list) return {};
    auto answers = std::make_shared<Answers>();
    DispatchGroup group;
    auto queue = globalQueue();
    for (const addrinfo* info = list.get(); info; info = info->ai_next) {
        if (!isInternet(*info)) continue;
        answers->add(info->ai_canonname);
        for (int flags : {NI_NAMEREQD, NI_NAMEREQD | NI_NOFQDN})
            group.async(*queue, [answers, flags, copy = SocketAddress(*info)] { lookUpName(copy, flags, *answers); });
    }
    group.wait(deadlineAfter(timeoutSeconds));
    return answers->finish();
}

std::vector<std::string> CVGetAddressesForHostName(std::string_view hostName, double timeoutSeconds) {
    std::string name(hostName);
    if (name.empty()) name = storedHostName().value_or("");
    if (name.empty()) {
        const auto address = storedIPv4Address();
        return address ? std::vector{*address} : std::vector<std::string>();
    }
    // The lookup's result lives in state of its own, which a lookup that outlasts this call keeps alive.
    struct Lookup {
        AddressList list;
    };
    auto lookup = std::make_shared<Lookup>();
    auto answers = std::make_shared<Answers>();
    DispatchGroup group;
    auto queue = globalQueue();
    const auto deadline = deadlineAfter(timeoutSeconds);
    group.async(*queue, [lookup, name] { lookup->list = resolve(name, AI_PASSIVE | AI_CANONNAME); });
    if (group.wait(deadline) && lookup->list) {
        for (const addrinfo* info = lookup->list.get(); info; info = info->ai_next)
            if (isInternet(*info))
                group.async(*queue,
                            [answers, copy = SocketAddress(*info)] { lookUpName(copy, NI_NUMERICHOST, *answers); });
        group.wait(deadline);
    }
    return answers->finish();
}

}  // namespace corvane
