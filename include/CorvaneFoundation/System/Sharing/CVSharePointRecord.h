#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>
#include <CorvaneFoundation/System/Sharing/CVNFSExportRecord.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// One share point: a shared folder with its settings for SMB, AFP, WebDAV and FTP, its automount
/// settings and an optional NFS export. It converts between its own dictionary of object keys (what
/// the sharing plug-in takes), the directory-record form (attributes such as
/// "dsAttrTypeNative:smb_shared" mapped to single texts) and the typed properties below.
///
/// Every setting lives in one dictionary under its object key, beside any other key that a
/// dictionary or directory record brought along. Text getters answer the stored text (none for
/// another kind); Bool getters false unless a number is stored; setting none removes the key. A plain
/// value; copies are independent (the NFS export too). Not synchronised.
class CORVANE_EXPORT CVSharePointRecord {
public:
    enum class AttributeType { String, Bool, Int };
    /// One row of the attribute table.
    struct Attribute {
        std::string_view objectKey;
        std::string_view dsKey;
        AttributeType type;
    };

    CVSharePointRecord() = default;
    static CVSharePointRecord record() { return {}; }
    static CVSharePointRecord recordWithDictionary(const Dictionary& dictionary);
    static CVSharePointRecord recordWithDSDictionary(const Dictionary& dsDictionary);

    /// The attribute table, in order; made once, thread-safe.
    static const std::vector<Attribute>& attributes();
    /// The table as alternating object key and directory attribute.
    static const Array& objectKeyToDsKeyMappings();
    static std::optional<std::string> dsKeyForObjectKey(std::string_view objectKey);
    static std::optional<std::string> objectKeyForDsKey(std::string_view dsKey);
    /// "String", "Bool" or "Int"; none for a key outside the table.
    static std::optional<std::string> typeForObjectKey(std::string_view objectKey);

    /// The dictionary form: the settings, "_id_" = identifier, and "nfsExportRecord" = an array of the
    /// export's dictionary (empty without one).
    Dictionary dictionary() const;
    /// Adds every entry; a non-empty "nfsExportRecord" array replaces the export by its last element.
    void addAttributesFromDictionary(const Dictionary& dictionary);
    void setAttributesFromDictionary(const Dictionary& dictionary);
    void removeAllAttributes();

    /// The directory form: mapped keys under their attributes as texts ("1"/"0" for Bool, decimal for
    /// Int), other text-valued keys under their own names; no identifier, flags or NFS export.
    Dictionary dsDictionary();
    /// Reads a directory record: one-element arrays unwrap, mapped attributes convert by type, the
    /// others stay under their own names; an automount folder gets a leading "/".
    void addAttributesFromDSDictionary(const Dictionary& dsDictionary);
    void setAttributesFromDSDictionary(const Dictionary& dsDictionary);

    /// Orders by identifier, as texts: negative, zero or positive.
    int compare(const CVSharePointRecord& other) const;
    const Dictionary& properties() const { return properties_; }

    /// "_id_", else the path, else the name.
    std::optional<std::string> identifier() const;
    void setIdentifier(std::optional<std::string> identifier) { setText("_id_", std::move(identifier)); }
    const std::optional<CVNFSExportRecord>& nfsExportRecord() const { return nfsExportRecord_; }
    void setNFSExportRecord(std::optional<CVNFSExportRecord> record) { nfsExportRecord_ = std::move(record); }

    /// Typed access to one setting.
    std::optional<std::string> text(std::string_view key) const;
    void setText(std::string_view key, std::optional<std::string> value);
    bool flag(std::string_view key) const;
    void setFlag(std::string_view key, bool value);

