#include <CorvaneFoundation/Logging/CVLogFileParser.h>
#include <CorvaneFoundation/Logging/CVLogMessageSet.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include "Logging/LogFileFixture.h"
#include "Logging/ReverseLineReader.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {
namespace {

using testing::localDate;
using testing::syslogLine;

class LogFileParser : public testing::LogFileFixture {
protected:
    /// A load of the file through a bare parser, as the message set would ask it.
    std::shared_ptr<CVLogMessageSet> load(std::optional<Date> start, std::optional<Date> end, std::uint64_t limit) {
        CVLogMessageSet owner;
        owner.setFileName(file_);
        CVLogFileParser parser;
        parser.setMessageSet(&owner);
        return parser.messageSetForMessagesBetween(start, end, limit);
    }
    Date at(int minute, int second = 0) const { return localDate(2026, 6, 15, 11, minute, second); }
};

TEST_F(LogFileParser, ReadsTheFieldsOfAnEntry) {
    auto message = CVLogFileParser::messageWithLogEntry("Mar  7 09:15:02 srv sshd[412]: Accepted key");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->host(), "srv");
    EXPECT_EQ(message->sender(), "sshd");
    EXPECT_EQ(message->processIdentifier(), 412);
    EXPECT_EQ(message->message(), " Accepted key");
    EXPECT_EQ(message->level(), 6u);
    EXPECT_EQ(message->date(), localDate(2026, 3, 7, 9, 15, 2));
    EXPECT_EQ(message->userIdentifier(), CVLogMessage::kNoIdentifier);
    EXPECT_EQ(message->groupIdentifier(), CVLogMessage::kNoIdentifier);
    EXPECT_EQ(message->messageIdentifier(),
              CVLogFileParser::messageIdentifierForLogEntry("Mar  7 09:15:02 srv sshd[412]: Accepted key"));
    EXPECT_EQ(CVLogFileParser::messageWithLogEntry("Mar  7 09:15:02 srv sshd[412]")->message(), "");
    // The character after "]" may take more than one byte; the message still starts after it.
    EXPECT_EQ(CVLogFileParser::messageWithLogEntry("Mar  7 09:15:02 srv sshd[412]\xff\xff tail")->message(),
              "\xEF\xBF\xBD tail");
}

TEST_F(LogFileParser, DropsLinesWithoutTheirParts) {
    for (const char* line : {"", "Mar 7 09:15:02", "Mar 7 09:15:02 srv", "Mar 7 09:15:02 srv sshd: no pid",
                             "Mar 7 09:15:02 srv sshd[412: open bracket"}) {
        EXPECT_FALSE(CVLogFileParser::messageWithLogEntry(line)) << line;
    }
    // A line whose date does not read still makes an (undated) message.
    auto undated = CVLogFileParser::messageWithLogEntry("Foo 7 09:15:02 srv sshd[1]: x");
    ASSERT_TRUE(undated);
    EXPECT_FALSE(undated->date());
}

TEST_F(LogFileParser, TellsLevelsFromTheText) {
    struct Case {
        const char* text;
        std::uint64_t level;
    } cases[] = {
        {" disk ERROR: full", 3}, {" Error Domain=NSPOSIX Code=2", 3},
        {"*** halted", 3},        {" *** not at the start", 6},
        {" Warning: low", 4},     {" debugging on", 7},
        {" all well", 6},         {" error Domain=lowercase", 6},
    };
    for (const auto& c : cases) EXPECT_EQ(CVLogFileParser::levelForMessageString(c.text), c.level) << c.text;
}

TEST_F(LogFileParser, DatesNeedAMonthAndThreePartsOfTime) {
    EXPECT_EQ(CVLogFileParser::dateWithString("Jun 15 11:30:05"), localDate(2026, 6, 15, 11, 30, 5));
    EXPECT_EQ(CVLogFileParser::dateWithString("Jun  5 11:30:05:99"), localDate(2026, 6, 5, 11, 30, 5));
    for (const char* text : {"jun 15 11:30:05", "Jun 15 11:30", "Jun 15", "June 15 11:30:05"})
        EXPECT_FALSE(CVLogFileParser::dateWithString(text)) << text;
}

TEST_F(LogFileParser, AnEntryFromTheFutureBelongsToThePreviousYear) {
    ScopedClock newYear(std::make_shared<testing::FixedWallClock>(localDate(2027, 1, 1, 0, 30, 0)));
    EXPECT_EQ(CVLogFileParser::dateWithString("Dec 31 23:59:00"), localDate(2026, 12, 31, 23, 59, 0));
    EXPECT_EQ(CVLogFileParser::dateWithString("Jan  1 00:10:00"), localDate(2027, 1, 1, 0, 10, 0));
}

