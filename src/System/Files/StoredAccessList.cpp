#include "System/Files/StoredAccessList.h"

#include <CorvaneFoundation/System/Files/CVFileAccessControl.h>

#include <algorithm>
#include <string_view>

namespace corvane {
namespace {

constexpr std::string_view kMagic = "CVA1";
constexpr std::size_t kHeaderSize = kMagic.size() + 1;
constexpr std::size_t kEntrySize = 16 + 1 + 4 + 4;

void appendNumber(Bytes& bytes, std::uint32_t number) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(number >> shift));
}

std::uint32_t readNumber(const std::uint8_t* at) {
    std::uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | at[i];
    return number;
}

}  // namespace

Bytes encodeStoredAccessList(const StoredAccessList& list) {
    Bytes bytes(kMagic.begin(), kMagic.end());
    bytes.push_back(list.baseGroupBits);
    for (const AccessEntry& entry : list.entries) {
        bytes.insert(bytes.end(), entry.guid.begin(), entry.guid.end());
        bytes.push_back(entry.deny ? 1 : 0);
        appendNumber(bytes, entry.permissions);
        appendNumber(bytes, entry.flags);
    }
    return bytes;
}

std::optional<StoredAccessList> decodeStoredAccessList(const Bytes& bytes) {
    if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0) return std::nullopt;
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin()) || bytes[kMagic.size()] > 7) return std::nullopt;
    StoredAccessList list{bytes[kMagic.size()], {}};
    for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
        AccessEntry entry;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), entry.guid.size(), entry.guid.begin());
        const std::uint8_t kind = bytes[at + 16];
        entry.deny = kind == 1;
        entry.permissions = readNumber(&bytes[at + 17]);
        entry.flags = readNumber(&bytes[at + 21]);
        if (kind > 1 || (entry.permissions & ~CVFileAccessControlEntryPermissionsMask) != 0 ||
            (entry.flags & ~CVFileAccessControlEntryFlagsMask) != 0)
            return std::nullopt;
        list.entries.push_back(entry);
    }
    return list;
}

}  // namespace corvane
