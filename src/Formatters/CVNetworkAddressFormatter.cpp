#include <CorvaneFoundation/Formatters/CVNetworkAddressFormatter.h>

namespace corvane {

namespace {

/// The inside of a host written "[...]", or nothing.
std::optional<std::string_view> bracketed(std::string_view host) {
    if (host.size() < 2 || host.front() != '[' || host.back() != ']') return std::nullopt;
    return host.substr(1, host.size() - 2);
}

}  // namespace

/// The text split at its last ":" when the port after it is accepted; else the whole text as host.
struct CVNetworkAddressFormatter::HostAndPort {
    std::string_view host;
    bool hasPort = false;
};

void CVNetworkAddressFormatter::setAllowsDomainNames(bool allows) {
    if (allows && !domainFormatter_) domainFormatter_.emplace();
    if (!allows) domainFormatter_.reset();
}

void CVNetworkAddressFormatter::setAllowsPortSuffix(bool allows) {
    if (allows && !portFormatter_) portFormatter_.emplace();
    if (!allows) portFormatter_.reset();
}

bool CVNetworkAddressFormatter::allowsCIDRNotation() const {
    return ipv4Formatter_.allowsCIDRNotation() && ipv6Formatter_.allowsCIDRNotation();
}

void CVNetworkAddressFormatter::setAllowsCIDRNotation(bool allows) {
    ipv4Formatter_.setAllowsCIDRNotation(allows);
    ipv6Formatter_.setAllowsCIDRNotation(allows);
}

bool CVNetworkAddressFormatter::requiresCIDRNotation() const {
    return ipv4Formatter_.requiresCIDRNotation() && ipv6Formatter_.requiresCIDRNotation();
}

void CVNetworkAddressFormatter::setRequiresCIDRNotation(bool required) {
    ipv4Formatter_.setRequiresCIDRNotation(required);
    ipv6Formatter_.setRequiresCIDRNotation(required);
}

CVNetworkAddressFormatter::HostAndPort CVNetworkAddressFormatter::splitPort(std::string_view text,
                                                                            bool complete) const {
    const std::size_t colon = text.rfind(':');
    if (!portFormatter_ || allowsCIDRNotation() || colon == text.npos) return {.host = text};
    const std::string_view port = text.substr(colon + 1);
    bool accepted = false;
    if (complete) {
        const CVValueCheck check = portFormatter_->getObjectValue(port);
        accepted = check.accepted && portFormatter_->stringForObjectValue(check.value).has_value();
    } else {
        accepted = portFormatter_->isPartialStringValid(port).accepted;
    }
    if (!accepted) return {.host = text};
    return {.host = text.substr(0, colon), .hasPort = true};
}

/// A complete IPv4 address or domain name. The empty host is none: ":80" names no host.
bool CVNetworkAddressFormatter::isCompleteHost(std::string_view host) const {
    if (host.empty()) return false;
    if (ipv4Formatter_.getObjectValue(host).accepted) return true;
    return domainFormatter_ && domainFormatter_->getObjectValue(host).accepted;
}

CVValueCheck CVNetworkAddressFormatter::getObjectValue(std::string_view text) const {
    if (text.empty()) return {.accepted = true};
    CVValueCheck accepted{.accepted = true, .value = Value(text), .errorDescription = {}};
    const HostAndPort split = splitPort(text, true);
    if (isCompleteHost(split.host)) return accepted;
    std::string_view address = split.host;
    if (split.hasPort) address = bracketed(split.host).value_or(text);
    if (address.empty() || !ipv6Formatter_.getObjectValue(address).accepted) return {};
    return accepted;
}

CVEditCheck CVNetworkAddressFormatter::isPartialStringValid(std::string_view text) const {
    if (text.empty()) return {};
    if (portFormatter_ && !allowsCIDRNotation() && text.find(':') != text.npos) {
        const HostAndPort split = splitPort(text, false);
        if (ipv4Formatter_.getObjectValue(split.host).accepted) return {};
        if (domainFormatter_ && domainFormatter_->getObjectValue(split.host).accepted) return {};
        const auto inside = bracketed(split.host);
        const std::string_view address = inside ? *inside : text.starts_with('[') ? text.substr(1) : text;
        return ipv6Formatter_.isPartialStringValid(address);
    }
    if (ipv4Formatter_.isPartialStringValid(text).accepted) return {};
    if (domainFormatter_ && domainFormatter_->CVCharacterSetFormatter::isPartialStringValid(text).accepted) return {};
    const std::string_view address = text.starts_with('[') ? text.substr(1) : text;
    return ipv6Formatter_.isPartialStringValid(address);
}

std::optional<std::string> CVNetworkAddressFormatter::stringForObjectValue(const Value& value) const {
    if (!value.isString()) return std::nullopt;
    CVValueCheck check = getObjectValue(*value.string());
    if (!check.accepted || !check.value.isString()) return std::nullopt;
    return *check.value.string();
}

void CVNetworkAddressFormatter::encode(KeyedArchiver& archiver) const {
    archiver.encode("allowsDomainNames", allowsDomainNames());
    archiver.encode("allowsPortSuffix", allowsPortSuffix());
    archiver.encode("allowsCIDRNotation", allowsCIDRNotation());
    archiver.encode("requiresCIDRNotation", requiresCIDRNotation());
}

std::shared_ptr<const CodedObject> CVNetworkAddressFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVNetworkAddressFormatter>();
    formatter->setAllowsDomainNames(coder.decodeBool("allowsDomainNames"));
    formatter->setAllowsPortSuffix(coder.decodeBool("allowsPortSuffix"));
    formatter->setAllowsCIDRNotation(coder.decodeBool("allowsCIDRNotation"));
    formatter->setRequiresCIDRNotation(coder.decodeBool("requiresCIDRNotation"));
    return formatter;
}

}  // namespace corvane
