#include <CorvaneFoundation/Logging/CVLogFileParser.h>
#include <CorvaneFoundation/Logging/CVLogMessageSet.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include "Logging/LogFileFixture.h"

#include <set>
#include <thread>

namespace corvane {
namespace {

std::shared_ptr<const CVLogMessage> messageAt(double seconds, std::string text = {}) {
    return std::make_shared<CVLogMessage>(CVLogMessage::Fields{.message = std::move(text), .date = Date{seconds}});
}

CVLogMessages messagesAt(std::initializer_list<double> seconds) {
    CVLogMessages messages;
    for (auto s : seconds) messages.push_back(messageAt(s));
    return messages;
}

std::vector<double> datesOf(const CVLogMessageSet& set) {
    std::vector<double> dates;
    for (const auto& m : set.messages()) dates.push_back(m->date()->secondsSinceReference);
    return dates;
}

/// Answers every load with the set it was given, and counts the loads.
class CannedParser final : public CVLogParser {
public:
    explicit CannedParser(std::shared_ptr<CVLogMessageSet> answer, int& loads)
        : answer_(std::move(answer)), loads_(loads) {}
    std::shared_ptr<CVLogMessageSet> messageSetForMessagesBetween(std::optional<Date>, std::optional<Date>,
                                                                  std::uint64_t) override {
        ++loads_;
        return answer_ ? answer_->copy() : nullptr;
    }

private:
    std::shared_ptr<CVLogMessageSet> answer_;
    int& loads_;
};

TEST(LogMessageSet, SelectsTheMessagesOfAWindow) {
    CVLogMessageSet set(messagesAt({10, 20, 30}), std::nullopt, std::nullopt, false, false);
    EXPECT_EQ(set.startDate(), Date{10});
    EXPECT_EQ(set.endDate(), Date{30});
    auto window = set.messageSetForMessagesBetween(Date{15}, Date{25});
    EXPECT_EQ(datesOf(*window), std::vector<double>{20});
    EXPECT_TRUE(window->canLoadEarlierMessages());
    EXPECT_TRUE(window->canLoadLaterMessages());
    EXPECT_EQ(window->startDate(), Date{15});
    EXPECT_EQ(window->endDate(), Date{25});
    EXPECT_TRUE(set.messageSetForMessagesBetween(Date{21}, Date{29})->messages().empty());
}

TEST(LogMessageSet, FindsIndexesNearAndFarFromTheEnds) {
    CVLogMessages messages;
    for (int i = 0; i < 1000; ++i) messages.push_back(messageAt(i * 10.0));
    CVLogMessageSet set(messages, std::nullopt, std::nullopt, false, false);
    struct Case {
        double date;
        std::optional<std::size_t> onOrAfter, onOrBefore;
    } cases[] = {{-5, 0, std::nullopt}, {0, 0, 0},        {15, 2, 1},       {5005, 501, 500},
                 {5000, 500, 500},      {9985, 999, 998}, {9990, 999, 999}, {9995, std::nullopt, 999}};
    for (const auto& c : cases) {
        EXPECT_EQ(set.indexOfMessageOnOrAfterDate(Date{c.date}), c.onOrAfter) << c.date;
        EXPECT_EQ(set.indexOfMessageOnOrBeforeDate(Date{c.date}), c.onOrBefore) << c.date;
    }
}

TEST(LogMessageSet, AddsOneMessageInDateOrder) {
    CVLogMessageSet set(messagesAt({10, 20}), Date{10}, Date{30}, false, false);
    set.addMessage(messageAt(25));
    EXPECT_EQ(datesOf(set), (std::vector<double>{10, 20, 25}));
    set.addMessage(messageAt(35));
    EXPECT_EQ(datesOf(set), (std::vector<double>{10, 20, 25, 35}));
    EXPECT_EQ(set.endDate(), Date{35});
    set.addMessage(messageAt(5));
    EXPECT_EQ(set.startDate(), Date{5});
    set.addMessage(std::make_shared<CVLogMessage>(CVLogMessage::Fields{.message = "undated"}));
    EXPECT_EQ(set.numberOfMessages(), 5u);
}

TEST(LogMessageSet, MergesByHowThePeriodsMeet) {
    struct Case {
        const char* name;
        double otherStart, otherEnd;
        std::vector<double> expected;
    } cases[] = {
        {"meets the end", 30.00001, 50, {10, 20, 30, 40}},
        {"gap after the end", 35, 50, {40}},
        {"meets the start", 5, 9.99999, {7, 10, 20, 30}},
        {"gap before the start", 0, 8, {7}},
        {"covers", 0, 50, {7}},
        {"overlaps", 15, 50, {10, 20, 30}},
    };
    for (const auto& c : cases) {
        CVLogMessageSet set(messagesAt({10, 20, 30}), Date{10}, Date{30}, false, false);
        auto inside = c.otherStart > 30 ? 40.0 : 7.0;
        CVLogMessageSet other(messagesAt({inside}), Date{c.otherStart}, Date{c.otherEnd}, true, true);
        set.addMessagesFromMessageSet(other);
        EXPECT_EQ(datesOf(set), c.expected) << c.name;
    }
}

TEST(LogMessageSet, TrimsOnlyBeyondFiveOverTheLimit) {
    for (std::size_t extra : {5u, 6u}) {
        CVLogMessages old, added;
        for (int i = 0; i < 1000; ++i) old.push_back(messageAt(i));
        for (std::size_t i = 0; i < 1000 + extra; ++i) added.push_back(messageAt(1000 + static_cast<double>(i)));
        CVLogMessageSet set(old, Date{0}, Date{999}, false, false);
        set.addMessagesFromMessageSet(CVLogMessageSet(added, Date{999.00001}, std::nullopt, false, false));
        EXPECT_EQ(set.numberOfMessages(), extra == 5 ? 2005u : 2000u);
        EXPECT_EQ(set.canLoadEarlierMessages(), extra == 6);
        if (extra == 6) {
            EXPECT_EQ(set.startDate(), Date{6});
        }
    }
}

TEST(LogMessageSet, TrimmingNeverPartsASecond) {
    CVLogMessages old, added;
    for (int i = 0; i < 1000; ++i) old.push_back(messageAt(0));  // one crowded second
    for (int i = 0; i < 1006; ++i) added.push_back(messageAt(1 + i / 100));
    CVLogMessageSet set(old, Date{0}, Date{0}, false, false);
    set.addMessagesFromMessageSet(CVLogMessageSet(added, Date{0.00001}, std::nullopt, false, false));
    EXPECT_EQ(set.numberOfMessages(), 1006u);
    EXPECT_EQ(set.startDate(), Date{1});
}

TEST(LogMessageSet, LoadsOnceForItsOneFileName) {
    int loads = 0;
    auto answer = std::make_shared<CVLogMessageSet>(messagesAt({10, 20}), Date{0}, Date{30}, false, false);
    CVLogMessageSet set("a.log", std::make_unique<CannedParser>(answer, loads));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(set.identifier(), "a.log");
    EXPECT_EQ(set.parser()->messageSet(), &set);
    set.setFileName("a.log");
    ConsoleCapture console;
    set.setFileName("b.log");
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(set.fileName(), "a.log");
    EXPECT_TRUE(console.contains("The file name of a log message set cannot be changed!"));
}

TEST(LogMessageSet, AWindowJustPastTheEndLoadsNothing) {
    ScopedClock clock(std::make_shared<testing::FixedWallClock>(Date{1000}));
    int loads = 0;
    auto answer = std::make_shared<CVLogMessageSet>(messagesAt({100, 200}), Date{50}, Date{200}, false, false);
    CVLogMessageSet set("a.log", std::make_unique<CannedParser>(answer, loads));
    auto window = set.messageSetForMessagesBetween(Date{150}, Date{210});
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(datesOf(*window), std::vector<double>{200});
}

TEST(LogMessageSet, SurvivesArchivingWithoutParserOrLock) {
    CVLogMessageSet set(messagesAt({10, 20}), Date{5}, Date{25}, true, false);
    set.setFileName("x.log");
    set.setLoadedMessageLimit(7);
    auto archive =
        KeyedArchiver::archive(Value(std::shared_ptr<const CodedObject>(set.copy())), {.requiresSecureCoding = true});
    ASSERT_TRUE(archive);
    auto decoded = KeyedUnarchiver::unarchive(*archive, {CVLogMessageSet::kClassName});
    ASSERT_TRUE(decoded) << decoded.error().description();
    auto back = decoded->objectAs<CVLogMessageSet>();
    ASSERT_TRUE(back);
    EXPECT_EQ(datesOf(*back), (std::vector<double>{10, 20}));
    EXPECT_EQ(back->fileName(), "x.log");
    EXPECT_EQ(back->loadedMessageLimit(), 7u);
    EXPECT_EQ(back->startDate(), Date{5});
    EXPECT_TRUE(back->canLoadEarlierMessages());
    EXPECT_FALSE(back->parser());
}

class LogPaging : public testing::LogFileFixture {};

// Seven entries in each of 60 seconds, 20 seconds apart; windows larger than the limit force cuts
// inside crowded seconds.
TEST_F(LogPaging, BackwardAndForwardShowsEveryEntryOnce) {
    auto first = testing::localDate(2026, 6, 15, 10, 0, 0);
    std::string log;
    std::set<std::string> written;
    for (int second = 0; second < 60; ++second) {
        for (int i = 0; i < 7; ++i) {
            auto text = std::to_string(second) + "." + std::to_string(i);
            log += testing::syslogLine(Date{first.secondsSinceReference + second * 20.0}, text) + "\n";
            written.insert(" " + text);
        }
    }
    writeLog(log);
    // A small limit, set before the first load, so that most windows hit it.
    CVLogMessageSet set;
    set.setLoadedMessageLimit(10);
    set.setParser(std::make_unique<CVLogFileParser>());
    set.setFileName(file_);
    auto lastDate = Date{first.secondsSinceReference + 59 * 20.0};

    auto page = [&](Date from, Date to, std::multiset<std::string>& seen) {
        auto window = set.messageSetForMessagesBetween(from, to);
        for (const auto& m : window->messages()) seen.insert(m->message());
        return window;
    };
    // Backward: each window ends just before where the previous answer's period began.
    std::multiset<std::string> backward;
    auto end = Date{lastDate.secondsSinceReference + 1};
    for (int step = 0; step < 200 && end > first; ++step) {
        auto window = page(Date{end.secondsSinceReference - 50}, end, backward);
        end = Date{window->startDate()->secondsSinceReference - 0.00001};
    }
    EXPECT_EQ(backward.size(), written.size());
    EXPECT_EQ(std::set<std::string>(backward.begin(), backward.end()), written);

    // Forward, from the oldest second, one window at a time past what is loaded.
    std::multiset<std::string> forward;
    auto start = Date{first.secondsSinceReference - 1};
    for (int step = 0; step < 200 && start <= lastDate; ++step) {
        auto window = page(start, Date{start.secondsSinceReference + 19}, forward);
        start = Date{window->endDate()->secondsSinceReference + 0.00001};
    }
    EXPECT_EQ(forward.size(), written.size());
    EXPECT_EQ(std::set<std::string>(forward.begin(), forward.end()), written);
}

TEST_F(LogPaging, WindowsMayBeAskedWhileAnotherThreadAdds) {
    std::string log;
    for (int i = 0; i < 500; ++i)
        log += testing::syslogLine(Date{noon_.secondsSinceReference - 5000 + i}, "old") + "\n";
    writeLog(log);
    CVLogMessageSet set(file_, std::make_unique<CVLogFileParser>());
    std::thread adder([&] {
        for (int i = 0; i < 500; ++i) set.addMessage(messageAt(noon_.secondsSinceReference - 4000 + i));
    });
    for (int i = 0; i < 50; ++i) {
        auto window = set.messageSetForMessagesBetween(Date{noon_.secondsSinceReference - 4800}, std::nullopt);
        EXPECT_LE(window->numberOfMessages(), 1000u);
    }
    adder.join();
    EXPECT_EQ(set.numberOfMessages(), 1000u);
}

}  // namespace
}  // namespace corvane
