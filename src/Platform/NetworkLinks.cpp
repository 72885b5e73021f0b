#include <CorvaneFoundation/Platform/NetworkLinks.h>

#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/errno.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/nexthop.h>
#include <netlink/route/route.h>
#include <netlink/socket.h>

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace corvane {
namespace {

/// libnl's error numbers, turned back into the errno values that callers can act on.
int errnoFromNetlink(int error) {
    switch (error < 0 ? -error : error) {
        case NLE_PERM:
            return EPERM;
        case NLE_INVAL:
            return EINVAL;
        case NLE_NODEV:
            return ENODEV;
        case NLE_EXIST:
            return EEXIST;
        case NLE_OBJ_NOTFOUND:
            return ENOENT;
        case NLE_RANGE:
            return ERANGE;
        case NLE_OPNOTSUPP:
            return EOPNOTSUPP;
        case NLE_NOADDR:
            return EADDRNOTAVAIL;
        case NLE_NOMEM:
            return ENOMEM;
        default:
            return EIO;
    }
}

Error netlinkError(int error, std::string_view what) {
    Error result(std::string(kPosixErrorDomain), errnoFromNetlink(error));
    result.setUserInfoValue(std::string(kLocalizedDescriptionKey), std::string(what) + ": " + nl_geterror(error));
    return result;
}

struct SocketDeleter {
    void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct CacheDeleter {
    void operator()(nl_cache* c) const { nl_cache_free(c); }
};
struct AddrDeleter {
    void operator()(nl_addr* a) const { nl_addr_put(a); }
};
using Socket = std::unique_ptr<nl_sock, SocketDeleter>;
using Cache = std::unique_ptr<nl_cache, CacheDeleter>;
using Address = std::unique_ptr<nl_addr, AddrDeleter>;
template <class T>
std::unique_ptr<T, void (*)(T*)> owned(T* object) {
    return {object, [](T* o) { nl_object_put(OBJ_CAST(o)); }};
}

Result<Socket> connectRoute() {
    Socket socket(nl_socket_alloc());
    if (!socket) return fail(errorFromErrno(ENOMEM, "netlink socket"));
    if (const int error = nl_connect(socket.get(), NETLINK_ROUTE); error < 0)
        return fail(netlinkError(error, "netlink connect"));
    return socket;
}

std::string addressText(nl_addr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    const int family = nl_addr_get_family(address);
    if ((family != AF_INET && family != AF_INET6) ||
        !inet_ntop(family, nl_addr_get_binary_addr(address), text, sizeof text))
        return {};
    return text;
}

std::string hardwareText(const unsigned char* bytes, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, i ? ":%02x" : "%02x", bytes[i]);
        text += part;
    }
    return text;
}

/// Wireless drivers answer the wireless-extensions name query; nothing else does.
bool isWireless(const std::string& name) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    iwreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const bool wireless = ioctl(fd, SIOCGIWNAME, &request) == 0;
    close(fd);
    return wireless;
}

LinkKind kindOf(unsigned short type, const std::string& driverKind, const std::string& name) {
    if (type == ARPHRD_LOOPBACK) return LinkKind::Loopback;
    if (type == ARPHRD_PPP) return LinkKind::PointToPoint;
    if (type == ARPHRD_IEEE1394) return LinkKind::FireWire;
    if (type != ARPHRD_ETHER) return LinkKind::Other;
    if (driverKind == "bridge") return LinkKind::Bridge;
    if (driverKind == "bond") return LinkKind::Bond;
    if (driverKind == "vlan") return LinkKind::Vlan;
    return isWireless(name) ? LinkKind::Wireless : LinkKind::Ethernet;
}