    // The typed properties: each reads and writes its object key.
#define CORVANE_SHARE_TEXT(getter, setter, key)     \
    std::optional<std::string> getter() const {     \
        return text(key);                           \
    }                                               \
    void setter(std::optional<std::string> value) { \
        setText(key, std::move(value));             \
    }
#define CORVANE_SHARE_FLAG(getter, setter, key) \
    bool getter() const {                       \
        return flag(key);                       \
    }                                           \
    void setter(bool value) {                   \
        setFlag(key, value);                    \
    }
    CORVANE_SHARE_TEXT(name, setName, "name")
    CORVANE_SHARE_TEXT(path, setPath, "path")
    CORVANE_SHARE_TEXT(mountedOnPath, setMountedOnPath, "mountedOnPath")
    CORVANE_SHARE_FLAG(isSharedOverSMB, setSharedOverSMB, "smbIsShared")
    CORVANE_SHARE_FLAG(isGuestAccessEnabledOverSMB, setGuestAccessEnabledOverSMB, "smbIsGuestAccessEnabled")
    CORVANE_SHARE_TEXT(nameOverSMB, setNameOverSMB, "smbName")
    CORVANE_SHARE_FLAG(usesOplocksOverSMB, setUsesOplocksOverSMB, "smbUseOplocks")
    CORVANE_SHARE_FLAG(usesStrictLockingOverSMB, setUsesStrictLockingOverSMB, "smbUseStrictLocking")
    CORVANE_SHARE_FLAG(ntfsStreamsEnabled, setNTFSStreamsEnabled, "smbNTFSStreamsEnabled")
    CORVANE_SHARE_FLAG(usesParentPermissionsForItemsCreatedOverSMB, setUsesParentPermissionsForItemsCreatedOverSMB,
                       "smbInheritPermissions")
    CORVANE_SHARE_TEXT(permissionsMaskForDirectoriesCreatedOverSMB, setPermissionsMaskForDirectoriesCreatedOverSMB,
                       "smbDirectoryMask")
    CORVANE_SHARE_TEXT(permissionsMaskForFilesCreatedOverSMB, setPermissionsMaskForFilesCreatedOverSMB, "smbCreateMask")
    CORVANE_SHARE_FLAG(isEncryptedOverSMB, setEncryptedOverSMB, "smbEncrypted")
    CORVANE_SHARE_FLAG(isSharedOverAFP, setSharedOverAFP, "afpIsShared")
    CORVANE_SHARE_FLAG(isGuestAccessEnabledOverAFP, setGuestAccessEnabledOverAFP, "afpIsGuestAccessEnabled")
    CORVANE_SHARE_TEXT(nameOverAFP, setNameOverAFP, "afpName")
    CORVANE_SHARE_FLAG(usesParentOwnerForItemsCreatedOverAFP, setUsesParentOwnerForItemsCreatedOverAFP,
                       "afpUseParentOwner")
    CORVANE_SHARE_FLAG(usesParentPermissionsForItemsCreatedOverAFP, setUsesParentPermissionsForItemsCreatedOverAFP,
                       "afpUseParentPrivs")
    CORVANE_SHARE_FLAG(isSharedOverWebDAV, setSharedOverWebDAV, "webDAVIsShared")
    CORVANE_SHARE_FLAG(isGuestAccessEnabledOverWebDAV, setGuestAccessEnabledOverWebDAV, "webDAVIsGuestAccessEnabled")
    CORVANE_SHARE_TEXT(nameOverWebDAV, setNameOverWebDAV, "webDAVName")
    CORVANE_SHARE_FLAG(isSharedOverFTP, setSharedOverFTP, "ftpIsShared")
    CORVANE_SHARE_FLAG(isGuestAccessEnabledOverFTP, setGuestAccessEnabledOverFTP, "ftpIsGuestAccessEnabled")
    CORVANE_SHARE_TEXT(nameOverFTP, setNameOverFTP, "ftpName")
    CORVANE_SHARE_TEXT(automountRecordName, setAutomountRecordName, "automountRecordName")
    CORVANE_SHARE_FLAG(isAutomounted, setAutomounted, "automountHasMount")
    CORVANE_SHARE_TEXT(automountMountPath, setAutomountMountPath, "automountMountPath")
    CORVANE_SHARE_TEXT(automountDSPath, setAutomountDSPath, "automountDSPath")
    CORVANE_SHARE_FLAG(isIndexingEnabled, setIndexingEnabled, "isIndexingEnabled")
    CORVANE_SHARE_FLAG(isDeleted, setDeleted, "_obsoleteid_")
#undef CORVANE_SHARE_TEXT
#undef CORVANE_SHARE_FLAG
    /// 0 unless a number is stored.
    std::int32_t automountFileSystemType() const;
    void setAutomountFileSystemType(std::int32_t type);

    friend bool operator==(const CVSharePointRecord&, const CVSharePointRecord&) = default;

private:
    Dictionary properties_;
    std::optional<CVNFSExportRecord> nfsExportRecord_;
};

}  // namespace corvane
