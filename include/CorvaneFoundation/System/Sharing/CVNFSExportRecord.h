#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// One NFS export of a folder: who may mount it (client hosts, or a network and mask), with which user
/// mapping, security flavours and options. It converts between a line of the exports file, the
/// directory-record form (options in "dsAttrTypeStandard:VFSOpts") and the dictionary that travels in
/// a share point's dictionary form.
///
/// The setters keep two invariants: a non-empty user mapped for all blanks the root mapping and the
/// other way round; a non-empty client list clears the network and mask, and a non-empty network or
/// mask clears the clients. A plain value; copies are independent. Not synchronised.
class CORVANE_EXPORT CVNFSExportRecord {
public:
    CVNFSExportRecord() = default;
    static CVNFSExportRecord record() { return {}; }
    static CVNFSExportRecord recordWithDictionary(const Dictionary& dictionary);
    static CVNFSExportRecord recordWithDSDictionary(const Dictionary& dsDictionary);
    static CVNFSExportRecord recordWithNfsExportFileLine(std::string_view line);

    /// The export's name; reads as the path when unset.
    std::optional<std::string> identifier() const { return identifier_ ? identifier_ : path_; }
    void setIdentifier(std::optional<std::string> identifier) { identifier_ = std::move(identifier); }
    /// The exported folder; reads as the identifier when unset.
    std::optional<std::string> path() const { return path_ ? path_ : identifier_; }
    void setPath(std::optional<std::string> path) { path_ = std::move(path); }
    bool allowsMountingOfSubdirectories() const { return allowsMountingOfSubdirectories_.value_or(false); }
    void setAllowsMountingOfSubdirectories(bool allows) { allowsMountingOfSubdirectories_ = allows; }
    bool isReadOnly() const { return readOnly_.value_or(false); }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    const std::optional<std::string>& mapAllUser() const { return mapAllUser_; }
    void setMapAllUser(std::optional<std::string> user);
    const std::optional<std::string>& mapRootUser() const { return mapRootUser_; }
    void setMapRootUser(std::optional<std::string> user);
    const std::optional<std::string>& networkSubnet() const { return networkSubnet_; }
    void setNetworkSubnet(std::optional<std::string> subnet);
    const std::optional<std::string>& networkMask() const { return networkMask_; }
    void setNetworkMask(std::optional<std::string> mask);
    const std::optional<std::vector<std::string>>& securityMechanisms() const { return securityMechanisms_; }
    void setSecurityMechanisms(std::optional<std::vector<std::string>> mechanisms);
    const std::optional<std::vector<std::string>>& clients() const { return clients_; }
    void setClients(std::optional<std::vector<std::string>> clients);
    bool isDeleted() const { return deleted_; }
    void setDeleted(bool deleted) { deleted_ = deleted; }

    /// Every property unset, false or empty.
    void removeAllAttributes() { *this = CVNFSExportRecord(); }

    /// The dictionary form: "_id_", "_obsoleteid_", "path", "shareAllDirectories", "mapAllUser",
    /// "mapRootUser", "networkSubnet", "networkMask", "isReadOnly", "securityMechanisms", "clients",
    /// each only when present. Adding reads them in that order; values of the wrong kind are skipped.
    Dictionary dictionary() const;
    void addAttributesFromDictionary(const Dictionary& dictionary);
    void setAttributesFromDictionary(const Dictionary& dictionary);

    /// The directory form: the identifier as the record name, the options under VFSOpts (one as a
    /// text, several as an array), a non-empty client list under "dsAttrTypeNative:clients".
    Dictionary dsDictionary() const;
    void addAttributesFromDSDictionary(const Dictionary& dsDictionary);
    void setAttributesFromDSDictionary(const Dictionary& dsDictionary);

    /// The exports-file line, ending in a newline: the path (spaces, tabs, quotes, "#" and backslashes
    /// escaped with a backslash), then the options and the clients. None when a value cannot be written
    /// without changing the line's meaning: a control character in the path, white space or a control
    /// character in an option's value or a client, or a leading "-" or "#" in a value that stands as a
    /// token of its own (network, mask, client). Such a value could add an option, a client or a line.
    std::optional<std::string> nfsExportFileLine() const;
    /// Reads the first line of `line` on top of what the record holds: the path token (quoted, or up
    /// to white space, backslashes making the next character literal), then options as whole tokens,
    /// and the tokens after the last option as clients unless a network is given. Never fails.
    void setAttributesFromNfsExportFileLine(std::string_view line);

    friend bool operator==(const CVNFSExportRecord&, const CVNFSExportRecord&) = default;

private:
    std::optional<std::string> identifier_;
    std::optional<std::string> path_;
    std::optional<bool> allowsMountingOfSubdirectories_;
    std::optional<bool> readOnly_;
    std::optional<std::string> mapAllUser_;
    std::optional<std::string> mapRootUser_;
    std::optional<std::string> networkSubnet_;
    std::optional<std::string> networkMask_;
    std::optional<std::vector<std::string>> securityMechanisms_;
    std::optional<std::vector<std::string>> clients_;
    bool deleted_ = false;
};

}  // namespace corvane
