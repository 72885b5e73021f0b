#include <CorvaneFoundation/Platform/AccessControl.h>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <utility>

namespace corvane {
namespace {

/// An owned libacl list, freed when it goes.
class AclHandle final {
public:
    explicit AclHandle(acl_t acl) : acl_(acl) {}
    AclHandle(const AclHandle&) = delete;
    AclHandle& operator=(const AclHandle&) = delete;
    ~AclHandle() {
        if (acl_ != nullptr) acl_free(acl_);
    }
    acl_t get() const { return acl_; }
    acl_t* address() { return &acl_; }
    explicit operator bool() const { return acl_ != nullptr; }

private:
    acl_t acl_;
};

constexpr std::pair<PosixAclEntry::Tag, acl_tag_t> kTags[] = {
    {PosixAclEntry::Tag::UserObject, ACL_USER_OBJ},
    {PosixAclEntry::Tag::User, ACL_USER},
    {PosixAclEntry::Tag::GroupObject, ACL_GROUP_OBJ},
    {PosixAclEntry::Tag::Group, ACL_GROUP},
    {PosixAclEntry::Tag::Mask, ACL_MASK},
    {PosixAclEntry::Tag::Other, ACL_OTHER},
};

constexpr std::pair<std::uint8_t, acl_perm_t> kPermissions[] = {
    {kPosixRead, ACL_READ}, {kPosixWrite, ACL_WRITE}, {kPosixExecute, ACL_EXECUTE}};

/// The error of the call that just failed; errno is read before anything else can change it.
Error aclError(std::string_view what, const std::string& path) {
    const int errnum = errno;
    return errorFromErrno(errnum, std::string(what) + " " + path);
}

bool namesSomeone(PosixAclEntry::Tag tag) {
    return tag == PosixAclEntry::Tag::User || tag == PosixAclEntry::Tag::Group;
}

Result<PosixAclEntry> readEntry(acl_entry_t entry, const std::string& path) {
    PosixAclEntry result;
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (acl_get_tag_type(entry, &tag) != 0) return fail(aclError("Cannot read an access entry's tag of", path));
    for (auto [ours, theirs] : kTags) {
        if (theirs == tag) result.tag = ours;
    }
    if (namesSomeone(result.tag)) {
        void* qualifier = acl_get_qualifier(entry);
        if (qualifier == nullptr) return fail(aclError("Cannot read an access entry's qualifier of", path));
        result.id = *static_cast<const id_t*>(qualifier);
        acl_free(qualifier);
    }
    acl_permset_t permissions = nullptr;
    if (acl_get_permset(entry, &permissions) != 0)
        return fail(aclError("Cannot read an access entry's permissions of", path));
    for (auto [ours, theirs] : kPermissions) {
        if (acl_get_perm(permissions, theirs) == 1) result.permissions |= ours;
    }
    return result;
}

bool addEntry(acl_t* acl, const PosixAclEntry& wanted) {
    acl_entry_t entry = nullptr;
    acl_permset_t permissions = nullptr;
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    for (auto [ours, theirs] : kTags) {
        if (ours == wanted.tag) tag = theirs;
    }
    if (acl_create_entry(acl, &entry) != 0 || acl_set_tag_type(entry, tag) != 0) return false;
    const id_t id = wanted.id;
    if (namesSomeone(wanted.tag) && acl_set_qualifier(entry, &id) != 0) return false;
    if (acl_get_permset(entry, &permissions) != 0 || acl_clear_perms(permissions) != 0) return false;
    for (auto [ours, theirs] : kPermissions) {
        if ((wanted.permissions & ours) != 0 && acl_add_perm(permissions, theirs) != 0) return false;
    }
    return acl_set_permset(entry, permissions) == 0;
}

}  // namespace

Result<std::vector<PosixAclEntry>> readPosixAccessList(const std::string& path) {
    AclHandle acl(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
    if (!acl) return fail(aclError("Cannot read the access list of", path));
    std::vector<PosixAclEntry> entries;
    acl_entry_t entry = nullptr;
    for (int found = acl_get_entry(acl.get(), ACL_FIRST_ENTRY, &entry); found == 1;
         found = acl_get_entry(acl.get(), ACL_NEXT_ENTRY, &entry)) {
        auto read = readEntry(entry, path);
        if (!read) return fail(read.error());
        entries.push_back(*read);
    }
    return entries;
}

Result<void> writePosixAccessList(const std::string& path, const std::vector<PosixAclEntry>& entries) {
    AclHandle acl(acl_init(static_cast<int>(entries.size()) + 1));
    if (!acl) return fail(aclError("Cannot make an access list for", path));
    bool named = false;
    bool masked = false;
    for (const PosixAclEntry& entry : entries) {
        if (!addEntry(acl.address(), entry)) return fail(aclError("Cannot build the access list of", path));
        named = named || namesSomeone(entry.tag);
        masked = masked || entry.tag == PosixAclEntry::Tag::Mask;
    }
    if (named && !masked && acl_calc_mask(acl.address()) != 0)
        return fail(aclError("Cannot compute the access mask of", path));
    if (acl_valid(acl.get()) != 0) return fail(errorFromErrno(EINVAL, "Invalid access list for " + path));
    if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl.get()) != 0)
        return fail(aclError("Cannot set the access list of", path));
    return {};
}

Result<std::optional<Bytes>> readExtendedAttribute(const std::string& path, const std::string& name) {
    for (;;) {
        const ssize_t size = getxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == ENOTSUP) return std::optional<Bytes>();
            return fail(aclError("Cannot read the attribute " + name + " of", path));
        }
        Bytes value(static_cast<std::size_t>(size));
        const ssize_t read = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (read >= 0) {
            value.resize(static_cast<std::size_t>(read));
            return std::optional<Bytes>(std::move(value));
        }
        if (errno != ERANGE) return fail(aclError("Cannot read the attribute " + name + " of", path));
    }
}

Result<void> writeExtendedAttribute(const std::string& path, const std::string& name, const Bytes& value) {
    if (setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
        return fail(aclError("Cannot write the attribute " + name + " of", path));
    return {};
}

Result<void> removeExtendedAttribute(const std::string& path, const std::string& name) {
    if (removexattr(path.c_str(), name.c_str()) != 0 && errno != ENODATA)
        return fail(aclError("Cannot remove the attribute " + name + " of", path));
    return {};
}

}  // namespace corvane