int readLink(nl_msg* message, void* context) {
    auto& links = *static_cast<std::vector<LinkInfo>*>(context);
    nlmsghdr* header = nlmsg_hdr(message);
    if (header->nlmsg_type != RTM_NEWLINK) return NL_OK;
    const auto* info = static_cast<const ifinfomsg*>(nlmsg_data(header));
    nlattr* attributes[IFLA_MAX + 1] = {};
    if (nlmsg_parse(header, sizeof(ifinfomsg), attributes, IFLA_MAX, nullptr) < 0 || !attributes[IFLA_IFNAME])
        return NL_OK;
    LinkInfo link;
    link.index = info->ifi_index;
    link.name = nla_get_string(attributes[IFLA_IFNAME]);
    link.administrativelyUp = (info->ifi_flags & IFF_UP) != 0;
    link.carrier = (info->ifi_flags & IFF_LOWER_UP) != 0;
    if (attributes[IFLA_MTU]) link.mtu = nla_get_u32(attributes[IFLA_MTU]);
    if (attributes[IFLA_MIN_MTU]) link.minimumMTU = nla_get_u32(attributes[IFLA_MIN_MTU]);
    if (attributes[IFLA_MAX_MTU]) link.maximumMTU = nla_get_u32(attributes[IFLA_MAX_MTU]);
    if (attributes[IFLA_LINK]) link.lowerIndex = static_cast<int>(nla_get_u32(attributes[IFLA_LINK]));
    if (link.lowerIndex == link.index) link.lowerIndex = 0;
    if (attributes[IFLA_LINKINFO]) {
        nlattr* linkInfo[IFLA_INFO_MAX + 1] = {};
        if (nla_parse_nested(linkInfo, IFLA_INFO_MAX, attributes[IFLA_LINKINFO], nullptr) == 0 &&
            linkInfo[IFLA_INFO_KIND])
            link.driverKind = nla_get_string(linkInfo[IFLA_INFO_KIND]);
    }
    if (attributes[IFLA_ADDRESS] && info->ifi_type == ARPHRD_ETHER)
        link.hardwareAddress = hardwareText(static_cast<const unsigned char*>(nla_data(attributes[IFLA_ADDRESS])),
                                            static_cast<std::size_t>(nla_len(attributes[IFLA_ADDRESS])));
    link.kind = kindOf(info->ifi_type, link.driverKind, link.name);
    links.push_back(std::move(link));
    return NL_OK;
}

template <class Visit>
Result<void> eachAddress(nl_sock* socket, Visit visit) {
    nl_cache* raw = nullptr;
    if (const int error = rtnl_addr_alloc_cache(socket, &raw); error < 0)
        return fail(netlinkError(error, "reading addresses"));
    Cache cache(raw);
    for (nl_object* o = nl_cache_get_first(cache.get()); o; o = nl_cache_get_next(o))
        visit(reinterpret_cast<rtnl_addr*>(o));
    return {};
}

LinkAddress linkAddressOf(rtnl_addr* a) {
    return {.family = rtnl_addr_get_family(a),
            .address = addressText(rtnl_addr_get_local(a)),
            .prefixLength = static_cast<unsigned>(rtnl_addr_get_prefixlen(a)),
            .permanent = (rtnl_addr_get_flags(a) & IFA_F_PERMANENT) != 0};
}

bool isLinkLocal(const LinkAddress& a) {
    return a.family == AF_INET6 && (a.address.starts_with("fe8") || a.address.starts_with("fe9") ||
                                    a.address.starts_with("fea") || a.address.starts_with("feb"));
}

Result<Address> parseAddress(const std::string& text, int family) {
    nl_addr* raw = nullptr;
    if (const int error = nl_addr_parse(text.c_str(), family, &raw); error < 0)
        return fail(netlinkError(error, "address " + text));
    Address address(raw);
    if (nl_addr_get_family(raw) != family) return fail(errorFromErrno(EAFNOSUPPORT, "address " + text));
    return address;
}

