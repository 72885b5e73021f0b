#pragma once

#include <CorvaneFoundation/Platform/DirectoryTypes.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// A user of the operating system itself (ID 500 or lower, or a name beginning with "_" or
/// "com.tarvik."), or such a group (the same, or the group "ferrow"). Other record types are not.
CORVANE_EXPORT bool isSystemAccount(const Dictionary& attributes);
/// A group whose name begins with "com.tarvik.access_".
CORVANE_EXPORT bool isServiceAccessControlGroup(const Dictionary& attributes);

/// The identifier of a user that the directory holds none for: "FFFFEEEE-DDDD-CCCC-BBBB-AAAA" and the
/// ID as eight upper-case hexadecimal digits (two's complement for negative IDs).
CORVANE_EXPORT std::string guidStringForUniqueID(std::int32_t uniqueID);
/// The same for a group: "AAAABBBB-CCCC-DDDD-EEEE-FFFF" and the primary group ID.
CORVANE_EXPORT std::string guidStringForPrimaryGroupID(std::int32_t primaryGroupID);
/// The ID inside an identifier that guidStringForUniqueID or guidStringForPrimaryGroupID made (in any
/// case); none for any other text.
CORVANE_EXPORT std::optional<std::int32_t> uniqueIDFromMadeGUID(std::string_view guid);
CORVANE_EXPORT std::optional<std::int32_t> primaryGroupIDFromMadeGUID(std::string_view guid);

}  // namespace corvane
