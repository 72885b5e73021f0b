#include "System/Files/AccessEntryOrder.h"

#include <CorvaneFoundation/System/Files/CVFileAccessControl.h>

namespace corvane {
namespace {

constexpr std::uint32_t kExplicit = 0;
constexpr std::uint32_t kInherited = CVFileAccessControlFlagInherited;

/// A position from a scan, with "not found" read as 0.
std::size_t position(std::int64_t index) {
    return index == kEntryIndexNotFound ? 0 : static_cast<std::size_t>(index);
}

}  // namespace

std::int64_t indexOfFirstEntryDifferentFromEntryOfType(bool deny, std::uint32_t inherited, std::int64_t start,
                                                       bool ascending, std::span<const AccessEntry> entries) {
    if (entries.empty()) return kEntryIndexNotFound;
    const auto count = static_cast<std::int64_t>(entries.size());
    if (start < 0 || start >= count) return start;
    const auto alike = [&](std::int64_t i) {
        const AccessEntry& entry = entries[static_cast<std::size_t>(i)];
        return entry.deny == deny && (entry.flags & kInherited) == inherited;
    };
    const std::int64_t step = ascending ? 1 : -1;
    std::int64_t index = start;
    while (index >= 0 && index < count && alike(index)) index += step;
    return index;
}

std::size_t insertionIndexForEntry(const AccessEntry& entry, std::span<const AccessEntry> entries) {
    const bool inherited = (entry.flags & kInherited) != 0;
    if (!inherited && entry.deny) return 0;
    if (!inherited) {
        const std::size_t afterDeny =
            position(indexOfFirstEntryDifferentFromEntryOfType(true, kExplicit, 0, true, entries));
        return position(indexOfFirstEntryDifferentFromEntryOfType(false, kExplicit,
                                                                  static_cast<std::int64_t>(afterDeny), true, entries));
    }
    const auto last = static_cast<std::int64_t>(entries.size()) - 1;
    const std::int64_t beforeAllow = indexOfFirstEntryDifferentFromEntryOfType(false, kInherited, last, false, entries);
    const std::size_t inheritedAllowStart =
        beforeAllow == kEntryIndexNotFound ? 0 : static_cast<std::size_t>(beforeAllow + 1);
    if (!entry.deny || inheritedAllowStart == 0) return inheritedAllowStart;
    const std::int64_t beforeDeny = indexOfFirstEntryDifferentFromEntryOfType(
        true, kInherited, static_cast<std::int64_t>(inheritedAllowStart) - 1, false, entries);
    return static_cast<std::size_t>(beforeDeny + 1);
}

}  // namespace corvane