/// The default routes of `family` in the main table through link `index`.
template <class Visit>
Result<void> eachDefaultRoute(nl_sock* socket, int index, int family, Visit visit) {
    nl_cache* raw = nullptr;
    if (const int error = rtnl_route_alloc_cache(socket, family, 0, &raw); error < 0)
        return fail(netlinkError(error, "reading routes"));
    Cache cache(raw);
    for (nl_object* o = nl_cache_get_first(cache.get()); o; o = nl_cache_get_next(o)) {
        auto* route = reinterpret_cast<rtnl_route*>(o);
        nl_addr* destination = rtnl_route_get_dst(route);
        if (rtnl_route_get_table(route) != RT_TABLE_MAIN || (destination && nl_addr_get_prefixlen(destination) != 0))
            continue;
        if (rtnl_route_get_nnexthops(route) < 1) continue;
        rtnl_nexthop* hop = rtnl_route_nexthop_n(route, 0);
        if (rtnl_route_nh_get_ifindex(hop) != index) continue;
        if (auto r = visit(route, hop); !r) return r;
    }
    return {};
}

Result<void> changeLink(int index, const std::function<void(rtnl_link*)>& edit, std::string_view what) {
    auto socket = connectRoute();
    if (!socket) return fail(socket.error());
    rtnl_link* current = nullptr;
    if (const int error = rtnl_link_get_kernel(socket->get(), index, nullptr, &current); error < 0)
        return fail(netlinkError(error, what));
    auto currentOwner = owned(current);
    auto change = owned(rtnl_link_alloc());
    edit(change.get());
    if (const int error = rtnl_link_change(socket->get(), current, change.get(), 0); error < 0)
        return fail(netlinkError(error, what));
    return {};
}

}  // namespace

Result<std::vector<LinkInfo>> listLinks() {
    auto socket = connectRoute();
    if (!socket) return fail(socket.error());
    std::vector<LinkInfo> links;
    nl_socket_modify_cb(socket->get(), NL_CB_VALID, NL_CB_CUSTOM, readLink, &links);
    ifinfomsg request{};
    request.ifi_family = AF_UNSPEC;
    if (const int error = nl_send_simple(socket->get(), RTM_GETLINK, NLM_F_DUMP, &request, sizeof request); error < 0)
        return fail(netlinkError(error, "listing links"));
    if (const int error = nl_recvmsgs_default(socket->get()); error < 0)
        return fail(netlinkError(error, "listing links"));
    return links;
}

Result<std::vector<LinkAddress>> listLinkAddresses(int index, int family) {
    auto socket = connectRoute();
    if (!socket) return fail(socket.error());
    std::vector<LinkAddress> addresses;
    auto r = eachAddress(socket->get(), [&](rtnl_addr* a) {
        if (rtnl_addr_get_ifindex(a) == index && rtnl_addr_get_family(a) == family)
            addresses.push_back(linkAddressOf(a));
    });
    if (!r) return fail(r.error());
    return addresses;
}

Result<std::optional<std::string>> defaultRouter(int index, int family) {
    auto socket = connectRoute();
    if (!socket) return fail(socket.error());
    std::optional<std::string> router;
    auto r = eachDefaultRoute(socket->get(), index, family, [&](rtnl_route*, rtnl_nexthop* hop) -> Result<void> {
        if (nl_addr* gateway = rtnl_route_nh_get_gateway(hop); gateway && !router) router = addressText(gateway);
        return {};
    });
    if (!r) return fail(r.error());
    return router;
}

Result<void> setLinkUp(int index, bool up) {
    return changeLink(
        index,
        [up](rtnl_link* change) { up ? rtnl_link_set_flags(change, IFF_UP) : rtnl_link_unset_flags(change, IFF_UP); },
        up ? "bringing a link up" : "bringing a link down");
}

Result<void> setLinkMTU(int index, unsigned mtu) {
    return changeLink(
        index, [mtu](rtnl_link* change) { rtnl_link_set_mtu(change, mtu); }, "setting the MTU");
}

