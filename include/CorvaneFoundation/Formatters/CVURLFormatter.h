#pragma once

#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <set>

namespace corvane {

/// URLs whose scheme is one of a set of protocols, followed by "://". The value of an accepted text
/// is the URL's text, percent-encoded when escapesInvalidCharacters is set and the text holds no "%".
/// Archived keys: "escapesInvalidCharacters", "validProtocols".
class CORVANE_EXPORT CVURLFormatter : public CVFormatterOf<CVURLFormatter, CVFormatter> {
public:
    static constexpr const char* kClassName = "CVURLFormatter";

    static std::shared_ptr<CVURLFormatter> formatter() { return std::make_shared<CVURLFormatter>(); }

    /// Spaces, non-ASCII and other characters that cannot stand in a URL are percent-encoded
    /// (UTF-8) in the value. Default true.
    bool escapesInvalidCharacters() const { return escapesInvalidCharacters_; }
    void setEscapesInvalidCharacters(bool b) { escapesInvalidCharacters_ = b; }
    /// Compared without regard to case. Default afp, ftp, http, https, smb, vnc.
    const std::set<std::string>& validProtocols() const { return validProtocols_; }
    void setValidProtocols(std::set<std::string> protocols) { validProtocols_ = std::move(protocols); }
    /// For form designers: the protocols sorted and joined with " "; setting splits at " ".
    std::string validProtocolsString() const;
    void setValidProtocolsString(std::string_view text);

    /// The text of a text value when it is valid; nothing otherwise.
    std::optional<std::string> stringForObjectValue(const Value& value) const override;
    /// A protocol, "://" and a text that makes a URL; the empty text is accepted without a value.
    CVValueCheck getObjectValue(std::string_view text) const override;
    /// A beginning of a protocol, or a protocol and a beginning of "://" and the rest.
    CVEditCheck isPartialStringValid(std::string_view text) const override;
    using CVFormatter::isPartialStringValid;

    void encode(KeyedArchiver& archiver) const override;
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

private:
    bool escapesInvalidCharacters_ = true;
    std::set<std::string> validProtocols_ = {"afp", "ftp", "http", "https", "smb", "vnc"};
};

}  // namespace corvane
