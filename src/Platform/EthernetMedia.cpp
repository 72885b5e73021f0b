/*
 * Reads and sets the speed and duplex of an Ethernet link through the kernel's ethtool ioctl.
 * Media are exchanged as a name plus options, and one table ties each name to its speed and mode
 * bits. Both public functions first read the current settings in two steps, as the kernel has to
 * say how long its mode masks are. Setting a medium then changes a few fields of that record and
 * sends it back.
 */
#include <CorvaneFoundation/Platform/EthernetMedia.h>

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

namespace corvane {
namespace {

constexpr std::string_view kAutoSelect = "autoselect";
constexpr std::string_view kFullDuplex = "full-duplex";
constexpr std::string_view kHalfDuplex = "half-duplex";

struct Speed {
    std::uint32_t megabits;
    std::string_view name;
    int halfBit;  ///< -1 when the speed has no half duplex
    int fullBit;
};

// The order here is also the order in which available media are listed.
constexpr std::array kSpeeds{
    Speed{10, "10baseT", ETHTOOL_LINK_MODE_10baseT_Half_BIT, ETHTOOL_LINK_MODE_10baseT_Full_BIT},
    Speed{100, "100baseTX", ETHTOOL_LINK_MODE_100baseT_Half_BIT, ETHTOOL_LINK_MODE_100baseT_Full_BIT},
    Speed{1000, "1000baseT", ETHTOOL_LINK_MODE_1000baseT_Half_BIT, ETHTOOL_LINK_MODE_1000baseT_Full_BIT},
    Speed{2500, "2500baseT", -1, ETHTOOL_LINK_MODE_2500baseT_Full_BIT},
    Speed{5000, "5000baseT", -1, ETHTOOL_LINK_MODE_5000baseT_Full_BIT},
    Speed{10000, "10GbaseT", -1, ETHTOOL_LINK_MODE_10000baseT_Full_BIT},
};

// Names a speed from the table, or makes a name up from the number: 10000 gives "10GbaseT", while
// 25000, which has no row, gives "25000baseT".
std::string speedName(std::uint32_t megabits) {
    for (const Speed& s : kSpeeds)
        if (s.megabits == megabits) return std::string(s.name);
    return std::to_string(megabits) + "baseT";
}

// The reverse of speedName. The table has to be searched first: parsing "10GbaseT" as a number
// would read 10 and leave "GbaseT", which is refused.
std::optional<std::uint32_t> speedOfName(std::string_view name) {
    for (const Speed& s : kSpeeds)
        if (s.name == name) return s.megabits;
    std::uint32_t megabits = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), megabits);
    // Refuses names without a leading number, numbers too large for 32 bits, zero, and any ending
    // other than exactly "baseT".
    if (ec != std::errc() || megabits == 0 || std::string_view(end, name.data() + name.size() - end) != "baseT")
        return std::nullopt;
    return megabits;
}

/// The settings record with room for the largest mode masks the kernel may name.
/// The header is followed by three masks (supported, advertised, partner) of as many words as it says.
struct LinkSettings {
    static constexpr std::size_t kHeaderWords = sizeof(ethtool_link_settings) / sizeof(std::uint32_t);
    // The mask length is a signed 8-bit count of words, so SCHAR_MAX words for each of the three
    // masks is the most that can follow the header. Using 32-bit words keeps the buffer aligned
    // for the header type laid over it.
    std::array<std::uint32_t, kHeaderWords + 3 * SCHAR_MAX> words{};

    ethtool_link_settings& base() { return *reinterpret_cast<ethtool_link_settings*>(words.data()); }
    const ethtool_link_settings& base() const { return *reinterpret_cast<const ethtool_link_settings*>(words.data()); }
    bool supports(int bit) const {
        // A count the kernel filled in is positive; the negative one of the size query never gets here.
        const int count = static_cast<unsigned char>(base().link_mode_masks_nwords);
        // The supported mask comes first after the header. Bit 47 is in word 47 / 32 = 1 at
        // position 47 % 32 = 15, and it counts as unsupported when the kernel reports only one
        // word. A bit of -1, for a speed without half duplex, is never supported.
        return bit >= 0 && bit / 32 < count &&
               (words[kHeaderWords + static_cast<std::size_t>(bit / 32)] >> (bit % 32)) & 1U;
    }
};