Result<void> setLinkAddresses(int index, int family, const std::vector<LinkAddress>& wanted) {
    auto socket = connectRoute();
    if (!socket) return fail(socket.error());
    std::vector<LinkAddress> kept;
    Result<void> outcome;
    auto r = eachAddress(socket->get(), [&](rtnl_addr* a) {
        if (rtnl_addr_get_ifindex(a) != index || rtnl_addr_get_family(a) != family || !outcome) return;
        const LinkAddress present = linkAddressOf(a);
        const bool isWanted = std::any_of(wanted.begin(), wanted.end(), [&](const LinkAddress& w) {
            return w.address == present.address && w.prefixLength == present.prefixLength;
        });
        if (isWanted || isLinkLocal(present)) {
            kept.push_back(present);
        } else if (const int error = rtnl_addr_delete(socket->get(), a, 0); error < 0) {
            outcome = fail(netlinkError(error, "removing address " + present.address));
        }
    });
    if (!r) return r;
    if (!outcome) return outcome;
    for (const LinkAddress& w : wanted) {
        if (std::any_of(kept.begin(), kept.end(), [&](const LinkAddress& k) {
                return k.address == w.address && k.prefixLength == w.prefixLength;
            }))
            continue;
        auto local = parseAddress(w.address, family);
        if (!local) return fail(local.error());
        auto address = owned(rtnl_addr_alloc());
        rtnl_addr_set_ifindex(address.get(), index);
        rtnl_addr_set_family(address.get(), family);
        rtnl_addr_set_local(address.get(), local->get());
        rtnl_addr_set_prefixlen(address.get(), static_cast<int>(w.prefixLength));
        if (family == AF_INET6) rtnl_addr_set_flags(address.get(), IFA_F_NODAD);
        if (const int error = rtnl_addr_add(socket->get(), address.get(), 0); error < 0)
            return fail(netlinkError(error, "adding address " + w.address));
    }
    return {};
}

Result<void> setDefaultRouter(int index, int family, const std::optional<std::string>& gateway) {
    auto socket = connectRoute();
    if (!socket) return fail(socket.error());
    auto removed =
        eachDefaultRoute(socket->get(), index, family, [&](rtnl_route* route, rtnl_nexthop*) -> Result<void> {
            if (const int error = rtnl_route_delete(socket->get(), route, 0); error < 0)
                return fail(netlinkError(error, "removing the default route"));
            return {};
        });
    if (!removed || !gateway) return removed;
    auto via = parseAddress(*gateway, family);
    if (!via) return fail(via.error());
    const unsigned char zeros[16] = {};
    Address destination(nl_addr_build(family, zeros, family == AF_INET ? 4 : 16));
    nl_addr_set_prefixlen(destination.get(), 0);
    auto route = owned(rtnl_route_alloc());
    rtnl_route_set_family(route.get(), static_cast<std::uint8_t>(family));
    rtnl_route_set_dst(route.get(), destination.get());
    rtnl_route_set_table(route.get(), RT_TABLE_MAIN);
    rtnl_route_set_protocol(route.get(), RTPROT_STATIC);
    rtnl_route_set_scope(route.get(), RT_SCOPE_UNIVERSE);
    rtnl_route_set_type(route.get(), RTN_UNICAST);
    rtnl_nexthop* hop = rtnl_route_nh_alloc();
    rtnl_route_nh_set_ifindex(hop, index);
    rtnl_route_nh_set_gateway(hop, via->get());
    rtnl_route_add_nexthop(route.get(), hop);  // the route owns the hop from here on
    if (const int error = rtnl_route_add(socket->get(), route.get(), NLM_F_CREATE | NLM_F_REPLACE); error < 0)
        return fail(netlinkError(error, "adding the default route via " + *gateway));
    return {};
}

Result<void> setLinkIPv6Enabled(std::string_view name, bool enabled) {
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == ".." || name.find('/') != name.npos)
        return fail(errorFromErrno(EINVAL, "link name"));
    // The per-namespace switch; /proc/sys/net belongs to the namespace of whoever opens it.
    const std::string path = "/proc/sys/net/ipv6/conf/" + std::string(name) + "/disable_ipv6";
    FILE* file = std::fopen(path.c_str(), "we");
    if (!file) return fail(errorFromErrno(errno, "opening " + path));
    const bool written = std::fputs(enabled ? "0\n" : "1\n", file) >= 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) return fail(errorFromErrno(errno, "writing " + path));
    return {};
}

}  // namespace corvane
