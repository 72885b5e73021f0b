#pragma once

#include <CorvaneFoundation/Formatters/CVDomainNameFormatter.h>
#include <CorvaneFoundation/Formatters/CVIPPortFormatter.h>
#include <CorvaneFoundation/Formatters/CVIPv4AddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVIPv6AddressFormatter.h>

namespace corvane {

/// A host: an IPv4 address, a domain name (when allowed) or an IPv6 address, optionally followed by
/// ":port" (an IPv6 address then written "[...]:port"). The value of an accepted text is the text.
/// It holds its own address formatters, a domain-name formatter exactly while domain names are
/// allowed, and a port formatter exactly while a port suffix is. Archived keys: "allowsDomainNames",
/// "allowsPortSuffix", "allowsCIDRNotation", "requiresCIDRNotation".
class CORVANE_EXPORT CVNetworkAddressFormatter : public CVFormatterOf<CVNetworkAddressFormatter, CVFormatter> {
public:
    static constexpr const char* kClassName = "CVNetworkAddressFormatter";

    static std::shared_ptr<CVNetworkAddressFormatter> formatter() {
        return std::make_shared<CVNetworkAddressFormatter>();
    }

    /// Default true.
    bool allowsDomainNames() const { return domainFormatter_.has_value(); }
    void setAllowsDomainNames(bool allows);
    /// Default false. The port is split off only while CIDR notation is not allowed.
    bool allowsPortSuffix() const { return portFormatter_.has_value(); }
    void setAllowsPortSuffix(bool allows);
    /// True when both address formatters allow (require) it; setting sets both.
    bool allowsCIDRNotation() const;
    void setAllowsCIDRNotation(bool allows);
    bool requiresCIDRNotation() const;
    void setRequiresCIDRNotation(bool required);

    std::optional<std::string> stringForObjectValue(const Value& value) const override;
    /// A complete host, with a valid port when one is split off; the empty text is accepted without
    /// a value.
    CVValueCheck getObjectValue(std::string_view text) const override;
    CVEditCheck isPartialStringValid(std::string_view text) const override;
    using CVFormatter::isPartialStringValid;

    void encode(KeyedArchiver& archiver) const override;
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

private:
    struct HostAndPort;
    HostAndPort splitPort(std::string_view text, bool complete) const;
    bool isCompleteHost(std::string_view host) const;

    CVIPv4AddressFormatter ipv4Formatter_;
    CVIPv6AddressFormatter ipv6Formatter_;
    std::optional<CVDomainNameFormatter> domainFormatter_ = CVDomainNameFormatter();
    std::optional<CVIPPortFormatter> portFormatter_;
};

}  // namespace corvane