/// An ioctl socket and the request naming the link.
class EthtoolRequest final {
public:
    explicit EthtoolRequest(std::string_view linkName) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        // The name must leave room for the terminating zero, which the zeroed request already
        // holds. A name that is empty or too long is not copied, and run then answers EINVAL.
        valid_ = !linkName.empty() && linkName.size() < IFNAMSIZ;
        if (valid_) std::memcpy(request_.ifr_name, linkName.data(), linkName.size());
    }
    ~EthtoolRequest() {
        if (fd_ >= 0) close(fd_);
    }
    EthtoolRequest(const EthtoolRequest&) = delete;
    EthtoolRequest& operator=(const EthtoolRequest&) = delete;

    Result<void> run(LinkSettings& settings, std::string_view what) {
        if (!valid_) return fail(errorFromErrno(EINVAL, what));
        if (fd_ < 0) return fail(errorFromErrno(errno, what));
        // The kernel reads the command from this buffer and writes its answer into it, so the
        // caller's settings are changed in place.
        request_.ifr_data = reinterpret_cast<char*>(settings.words.data());
        if (ioctl(fd_, SIOCETHTOOL, &request_) != 0) return fail(errorFromErrno(errno, what));
        return {};
    }

    /// The current settings: the first call learns the size of the masks, the second reads them.
    Result<LinkSettings> read() {
        LinkSettings settings{};
        settings.base().cmd = ETHTOOL_GLINKSETTINGS;
        if (auto r = run(settings, "reading link settings"); !r) return fail(r.error());
        // A kernel that follows this protocol answers a count of zero with the negated length it
        // wants; anything else is treated as unsupported.
        if (settings.base().link_mode_masks_nwords >= 0)
            return fail(errorFromErrno(EOPNOTSUPP, "reading link settings"));
        // An answer of -3 becomes 3, and sending back that exact count makes the second call
        // return the masks.
        const auto words = static_cast<std::int8_t>(-settings.base().link_mode_masks_nwords);
        settings = {};
        settings.base().cmd = ETHTOOL_GLINKSETTINGS;
        settings.base().link_mode_masks_nwords = words;
        if (auto r = run(settings, "reading link settings"); !r) return fail(r.error());
        return settings;
    }

private:
    int fd_;
    bool valid_ = false;
    ifreq request_{};
};

}  // namespace

Result<EthernetMediaState> readEthernetMedia(std::string_view linkName) {
    EthtoolRequest request(linkName);
    auto settings = request.read();
    if (!settings) return fail(settings.error());
    EthernetMediaState state;
    const ethtool_link_settings& base = settings->base();
    // A link that is down reports its speed as 0 or unknown. The current medium is then
    // "autoselect" if negotiation is on, and otherwise stays as the state was initialised.
    if (base.speed != 0 && base.speed != static_cast<std::uint32_t>(SPEED_UNKNOWN)) {
        state.current.subType = speedName(base.speed);
        // An unknown duplex matches neither test and leaves the options empty.
        if (base.duplex == DUPLEX_FULL) state.current.options = {std::string(kFullDuplex)};
        if (base.duplex == DUPLEX_HALF) state.current.options = {std::string(kHalfDuplex)};
    } else if (base.autoneg == AUTONEG_ENABLE) {
        state.current.subType = kAutoSelect;
    }
    if (settings->supports(ETHTOOL_LINK_MODE_Autoneg_BIT)) state.available.push_back({std::string(kAutoSelect), {}});
    for (const Speed& s : kSpeeds) {
        if (settings->supports(s.halfBit)) state.available.push_back({std::string(s.name), {std::string(kHalfDuplex)}});
        if (settings->supports(s.fullBit)) state.available.push_back({std::string(s.name), {std::string(kFullDuplex)}});
    }
    return state;
}

Result<void> setEthernetMedium(std::string_view linkName, const EthernetMedium& medium) {
    // Validated before the link is touched. Only "autoselect" goes without options; a fixed speed
    // needs exactly one duplex option, since the whole list is compared. So "1000baseT" with
    // "full-duplex" passes, while "autoselect" with "full-duplex" or "1000baseT" alone gives
    // EINVAL.
    const bool automatic = medium.subType == kAutoSelect;
    const auto speed = automatic ? std::optional<std::uint32_t>() : speedOfName(medium.subType);
    const bool full = medium.options == std::vector<std::string>{std::string(kFullDuplex)};
    const bool half = medium.options == std::vector<std::string>{std::string(kHalfDuplex)};
    if (automatic ? !medium.options.empty() : (!speed || (!full && !half)))
        return fail(errorFromErrno(EINVAL, "medium " + medium.subType));
    EthtoolRequest request(linkName);
    auto settings = request.read();
    if (!settings) return fail(settings.error());
    // The record just read is reused, so the fields not set below, and the mask length the kernel
    // expects, go back as they were.
    settings->base().cmd = ETHTOOL_SLINKSETTINGS;
    if (automatic) {
        settings->base().autoneg = AUTONEG_ENABLE;
    } else {
        // Negotiation must be off for the speed and duplex given here to be taken as fixed.
        settings->base().autoneg = AUTONEG_DISABLE;
        settings->base().speed = *speed;
        settings->base().duplex = full ? DUPLEX_FULL : DUPLEX_HALF;
    }
    return request.run(*settings, "setting link settings");
}

}  // namespace corvane
