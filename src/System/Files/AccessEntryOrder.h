#pragma once

#include "System/Files/StoredAccessList.h"

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace corvane {

/// The answer for an empty list, which callers treat as position 0.
inline constexpr std::int64_t kEntryIndexNotFound = std::numeric_limits<std::int64_t>::max();

/// The end of a run of alike entries: those whose deny flag is `deny` and whose inherited bit
/// (flags & 0x10) is `inherited` (0 or 0x10). From `start`, steps in the given direction while the
/// entries are alike and answers the index of the first that is not: `start` itself when it is not
/// alike or lies at or beyond the end, the count (ascending) or -1 (descending) when the run
/// reaches the end of the list.
std::int64_t indexOfFirstEntryDifferentFromEntryOfType(bool deny, std::uint32_t inherited, std::int64_t start,
                                                       bool ascending, std::span<const AccessEntry> entries);

/// Where a new entry goes: an explicit deny at 0; an explicit allow after the leading explicit deny
/// entries and the explicit allow entries behind them; an inherited allow in front of the trailing
/// inherited allow entries (at the end when there are none); an inherited deny in front of the
/// inherited deny entries that stand just before those.
std::size_t insertionIndexForEntry(const AccessEntry& entry, std::span<const AccessEntry> entries);

}  // namespace corvane
