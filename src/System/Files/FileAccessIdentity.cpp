#include "System/Files/FileAccessIdentity.h"

#include <CorvaneFoundation/System/Directory/CVDirectoryRecordAdditions.h>

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>

namespace corvane {
namespace {

constexpr std::size_t kFirstBuffer = 1024;
constexpr std::size_t kLargestBuffer = std::size_t{1} << 24;

/// Calls a reentrant NSS look-up, growing its buffer while it answers ERANGE.
template <class Record, class Lookup>
std::optional<Record> lookUp(Lookup lookup, std::string& buffer) {
    Record record{};
    for (buffer.resize(kFirstBuffer); buffer.size() <= kLargestBuffer; buffer.resize(buffer.size() * 2)) {
        Record* found = nullptr;
        const int status = lookup(&record, buffer.data(), buffer.size(), &found);
        if (status == ERANGE) continue;
        if (status != 0 || found == nullptr) return std::nullopt;
        return record;
    }
    return std::nullopt;
}

std::string firstGecosField(const char* gecos) {
    const std::string_view text = gecos == nullptr ? std::string_view() : std::string_view(gecos);
    return std::string(text.substr(0, text.find(',')));
}

AccountRecord userRecord(const passwd& entry) {
    return {entry.pw_uid, entry.pw_name, firstGecosField(entry.pw_gecos)};
}

AccountRecord groupRecord(const group& entry) {
    return {entry.gr_gid, entry.gr_name, entry.gr_name};
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const int upper = std::toupper(static_cast<unsigned char>(c));
    return upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : -1;
}

bool isDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

std::string guidText(const Guid& guid) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < guid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[guid[i] >> 4];
        text += kHex[guid[i] & 0xF];
    }
    return text;
}

std::optional<Guid> guidFromText(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Guid guid{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int digit = hexDigit(text[i]);
        if (digit < 0) return std::nullopt;
        guid[nibble / 2] = static_cast<std::uint8_t>(guid[nibble / 2] << 4 | digit);
        ++nibble;
    }
    return guid;
}

std::optional<FileAccessPrincipal> principalForGuid(const Guid& guid) {
    const std::string text = guidText(guid);
    if (auto uid = uniqueIDFromMadeGUID(text))
        return FileAccessPrincipal{FileAccessPrincipal::Kind::User, static_cast<std::uint32_t>(*uid)};
    if (auto gid = primaryGroupIDFromMadeGUID(text))
        return FileAccessPrincipal{FileAccessPrincipal::Kind::Group, static_cast<std::uint32_t>(*gid)};
    return std::nullopt;
}

Guid guidForPrincipal(FileAccessPrincipal principal) {
    const auto id = static_cast<std::int32_t>(principal.id);
    const std::string text =
        principal.kind == FileAccessPrincipal::Kind::User ? guidStringForUniqueID(id) : guidStringForPrimaryGroupID(id);
    return *guidFromText(text);
}

std::optional<AccountRecord> userWithID(std::uint32_t uid) {
    std::string buffer;
    auto entry = lookUp<passwd>([uid](passwd* record, char* data, std::size_t size,
                                      passwd** found) { return getpwuid_r(uid, record, data, size, found); },
                                buffer);
    return entry ? std::optional(userRecord(*entry)) : std::nullopt;
}

std::optional<AccountRecord> userNamed(const std::string& name) {
    std::string buffer;
    auto entry = lookUp<passwd>([&name](passwd* record, char* data, std::size_t size,
                                        passwd** found) { return getpwnam_r(name.c_str(), record, data, size, found); },
                                buffer);
    return entry ? std::optional(userRecord(*entry)) : std::nullopt;
}

std::optional<AccountRecord> userWithFullName(const std::string& fullName) {
    // The database is walked with one cursor per process; the mutex keeps our walks apart.
    static auto* const walking = new std::mutex;
    const std::lock_guard lock(*walking);
    std::string buffer(kFirstBuffer, '\0');
    std::optional<AccountRecord> match;
    setpwent();
    for (;;) {
        passwd record{};
        passwd* found = nullptr;
        const int status = getpwent_r(&record, buffer.data(), buffer.size(), &found);
        if (status == ERANGE && buffer.size() < kLargestBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0 || found == nullptr) break;
        if (firstGecosField(record.pw_gecos) == fullName) {
            match = userRecord(record);
            break;
        }
    }
    endpwent();
    return match;
}

std::optional<AccountRecord> groupWithID(std::uint32_t gid) {
    std::string buffer;
    auto entry = lookUp<group>([gid](group* record, char* data, std::size_t size,
                                     group** found) { return getgrgid_r(gid, record, data, size, found); },
                               buffer);
    return entry ? std::optional(groupRecord(*entry)) : std::nullopt;
}

std::optional<AccountRecord> groupNamed(const std::string& name) {
    std::string buffer;
    auto entry = lookUp<group>([&name](group* record, char* data, std::size_t size,
                                       group** found) { return getgrnam_r(name.c_str(), record, data, size, found); },
                               buffer);
    return entry ? std::optional(groupRecord(*entry)) : std::nullopt;
}

std::vector<std::uint32_t> groupsOfUser(std::uint32_t uid) {
    std::string buffer;
    auto entry = lookUp<passwd>([uid](passwd* record, char* data, std::size_t size,
                                      passwd** found) { return getpwuid_r(uid, record, data, size, found); },
                                buffer);
    if (!entry) return {};
    std::vector<gid_t> groups(16);
    for (;;) {
        const auto room = static_cast<int>(groups.size());
        int count = room;
        const int answer = getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count);
        const bool done = answer >= 0 || count <= room;
        groups.resize(static_cast<std::size_t>(std::max(done && answer < 0 ? room : count, 0)));
        if (done) break;
    }
    return {groups.begin(), groups.end()};
}

}  // namespace corvane
