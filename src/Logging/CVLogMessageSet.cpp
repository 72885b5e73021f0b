/*
 * Keeps log messages in date order, with the period they cover and flags telling whether more can
 * be loaded at either end. A request for a window asks the parser for what lies beyond the loaded
 * ends, merges the answer, trims to the limit and then cuts a separate result set. The period must
 * have no gaps, so a loaded set either joins an end, replaces everything or is ignored. A set
 * built with a parser has a lock, recursive because its methods call each other while holding it.
 */
#include <CorvaneFoundation/Logging/CVLogMessageSet.h>
#include <CorvaneFoundation/Platform/Console.h>

#include <algorithm>

namespace corvane {

namespace {

/// The earliest date a window may name (year 1).
constexpr Date kDistantPast{-63114076800.0};
/// How close two periods must lie to count as meeting, and the step from one period to the next.
constexpr double kMeetingTolerance = 0.0001;
// Must stay below kMeetingTolerance: a load that begins one step after the loaded end is 0.00001 s
// away, under 0.0001, and so is joined on instead of replacing what is held.
constexpr double kStep = 0.00001;
/// A window that extends the loaded period by no more than this on a side loads nothing there.
constexpr double kLoadThreshold = 15;
/// Index searches walk within this many seconds of the nearer end, and halve otherwise.
constexpr double kLinearSearchSpan = 300;
/// A set may hold this many more messages than its limit before it is trimmed.
constexpr std::uint64_t kTrimSlack = 5;

// An undated message counts as dated 1970, so comparisons and searches have a date for every
// element.
Date dateOf(const std::shared_ptr<const CVLogMessage>& message) {
    return message->date().value_or(Date::fromSecondsSince1970(0));
}

Date offset(Date date, double seconds) {
    return {date.secondsSinceReference + seconds};
}

double secondsBetween(Date from, Date to) {
    return to.secondsSinceReference - from.secondsSinceReference;
}

}  // namespace

CVLogMessageSet::CVLogMessageSet() {
    CVLogMessage::registerClasses();
}

// The order matters: the lock must exist before anything loads, and the parser must be in place
// before the file name, because setting the name is what starts the first load.
CVLogMessageSet::CVLogMessageSet(std::string fileName, std::unique_ptr<CVLogParser> parser) : CVLogMessageSet() {
    messages_.reserve(loadedMessageLimit_);
    lock_ = std::make_unique<std::recursive_mutex>();
    setParser(std::move(parser));
    setFileName(std::move(fileName));
}

// Expects messages in date order, since the first and last supply whichever end of the period is
// not given. The set has neither parser nor lock, so it never loads more by itself.
CVLogMessageSet::CVLogMessageSet(CVLogMessages messages, std::optional<Date> startDate, std::optional<Date> endDate,
                                 bool canLoadEarlierMessages, bool canLoadLaterMessages)
    : CVLogMessageSet() {
    messages_ = std::move(messages);
    startDate_ = startDate;
    endDate_ = endDate;
    if (!startDate_ && !messages_.empty()) startDate_ = messages_.front()->date();
    if (!endDate_ && !messages_.empty()) endDate_ = messages_.back()->date();
    canLoadEarlierMessages_ = canLoadEarlierMessages;
    canLoadLaterMessages_ = canLoadLaterMessages;
}

// Without a lock this returns an empty unique_lock, so callers need not ask which kind of set they
// are in.
std::unique_lock<std::recursive_mutex> CVLogMessageSet::guard() const {
    return lock_ ? std::unique_lock(*lock_) : std::unique_lock<std::recursive_mutex>();
}

// The copy holds the same message objects in its own list. It gets no parser and no lock, so it is
// a fixed snapshot that later loads here do not change.
std::shared_ptr<CVLogMessageSet> CVLogMessageSet::copy() const {
    auto held = guard();
    auto set = std::make_shared<CVLogMessageSet>(messages_, startDate_, endDate_, canLoadEarlierMessages_,
                                                 canLoadLaterMessages_);
    set->identifier_ = identifier_;
    set->fileName_ = fileName_;
    set->loadedMessageLimit_ = loadedMessageLimit_;
    return set;
}

// The name can be set once; repeating the same name is silently accepted. With a parser present,
// setting it loads up to the limit from the whole time up to now.
void CVLogMessageSet::setFileName(std::string fileName) {
    if (fileName == fileName_) return;
    if (!fileName_.empty()) {
        consoleLog("The file name of a log message set cannot be changed!");
        return;
    }
    fileName_ = std::move(fileName);
    if (identifier_.empty()) identifier_ = fileName_;
    if (parser_) loadMessagesBetween(std::nullopt, std::nullopt, loadedMessageLimit_);
}

void CVLogMessageSet::setParser(std::unique_ptr<CVLogParser> parser) {
    parser_ = std::move(parser);
    // The parser is owned by this set and receives a plain pointer back to it, so the set must
    // stay at one address while the parser is in use.
    if (parser_) parser_->setMessageSet(this);
}

// Returns a copy, so the caller can walk the list while another thread loads or trims.
CVLogMessages CVLogMessageSet::messages() const {
    auto held = guard();
    return messages_;
}

std::size_t CVLogMessageSet::numberOfMessages() const {
    auto held = guard();
    return messages_.size();
}

std::optional<Date> CVLogMessageSet::startDate() const {
    auto held = guard();
    return startDate_;
}

std::optional<Date> CVLogMessageSet::endDate() const {
    auto held = guard();
    return endDate_;
}

bool CVLogMessageSet::canLoadEarlierMessages() const {
    auto held = guard();
    return canLoadEarlierMessages_;
}

bool CVLogMessageSet::canLoadLaterMessages() const {
    auto held = guard();
    return canLoadLaterMessages_;
}

bool CVLogMessageSet::dateComparator(const std::shared_ptr<const CVLogMessage>& a,
                                     const std::shared_ptr<const CVLogMessage>& b) {
    return dateOf(a) < dateOf(b);
}

// Finds the first message dated at or after the date, or nothing when all are earlier. With dates
// 10, 20, 20, 30, asking for 20 gives index 1 and asking for 25 gives 3. Both search forms rely on
// the list being sorted.
std::optional<std::size_t> CVLogMessageSet::indexOfMessageOnOrAfterDate(Date date) const {
    auto held = guard();
    if (messages_.empty()) return std::nullopt;
    if (dateOf(messages_.front()) >= date) return 0;
    if (date > dateOf(messages_.back())) return std::nullopt;
    auto first = messages_.begin();
    if (secondsBetween(dateOf(messages_.front()), date) < kLinearSearchSpan) {
        first = std::find_if(messages_.begin(), messages_.end(), [&](const auto& m) { return dateOf(m) >= date; });
    } else {
        first =
            std::partition_point(messages_.begin(), messages_.end(), [&](const auto& m) { return dateOf(m) < date; });
    }
    return static_cast<std::size_t>(first - messages_.begin());
}

// Mirror of the search above, giving the last match: with dates 10, 20, 20, 30, asking for 20
// gives index 2, and so does 25. For 25 the pair is thus 3 and 2, which is how a window between
// two messages shows itself.
std::optional<std::size_t> CVLogMessageSet::indexOfMessageOnOrBeforeDate(Date date) const {
    auto held = guard();
    if (messages_.empty() || dateOf(messages_.front()) > date) return std::nullopt;
    if (date >= dateOf(messages_.back())) return messages_.size() - 1;
    if (secondsBetween(date, dateOf(messages_.back())) < kLinearSearchSpan) {
        auto last =
            std::find_if(messages_.rbegin(), messages_.rend(), [&](const auto& m) { return dateOf(m) <= date; });
        // The distance from the reverse iterator to rend is the index plus one: a match at index 2
        // lies 3 steps from rend.
        return static_cast<std::size_t>(messages_.rend() - last) - 1;
    }
    auto after =
        std::partition_point(messages_.begin(), messages_.end(), [&](const auto& m) { return dateOf(m) <= date; });
    // The partition point is the first message after the date. The early return above ensures that
    // at least one message precedes it, so stepping back cannot go below zero.
    return static_cast<std::size_t>(after - messages_.begin()) - 1;
}

// Does nothing without a parser or when the parser returns no set. The lock stays held through
// parsing and merging, so no other guarded call sees a state between the two.
void CVLogMessageSet::loadMessagesBetween(std::optional<Date> start, std::optional<Date> end, std::uint64_t limit) {
    auto held = guard();
    if (!parser_) return;
    auto from = start.value_or(kDistantPast);
    auto to = end.value_or(Date::now());
    auto loaded = parser_->messageSetForMessagesBetween(from, to, limit);
    if (!loaded) return;
    consoleLogFormat("Loading %ld new messages between %@ (%f) and %@ (%f)", loaded->numberOfMessages(), Value(from),
                     from.secondsSince1970(), Value(to), to.secondsSince1970());
    addMessagesFromMessageSet(*loaded);
}

std::shared_ptr<CVLogMessageSet> CVLogMessageSet::messageSetForMessagesBetween(std::optional<Date> start,
                                                                               std::optional<Date> end) {
    auto from = start.value_or(kDistantPast);
    auto to = end.value_or(Date::now());
    consoleLogFormat("Requesting message set between %@ and %@", Value(from), Value(to));
    auto held = guard();

    auto result = std::make_shared<CVLogMessageSet>();
    result->identifier_ = identifier_;
    result->fileName_ = fileName_;
    result->startDate_ = from;
    result->endDate_ = std::min(to, Date::now());

    if (startDate_) {
        // With no recorded end, the last message marks it, or the start date when no messages are
        // held.
        auto loadedEnd = endDate_ ? endDate_ : (messages_.empty() ? startDate_ : messages_.back()->date());
        bool loadedLater = false;
        // With a loaded end of 100, a window to 110 loads nothing, while one to 200 loads from
        // 100.00001 to 200.
        if (loadedEnd && secondsBetween(*loadedEnd, to) > kLoadThreshold) {
            loadMessagesBetween(offset(*loadedEnd, kStep), to, loadedMessageLimit_);
            loadedLater = true;
        }
        // The start as it stands now: a later load that left a gap has replaced the period.
        if (startDate_ && secondsBetween(from, *startDate_) > kLoadThreshold) {
            // Joining earlier messages trims the newest ones, which would discard what the later
            // load just brought in. So the earlier load gets only the room left: with a limit of
            // 100 and 70 held, 30.
            auto used = loadedLater ? static_cast<std::uint64_t>(messages_.size()) : 0;
            auto allowance = loadedMessageLimit_ > used ? loadedMessageLimit_ - used : 0;
            if (allowance > 0) {
                loadMessagesBetween(from, offset(*startDate_, -kStep), allowance);
            } else {
                consoleLog("Not loading previous messages because we're at the limit");
            }
        }
    } else {
        loadMessagesBetween(from, to, loadedMessageLimit_);
    }

    if (messages_.empty()) return result;
    auto first = indexOfMessageOnOrAfterDate(from);
    auto last = indexOfMessageOnOrBeforeDate(to);
    if (!first || !last) return result;
    consoleLogFormat("Selecting indexes %ld to %ld of %ld for range %@ to %@. Start and end dates are %@ and %@",
                     *first, *last, messages_.size(), Value(from), Value(to), startDate_ ? Value(*startDate_) : Value(),
                     endDate_ ? Value(*endDate_) : Value());
    // When the window falls between two messages, last is below first and the result keeps an
    // empty list.
    if (*last >= *first) {
        result->messages_.assign(messages_.begin() + static_cast<std::ptrdiff_t>(*first),
                                 messages_.begin() + static_cast<std::ptrdiff_t>(*last) + 1);
    }
    bool isLastMessage = *last + 1 == messages_.size();
    // More can be loaded either from the source or from messages held here but left out of the
    // window.
    result->canLoadEarlierMessages_ = *first > 0 || canLoadEarlierMessages_;
    result->canLoadLaterMessages_ = canLoadLaterMessages_ || !isLastMessage;
    // The result's period is narrowed only on a side where messages were left out. For a period
    // 100 to 200 with messages at 110, 150 and 190, the window 120 to 160 yields 120 to 160, but
    // 105 to 160 yields 100 to 160, as nothing was dropped at the start.
    result->startDate_ = startDate_;
    if (*first > 0 && startDate_) result->startDate_ = std::max(from, *startDate_);
    result->endDate_ = endDate_;
    if (!isLastMessage && endDate_) result->endDate_ = std::min(to, *endDate_);
    return result;
}

// Null and undated messages are ignored. A date later than the end is appended and moves the end;
// one inside the period is inserted in order.
void CVLogMessageSet::addMessage(std::shared_ptr<const CVLogMessage> message) {
    if (!message || !message->date()) return;
    auto date = *message->date();
    auto held = guard();
    if (endDate_ && *endDate_ >= date && !messages_.empty()) {
        // upper_bound places the message behind those of equal date, so equal dates keep their
        // order of arrival.
        auto after = std::upper_bound(messages_.begin(), messages_.end(), message, dateComparator);
        messages_.insert(after, std::move(message));
    } else {
        endDate_ = date;
        messages_.push_back(std::move(message));
    }
    if (!startDate_ || date < *startDate_) startDate_ = date;
}

// Takes over messages, period and flags, but leaves the name, identifier, limit, parser and lock
// of this set. The caller must hold the lock.
void CVLogMessageSet::replaceWith(const CVLogMessageSet& other) {
    messages_ = other.messages_;
    startDate_ = other.startDate_;
    endDate_ = other.endDate_;
    canLoadEarlierMessages_ = other.canLoadEarlierMessages_;
    canLoadLaterMessages_ = other.canLoadLaterMessages_;
}

// Merges by comparing the two periods, a to b here and c to d in the other set. An empty set is
// ignored, and an empty receiver simply takes over the other.
void CVLogMessageSet::addMessagesFromMessageSet(const CVLogMessageSet& other) {
    if (&other == this || other.messages_.empty()) return;
    auto held = guard();
    if (messages_.empty()) return replaceWith(other);

    auto a = startDate_.value_or(dateOf(messages_.front()));
    auto b = endDate_.value_or(dateOf(messages_.back()));
    auto c = other.startDate_.value_or(dateOf(other.messages_.front()));
    auto d = other.endDate_.value_or(dateOf(other.messages_.back()));
    auto afterEnd = secondsBetween(b, c);
    auto beforeStart = secondsBetween(d, a);

    // An overlap of less than a second still counts as meeting. With b at 100, a set starting at
    // 100.00001 is appended.
    if (afterEnd > -1 && afterEnd < kMeetingTolerance) {
        messages_.insert(messages_.end(), other.messages_.begin(), other.messages_.end());
        endDate_ = other.endDate_;
        canLoadLaterMessages_ = other.canLoadLaterMessages_;
        trimOldest();
    } else if (afterEnd >= kMeetingTolerance) {
        // Joining across a gap would claim a period whose messages were never loaded, so the newer
        // set replaces the old: b at 100 and c at 160 leave only the other set.
        replaceWith(other);
        trimOldest();
    } else if (beforeStart > -1 && beforeStart < kMeetingTolerance) {
        messages_.insert(messages_.begin(), other.messages_.begin(), other.messages_.end());
        startDate_ = other.startDate_;
        canLoadEarlierMessages_ = other.canLoadEarlierMessages_;
        trimNewest();
    } else if (beforeStart >= kMeetingTolerance) {
        replaceWith(other);
        trimNewest();
    } else {
        // The periods overlap by a second or more. For a held period 100 to 200, a set covering 90
        // to 210 replaces it, while 150 to 250 is ignored because joining it could duplicate
        // messages.
        if (c <= a && d >= b) {
            replaceWith(other);
        } else {
            consoleLogFormat(
                "Ignoring new messages from period between %@ and %@ because the current messages already cover that "
                "period",
                Value(c), Value(d));
        }
        trimOldest();
    }
}

// Both trims cut between two seconds: the period that remains must hold every message dated in it.
// When the messages to keep all share one second, they are kept whole, above the limit.

void CVLogMessageSet::trimOldest() {
    auto count = messages_.size();
    if (count <= loadedMessageLimit_ + kTrimSlack) return;
    // Compares whole dates for equality, and reads the element before i, so i must be at least 1.
    auto sameSecond = [&](std::size_t i) { return dateOf(messages_[i]) == dateOf(messages_[i - 1]); };
    auto cut = count - loadedMessageLimit_;
    while (cut < count && sameSecond(cut)) ++cut;
    if (cut == count) {
        // Everything from the cut on shares one date, so the cut moves back to where that date
        // begins. With a limit of 4 and 10 messages, of which indexes 5 to 9 share a date, it goes
        // from 6 to 5 and five messages stay.
        cut = count - loadedMessageLimit_;
        while (cut > 0 && sameSecond(cut)) --cut;
        if (cut == 0) return;
    }
    messages_.erase(messages_.begin(), messages_.begin() + static_cast<std::ptrdiff_t>(cut));
    // The dropped messages may be loaded again, and the start moves up so that the period no
    // longer claims them.
    canLoadEarlierMessages_ = true;
    startDate_ = dateOf(messages_.front());
}

void CVLogMessageSet::trimNewest() {
    auto count = messages_.size();
    if (count <= loadedMessageLimit_ + kTrimSlack) return;
    auto sameSecond = [&](std::size_t i) { return dateOf(messages_[i]) == dateOf(messages_[i - 1]); };
    auto keep = static_cast<std::size_t>(loadedMessageLimit_);
    while (keep > 0 && sameSecond(keep)) --keep;
    // The kept messages all share the first date, so the cut moves forward past that date. With a
    // limit of 4 and indexes 0 to 5 sharing it, keep becomes 6; if it reaches the end, nothing is
    // dropped.
    if (keep == 0) {
        keep = static_cast<std::size_t>(loadedMessageLimit_);
        while (keep < count && sameSecond(keep)) ++keep;
        if (keep == count) return;
    }
    messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(keep), messages_.end());
    canLoadLaterMessages_ = true;
    endDate_ = dateOf(messages_.back());
}