TEST_F(LogFileParser, TakesTheNewestMessagesOfTheWindow) {
    std::string log;
    for (int minute = 1; minute <= 5; ++minute) log += syslogLine(at(minute), "m" + std::to_string(minute)) + "\n";
    log += syslogLine(at(9), "after the window") + "\n";
    writeLog(log);

    auto set = load(at(0), at(6), 2);
    ASSERT_TRUE(set);
    auto messages = set->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]->message(), " m4");
    EXPECT_EQ(messages[1]->message(), " m5");
    EXPECT_TRUE(set->canLoadEarlierMessages());
    EXPECT_TRUE(set->canLoadLaterMessages());
    // The result covers the period whose every message it holds: from its oldest message on.
    EXPECT_EQ(set->startDate(), at(4));
    EXPECT_EQ(set->endDate(), at(6));

    auto all = load(std::nullopt, std::nullopt, 100);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->numberOfMessages(), 6u);
    EXPECT_FALSE(all->canLoadEarlierMessages());
    EXPECT_FALSE(all->canLoadLaterMessages());
}

TEST_F(LogFileParser, TheSecondAtWhichTheLimitCutsIsLeftWhole) {
    std::string log;
    for (int i = 0; i < 3; ++i) log += syslogLine(at(1), "early " + std::to_string(i)) + "\n";
    for (int i = 0; i < 3; ++i) log += syslogLine(at(2), "late " + std::to_string(i)) + "\n";
    writeLog(log);

    // The limit cuts inside the only second taken: that second is taken whole.
    auto cut = load(std::nullopt, std::nullopt, 2);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->numberOfMessages(), 3u);
    EXPECT_EQ(cut->startDate(), at(2));
    EXPECT_TRUE(cut->canLoadEarlierMessages());

    // A cut that falls inside a second after others were taken leaves that second to the next load.
    writeLog(log + syslogLine(at(3), "newest") + "\n");
    auto partial = load(std::nullopt, std::nullopt, 2);
    ASSERT_TRUE(partial);
    ASSERT_EQ(partial->numberOfMessages(), 1u);
    EXPECT_EQ(partial->startDate(), at(3));
    auto next = load(std::nullopt, Date{at(3).secondsSinceReference - 0.00001}, 10);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->numberOfMessages(), 6u);
}

TEST_F(LogFileParser, UndatedLinesDoNotEndTheWalk) {
    writeLog(syslogLine(at(1), "first") + "\nFoo 7 09:15:02 srv sshd[1]: undated\n" + syslogLine(at(2), "second") +
             "\n");
    auto set = load(at(0), at(3), 10);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->numberOfMessages(), 2u);
}

TEST_F(LogFileParser, DamagedContentNeverFailsTheLoad) {
    std::string log = syslogLine(at(1), "before") + "\n";
    log += syslogLine(at(2), "bad \xff\xfe bytes \xc3") + "\n";
    log += std::string("\0\0\0", 3) + syslogLine(at(3), std::string("zero\0byte", 9)) + "\n";
    log += syslogLine(at(4), std::string(10 * 1024 * 1024, 'x')) + "\n";
    log += std::string(3 * 1024 * 1024, 'y') + "\n";  // an overlong line that is no entry
    log += syslogLine(at(5), "after") + "\n";
    writeLog(log);

    auto set = load(std::nullopt, std::nullopt, 100);
    ASSERT_TRUE(set);
    auto messages = set->messages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0]->message(), " before");
    EXPECT_EQ(messages[1]->message(), " bad \xEF\xBF\xBD\xEF\xBF\xBD bytes \xEF\xBF\xBD");
    EXPECT_EQ(messages[2]->message(), " zerobyte");
    // The line keeps its first kMaxLineLength bytes; the message starts at the blank after ":".
    EXPECT_EQ(messages[3]->message().size(), CVLogFileParser::kMaxLineLength - syslogLine(at(4), "").size() + 1);
    EXPECT_EQ(messages[4]->message(), " after");
    for (const auto& message : messages) EXPECT_TRUE(isValidUtf8(message->message()));
}

TEST_F(LogFileParser, AnUnreadableFileGivesNoSet) {
    ConsoleCapture console;
    EXPECT_FALSE(load(std::nullopt, std::nullopt, 10));
    EXPECT_TRUE(console.contains("Error parsing log " + file_));
}

