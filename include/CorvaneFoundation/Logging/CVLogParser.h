#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace corvane {

class CVLogMessageSet;

/// What a message set loads through: it answers which messages lie in a period of time.
///
/// The set that serves as `messageSet` owns its parser, so the parser holds it by plain pointer and
/// must not outlive it. A parser is called under its set's lock and needs no lock of its own.
class CORVANE_EXPORT CVLogParser {
public:
    virtual ~CVLogParser();

    /// A new set (without parser or lock) of the newest messages, at most `limit`, dated from `start`
    /// (the distant past when absent) to `end` (now when absent), oldest first; null when the source
    /// cannot be read.
    virtual std::shared_ptr<CVLogMessageSet> messageSetForMessagesBetween(std::optional<Date> start,
                                                                          std::optional<Date> end,
                                                                          std::uint64_t limit) = 0;

    /// The set served, which names the file; not owned.
    CVLogMessageSet* messageSet() const { return messageSet_; }
    void setMessageSet(CVLogMessageSet* set) { messageSet_ = set; }

private:
    CVLogMessageSet* messageSet_ = nullptr;
};

}  // namespace corvane