void CVLogMessageSet::encode(KeyedArchiver& archiver) const {
    auto held = guard();
    archiver.encode("loadedMessageLimit", loadedMessageLimit_);
    archiver.encode("fileName", fileName_);
    Array messages;
    messages.reserve(messages_.size());
    for (const auto& message : messages_) messages.emplace_back(std::shared_ptr<const CodedObject>(message));
    archiver.encode("messages", messages);
    if (startDate_) archiver.encode("startDate", *startDate_);
    if (endDate_) archiver.encode("endDate", *endDate_);
    archiver.encode("canLoadEarlierMessages", canLoadEarlierMessages_);
    archiver.encode("canLoadLaterMessages", canLoadLaterMessages_);
}

// The restored set has no parser or lock, and its identifier comes from the file name because
// encode does not store one. The period is read from its own keys, as it can be wider than the
// dates of the messages.
std::shared_ptr<const CodedObject> CVLogMessageSet::decode(KeyedUnarchiver& coder) {
    auto set = std::make_shared<CVLogMessageSet>();
    set->loadedMessageLimit_ = static_cast<std::uint64_t>(coder.decodeInt64("loadedMessageLimit"));
    set->fileName_ = coder.decodeString("fileName").value_or("");
    set->identifier_ = set->fileName_;
    auto messages = coder.decode("messages", {CVLogMessage::kClassName});
    if (const auto* array = messages.array()) {
        for (const auto& value : *array) {
            auto message = value.objectAs<CVLogMessage>();
            // One foreign element fails the whole set, so a partly filled set is never returned. A
            // "messages" value that is not an array just gives an empty list.
            if (!message) {
                coder.fail(Error::withDescription(std::string(kCocoaErrorDomain), 4864,
                                                  "A log message set holds something other than log messages."));
                return nullptr;
            }
            set->messages_.push_back(std::move(message));
        }
    }
    set->startDate_ = coder.decode("startDate").date();
    set->endDate_ = coder.decode("endDate").date();
    set->canLoadEarlierMessages_ = coder.decodeBool("canLoadEarlierMessages");
    set->canLoadLaterMessages_ = coder.decodeBool("canLoadLaterMessages");
    return set;
}

}  // namespace corvane