TEST_F(LogFileParser, ReadingBackwardSurvivesTheFileShrinking) {
    std::string log;
    for (int i = 0; i < 20000; ++i) log += syslogLine(at(1), "entry " + std::to_string(i)) + "\n";
    writeLog(log);
    int fd = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ReverseLineReader reader(fd, log.size(), CVLogFileParser::kMaxLineLength);
    EXPECT_EQ(reader.previousLine(), "");
    EXPECT_EQ(reader.previousLine(), syslogLine(at(1), "entry 19999"));
    ASSERT_EQ(::ftruncate(fd, 1000), 0);
    std::size_t more = 0;
    while (reader.previousLine()) ++more;
    EXPECT_LT(more, 20000u);
    ::close(fd);

    // A reader told of more data than the file holds ends where the data ends.
    fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    ReverseLineReader beyond(fd, 1u << 20, CVLogFileParser::kMaxLineLength);
    while (beyond.previousLine()) {
    }
    ::close(fd);
}

// A gigabyte of log, most of it a hole (zero bytes without a newline), with entries at its end: a
// window before every entry walks all of it in bounded memory.
TEST_F(LogFileParser, ALoadOfAGigabyteStaysUnder32Megabytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps freed memory in quarantine: the peak says nothing here";
#endif
    constexpr off_t kSize = off_t{1} << 30;
    {
        int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::string tail = "\n";
        auto first = localDate(2026, 6, 14, 0, 0, 0).secondsSince1970();
        for (int i = 0; i < 50000; ++i)
            tail += syslogLine(Date::fromSecondsSince1970(first + i), "entry " + std::to_string(i)) + "\n";
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kSize - static_cast<off_t>(tail.size())),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    auto peakOfChild = [&](bool loads) {
        pid_t child = fork();
        if (child == 0) {
            std::size_t count = 0;
            if (loads) {
                auto all = load(std::nullopt, std::nullopt, 2000);
                auto none = load(localDate(2026, 6, 13, 0, 0, 0), localDate(2026, 6, 13, 1, 0, 0), 2000);
                count = (all ? all->numberOfMessages() : 0) + (none ? none->numberOfMessages() : 1);
            }
            _exit(loads && count != 2000 ? 1 : 0);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return usage.ru_maxrss;  // kilobytes
    };
    auto baseline = peakOfChild(false);
    auto loading = peakOfChild(true);
    EXPECT_LT(loading - baseline, 32 * 1024) << "peak " << loading << " kB against " << baseline << " kB";
}

TEST(LogMessage, CountsDisplayLinesAndCachesTheAnswer) {
    auto lines = [](std::string text, std::uint32_t width) {
        return CVLogMessage(CVLogMessage::Fields{.message = std::move(text)})
            .numberOfLinesWithColumnWidthInCharacters(width);
    };
    EXPECT_EQ(lines(std::string(25, 'a'), 10), 5u);
    EXPECT_EQ(lines("", 10), 1u);
    EXPECT_EQ(lines("one\ntwo\n", 10), 2u);
    EXPECT_EQ(lines("ab cd", 3), 2u);
    EXPECT_EQ(lines("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2), lines("abcd", 2));

    CVLogMessage message(CVLogMessage::Fields{.message = std::string(25, 'a')});
    EXPECT_EQ(message.numberOfLinesWithColumnWidthInCharacters(10), 5u);
    EXPECT_EQ(message.numberOfLinesWithColumnWidthInCharacters(10), 5u);
    EXPECT_EQ(message.numberOfLinesWithColumnWidthInCharacters(24), 2u);
    EXPECT_EQ(message.numberOfLinesWithColumnWidthInCharacters(25), 1u);
}

TEST(LogMessage, DescribesItselfAndSurvivesArchiving) {
    auto date = Date::fromSecondsSince1970(1780000000);
    auto message = std::make_shared<CVLogMessage>(CVLogMessage::Fields{.message = " hello",
                                                                       .date = date,
                                                                       .sender = "sshd",
                                                                       .processIdentifier = 412,
                                                                       .host = "srv",
                                                                       .level = 4,
                                                                       .userIdentifier = 501,
                                                                       .messageIdentifier = 0xFEDCBA9876543210ULL});
    EXPECT_EQ(message->description(), date.description() + " sshd[412]:  hello");

    auto archive =
        KeyedArchiver::archive(Value(std::shared_ptr<const CodedObject>(message)), {.requiresSecureCoding = true});
    ASSERT_TRUE(archive) << archive.error().description();
    auto decoded = KeyedUnarchiver::unarchive(*archive, {CVLogMessage::kClassName});
    ASSERT_TRUE(decoded) << decoded.error().description();
    auto back = decoded->objectAs<CVLogMessage>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*message));
    EXPECT_FALSE(KeyedUnarchiver::unarchive(*archive, {CVLogMessageSet::kClassName}));
}

}  // namespace
}  // namespace corvane
