#pragma once

#include <CorvaneFoundation/Logging/CVLogMessage.h>
#include <CorvaneFoundation/Logging/CVLogParser.h>
#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

using CVLogMessages = std::vector<std::shared_ptr<const CVLogMessage>>;

/// The log viewer's model of one log: messages in ascending date order covering the period from
/// startDate() to endDate(), grown backward and forward on request and trimmed back to
/// loadedMessageLimit() (2000) once it holds more than 5 above it. The set holds every message of
/// the log dated within its period, so paging never shows an entry twice or skips one; to keep that
/// true, a trim never parts messages of the same second (more than the limit may then stay).
///
/// A set made for a file owns its parser and a recursive lock: loading, merging, selecting and
/// adding run under it, from any thread. Other sets (the parser's answers, the windows handed out,
/// decoded or copied sets) have neither and belong to one thread at a time.
class CORVANE_EXPORT CVLogMessageSet final : public CodedObject {
public:
    static constexpr const char* kClassName = "CVLogMessageSet";
    static constexpr std::uint64_t kDefaultLoadedMessageLimit = 2000;

    /// An empty set with the default limit.
    CVLogMessageSet();
    /// A set of `fileName` that loads through `parser` (and becomes its messageSet); the first load,
    /// the newest messages up to the limit, happens here.
    CVLogMessageSet(std::string fileName, std::unique_ptr<CVLogParser> parser);
    /// A plain set of `messages` (in date order); a missing start or end becomes the first or the
    /// last message's date.
    CVLogMessageSet(CVLogMessages messages, std::optional<Date> startDate, std::optional<Date> endDate,
                    bool canLoadEarlierMessages, bool canLoadLaterMessages);
    CVLogMessageSet(const CVLogMessageSet&) = delete;
    CVLogMessageSet& operator=(const CVLogMessageSet&) = delete;

    /// A plain set with this one's messages, dates, flags, file name and limit.
    std::shared_ptr<CVLogMessageSet> copy() const;

    /// Sets the file once; a different name later is refused with a console line. With a parser,
    /// the first setting loads.
    void setFileName(std::string fileName);
    const std::string& fileName() const { return fileName_; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    CVLogParser* parser() const { return parser_.get(); }
    /// Keeps `parser` and points its messageSet at this set.
    void setParser(std::unique_ptr<CVLogParser> parser);

    /// The state read under the lock, so a file set may be read while another thread loads.
    CVLogMessages messages() const;
    std::size_t numberOfMessages() const;
    std::optional<Date> startDate() const;
    std::optional<Date> endDate() const;
    bool canLoadEarlierMessages() const;
    bool canLoadLaterMessages() const;
    std::uint64_t loadedMessageLimit() const { return loadedMessageLimit_; }
    void setLoadedMessageLimit(std::uint64_t limit) { loadedMessageLimit_ = limit; }

    /// The index of the first message dated on or after `date`, or of the last one on or before it;
    /// null when there is none. Walks within 300 seconds of the nearer end, else halves.
    std::optional<std::size_t> indexOfMessageOnOrAfterDate(Date date) const;
    std::optional<std::size_t> indexOfMessageOnOrBeforeDate(Date date) const;

    /// Loads the period (the distant past and now when absent) through the parser and merges it.
    void loadMessagesBetween(std::optional<Date> start, std::optional<Date> end, std::uint64_t limit);
    /// Loads what the period adds on either side (more than 15 seconds), then answers a new plain set
    /// of the loaded messages inside it, with its own dates and flags.
    std::shared_ptr<CVLogMessageSet> messageSetForMessagesBetween(std::optional<Date> start, std::optional<Date> end);

    /// Inserts `message` in date order; an undated one is ignored.
    void addMessage(std::shared_ptr<const CVLogMessage> message);
    /// Appends, prepends or replaces with `other`'s messages as their periods meet, then trims.
    void addMessagesFromMessageSet(const CVLogMessageSet& other);

    /// Orders messages by date; an undated message counts as dated at the 1970 epoch.
    static bool dateComparator(const std::shared_ptr<const CVLogMessage>& a,
                               const std::shared_ptr<const CVLogMessage>& b);

    std::string className() const override { return kClassName; }
    void encode(KeyedArchiver& archiver) const override;
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

private:
    std::unique_lock<std::recursive_mutex> guard() const;
    void replaceWith(const CVLogMessageSet& other);
    void trimOldest();
    void trimNewest();

    std::string identifier_;
    std::string fileName_;
    std::unique_ptr<CVLogParser> parser_;
    CVLogMessages messages_;
    std::optional<Date> startDate_;
    std::optional<Date> endDate_;
    bool canLoadEarlierMessages_ = false;
    bool canLoadLaterMessages_ = false;
    std::uint64_t loadedMessageLimit_ = kDefaultLoadedMessageLimit;
    mutable std::unique_ptr<std::recursive_mutex> lock_;
};

}  // namespace corvane
