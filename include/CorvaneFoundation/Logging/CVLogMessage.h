#pragma once

#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

/// One entry of a log: its text, date, sender, process, host and syslog level. Immutable once made,
/// apart from the cached display-line count, so it may be shared between threads and message sets.
///
/// Archived as "CVLogMessage" with one key per field: "messageIdentifier", "message", "date",
/// "sender", "host", "processIdentifier", "userIdentifier", "groupIdentifier", "level".
class CORVANE_EXPORT CVLogMessage final : public CodedObject {
public:
    static constexpr const char* kClassName = "CVLogMessage";
    /// The user and group identifier of an entry that names none; entries read from files carry it.
    static constexpr std::uint32_t kNoIdentifier = 0xFFFFFFFFu;

    /// Syslog priorities that the viewer tells apart.
    enum Level : std::uint64_t { kLevelError = 3, kLevelWarning = 4, kLevelInformational = 6, kLevelDebug = 7 };

    struct Fields {
        std::string message;
        std::optional<Date> date;
        std::string sender;
        std::int32_t processIdentifier = 0;
        std::string host;
        std::uint64_t level = kLevelInformational;
        std::uint32_t userIdentifier = kNoIdentifier;
        std::uint32_t groupIdentifier = kNoIdentifier;
        std::uint64_t messageIdentifier = 0;
    };

    explicit CVLogMessage(Fields fields);

    std::uint64_t messageIdentifier() const { return fields_.messageIdentifier; }
    const std::string& message() const { return fields_.message; }
    /// Absent for an entry whose date could not be read.
    const std::optional<Date>& date() const { return fields_.date; }
    const std::string& sender() const { return fields_.sender; }
    std::int32_t processIdentifier() const { return fields_.processIdentifier; }
    const std::string& host() const { return fields_.host; }
    std::uint64_t level() const { return fields_.level; }
    std::uint32_t userIdentifier() const { return fields_.userIdentifier; }
    std::uint32_t groupIdentifier() const { return fields_.groupIdentifier; }
    const Fields& fields() const { return fields_; }

    /// How many lines the message takes when wrapped at `width` characters (UTF-16 units), breaking
    /// after blanks and "/" where it can. The answer for the last width asked is cached; thread-safe.
    std::uint64_t numberOfLinesWithColumnWidthInCharacters(std::uint32_t width) const;

    /// "<date> <sender>[<pid>]: <message>".
    std::string description() const override;
    std::string className() const override { return kClassName; }
    void encode(KeyedArchiver& archiver) const override;
    bool isEqual(const CodedObject& other) const override;
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

    /// Registers "CVLogMessage" and "CVLogMessageSet" with the class registry; made messages and
    /// sets do it themselves, so only a process that decodes before making one needs to call it.
    static void registerClasses();

private:
    Fields fields_;
    /// The last width asked (high half) and its line count (low half); both 0 at first.
    mutable std::atomic<std::uint64_t> lineCache_{0};
};

}  // namespace corvane
