#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The names of record types and attributes, as the directory reports a record's details: a
/// dictionary from attribute name to the array of its values (texts; the first value counts).
/// The DIGEST-MD5 method of DirectoryRecord::verifyExtended.
inline constexpr std::string_view kODAuthenticationTypeDigestMD5 = "dsAuthMethodStandard:dsAuthNodeDIGEST-MD5";
inline constexpr std::string_view kODRecordTypeUsers = "dsRecTypeStandard:Users";
inline constexpr std::string_view kODRecordTypeGroups = "dsRecTypeStandard:Groups";
inline constexpr std::string_view kODAttributeTypeRecordType = "dsAttrTypeStandard:RecordType";
inline constexpr std::string_view kODAttributeTypeRecordName = "dsAttrTypeStandard:RecordName";
inline constexpr std::string_view kODAttributeTypeUniqueID = "dsAttrTypeStandard:UniqueID";
inline constexpr std::string_view kODAttributeTypePrimaryGroupID = "dsAttrTypeStandard:PrimaryGroupID";
inline constexpr std::string_view kODAttributeTypeGUID = "dsAttrTypeStandard:GeneratedUID";
inline constexpr std::string_view kODAttributeTypeFullName = "dsAttrTypeStandard:RealName";

/// Attribute names to fetch or to return.
using DirectoryAttributeList = std::vector<std::string>;

/// The domain of the directory service's errors. The user info carries the underlying service's own
/// result under kDirectoryServiceResultKey (an LDAP result code or a PAM return value).
inline constexpr std::string_view kDirectoryErrorDomain = "CVDirectoryErrorDomain";
inline constexpr std::string_view kDirectoryServiceResultKey = "CVDirectoryServiceResult";

enum DirectoryErrorCode : int {
    DirectoryErrorInvalidArgument = 1,      ///< a malformed address, name, record type or query
    DirectoryErrorConnectionFailed = 2,     ///< the server could not be reached
    DirectoryErrorSecureChannelFailed = 3,  ///< TLS could not be set up or the certificate is not trusted
    DirectoryErrorMissingCredentials = 4,   ///< no user name or no password: nothing was sent
    DirectoryErrorCredentialsRejected = 5,  ///< wrong name or password
    DirectoryErrorAccountDisabled = 6,      ///< the account may not log in (expired, locked, not allowed)
    DirectoryErrorPasswordExpired = 7,      ///< the password is right but must be changed first
    DirectoryErrorRecordNotFound = 8,
    DirectoryErrorServiceFailed = 9,  ///< any other failure of the directory
};

}  // namespace corvane
