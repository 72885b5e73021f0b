/*
 * Exercises the keyed archiver and unarchiver from four sides: round trips of values, coded
 * objects and errors; inspection of the written property list; hand-built archives that must be
 * refused or decoded within a time limit; and exchange with Python's plistlib. Coded objects pass
 * through the process-wide ClassRegistry, so tests that decode the shared records call
 * registerTestClasses first. The raw-archive helpers bypass the archiver and write an "$objects"
 * list directly, where a UID is simply an index into that list. Refusals mostly go through one
 * helper that pins the error's domain and code.
 */
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include "Platform/PropertyListCodec.h"
#include "support/PythonPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

// Dates count seconds from 2001-01-01T00:00:00Z, so earlier ones are negative. From 1900 to 2001
// there are 101 * 365 + 25 leap days = 36890 days (1900 itself is no leap year), and 36890 * 86400
// = 3187296000.
constexpr double kStartOf1900 = -3187296000.0;  // 1900-01-01T00:00:00Z

/// A small model record with a field of every sort, registered as "CVTestRecord".
class TestRecord final : public CodedObject {
public:
    std::string name;
    std::int64_t count = 0;
    bool flag = false;
    double ratio = 0;
    Array tags;
    std::optional<Url> link;
    std::shared_ptr<const CodedObject> child;
    std::optional<Error> problem;

    // This is the name stored in the archive and looked up at decoding, so it must equal the name
    // given to ClassRegistry::registerClass, or the factory is not found.
    std::string className() const override { return "CVTestRecord"; }

    // Keys here must match those in decode. An absent child is written as an explicit null, while
    // an absent link or problem is left out entirely, so decoding meets both ways of saying
    // "nothing".
    void encode(KeyedArchiver& archiver) const override {
        archiver.encode("name", name);
        archiver.encode("count", count);
        archiver.encode("flag", flag);
        archiver.encode("ratio", ratio);
        archiver.encode("tags", tags);
        // A field name starting with "$" could collide with the archive's own entries such as
        // "$class". This one is written with every record, and decode fails the whole archive if
        // it does not come back unchanged.
        archiver.encode("$dollar", "kept apart from $class");
        if (link) archiver.encode("link", *link);
        archiver.encode("child", child ? Value(child) : Value());
        if (problem) archiver.encodeError("problem", *problem);
    }

    // Acts as the registered factory. Missing or mistyped optional fields leave the record's
    // defaults in place, and errors are gathered in the coder and tested once at the end instead
    // of after each read.
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder) {
        auto record = std::make_shared<TestRecord>();
        record->name = coder.decodeString("name").value_or("");
        record->count = coder.decodeInt64("count");
        record->flag = coder.decodeBool("flag");
        record->ratio = coder.decodeDouble("ratio");
        if (Value tags = coder.decode("tags"); tags.isArray()) record->tags = *tags.array();
        if (coder.decodeString("$dollar") != "kept apart from $class") coder.fail(Error("Test", 1));
        // The class list given here governs this field by itself: a URL is accepted even when the
        // caller's root list does not name NSURL.
        if (Value link = coder.decode("link", {"NSURL"}); link.isUrl()) record->link = *link.url();
        // Only CVTestRecord is named, so a child of another registered class makes decoding fail,
        // whatever the root list allows. The null written for an absent child is no object and
        // leaves the pointer empty.
        if (Value child = coder.decode("child", {"CVTestRecord"}); child.isObject()) record->child = *child.object();
        record->problem = coder.decodeError("problem");
        // A read that failed earlier may have left a default value in the record, so a half-filled
        // record must not be handed out. Returning null here gives up the record and leaves the
        // error in the coder.
        if (coder.failed()) return nullptr;
        return record;
    }

    bool isEqual(const CodedObject& other) const override {
        const auto* o = dynamic_cast<const TestRecord*>(&other);
        if (!o) return false;
        // Children are compared by content, because a decoded child is a new instance and
        // comparing pointers would report a difference after each round trip. Two absent children
        // are equal; one absent and one present are not.
        const bool sameChild = (!child && !o->child) || (child && o->child && child->isEqual(*o->child));
        return name == o->name && count == o->count && flag == o->flag && ratio == o->ratio && tags == o->tags &&
               link == o->link && sameChild && problem == o->problem;
    }
};

/// Another registered class, to show that a field allows only the classes its factory names.
class OtherRecord final : public CodedObject {
public:
    std::string className() const override { return "CVOtherRecord"; }
    void encode(KeyedArchiver& archiver) const override { archiver.encode("x", 1); }
};

// Several tests call this, in whatever order or selection they run. The once_flag makes the
// registrations happen a single time per process, and later calls return at once.
void registerTestClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        ClassRegistry::registerClass("CVTestRecord", &TestRecord::decode);
        // This factory ignores the encoded "x" and returns a fresh object, which is enough for
        // tests that care only whether the class is allowed.
        ClassRegistry::registerClass("CVOtherRecord", [](KeyedUnarchiver&) { return std::make_shared<OtherRecord>(); });
        // A factory that reports its own error and returns null. Its domain and code differ from
        // the unarchiver's usual ones, so a test can tell whether the error came through
        // unchanged.
        ClassRegistry::registerClass("CVFailingRecord",
                                     [](KeyedUnarchiver& coder) -> std::shared_ptr<const CodedObject> {
                                         coder.fail(Error("CVTestDomain", 42));
                                         return nullptr;
                                     });
    });
}

// Builds a value that reaches the edges of the kinds: both 64-bit integer limits, text of two-byte
// and four-byte UTF-8 characters, a repeated element, empty containers and a date before 2001.
// Each call returns a new, equal value, so it serves as both input and expectation.
Value everyKind() {
    Dictionary d;
    d["text"] = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    d["negative"] = INT64_MIN;
    d["unsigned"] = UINT64_MAX;
    d["real"] = 2.5;
    d["yes"] = true;
    d["bytes"] = Bytes{1, 2, 3};
    d["when"] = Date{kStartOf1900};
    d["list"] = Array{"a", "a", 1, Array{}, Dictionary{}};
    d["set"] = ValueSet{"x", "y", 3};
    // This set falls into four ranges: 1 to 3, 7, 200 to 201, and 100000. With the next two
    // entries, index sets of several ranges, of one range and of none are all covered.
    d["indexes"] = IndexSet{1, 2, 3, 7, 200, 201, 100000};
    d["range"] = IndexSet{5, 6};
    d["noIndexes"] = IndexSet{};
    d["url"] = Url{"https://example.com/a?b=c"};
    d["null"] = Value();
    return Value(std::move(d));
}

// Text, numbers, dates, data and arrays are missing on purpose: inside an allowed container the
// property-list kinds need no entry. NSDictionary is needed because it is the root.
const ClassNames kEveryKindClasses{"NSDictionary", "NSSet", "NSIndexSet", "NSURL", "NSNull"};

// A damaged archive and a class that is not allowed are both expected to give this domain and
// code. The ASSERT leaves only this helper, not the calling test, but it keeps error() from being
// read on a result that holds a value.
void expectCorrupt(const Result<Value>& result) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().domain(), kCocoaErrorDomain);
    EXPECT_EQ(result.error().code(), 4864) << result.error().description();
}

TEST(KeyedArchive, RoundTripsEveryKindInBothFormats) {
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
        auto archive = KeyedArchiver::archive(everyKind(), {.requiresSecureCoding = true, .format = format});
        ASSERT_TRUE(archive) << archive.error().description();
        auto value = KeyedUnarchiver::unarchive(*archive, kEveryKindClasses);
        ASSERT_TRUE(value) << value.error().description();
        EXPECT_EQ(*value, everyKind());
        // UINT64_MAX does not fit a signed 64-bit integer, so the kind is checked as well as the
        // value: the number must come back as unsigned.
        EXPECT_EQ(value->find("unsigned")->kind(), Value::Kind::UnsignedInteger);
    }
}

TEST(KeyedArchive, WritesThePublishedFormat) {
    // The repeated "a" shows whether equal texts share one entry, and the date shows how a kind
    // with its own class dictionary is stored.
    auto archive = KeyedArchiver::archive(Value(Array{"a", "a", Date{0}}));
    ASSERT_TRUE(archive);
    ASSERT_GE(archive->size(), 8u);
    EXPECT_EQ(std::string(archive->begin(), archive->begin() + 8), "bplist00");
    auto plist = readPropertyList(*archive);
    ASSERT_TRUE(plist);
    EXPECT_EQ(*plist->find("$archiver"), Value("NSKeyedArchiver"));
    EXPECT_EQ(*plist->find("$version"), Value(100000));
    EXPECT_EQ(*plist->find("$top")->find("root"), plist::makeUid(1));
    // This refers into plist, as do root, cls and refs below, so plist must stay alive and
    // unchanged while they are used.
    const Array& objects = *plist->find("$objects")->array();
    EXPECT_EQ(objects[0], Value("$null"));
    const Value& root = objects[1];
    // "$class" holds a UID, not the class itself; following it as an index into the objects list
    // gives the dictionary that names the class and its superclasses.
    const Value& cls = objects[*plist::uidOf(*root.find("$class"))];
    EXPECT_EQ(*cls.find("$classname"), Value("NSArray"));
    EXPECT_EQ(*cls.find("$classes"), Value(Array{"NSArray", "NSObject"}));
    const Array& refs = *root.find("NS.objects")->array();
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0], refs[1]);  // one text, referenced twice
    EXPECT_EQ(objects[*plist::uidOf(refs[0])], Value("a"));
    EXPECT_EQ(*objects[*plist::uidOf(refs[2])].find("NS.time"), Value(0.0));

    auto xml = KeyedArchiver::archive(Value("x"), {.format = PropertyListFormat::Xml});
    ASSERT_TRUE(xml);
    // XML has no UID type, so a reference is written as a dictionary with the single key CF$UID.
    // The three tabs follow from the nesting: the outer dictionary, then "$top", then the
    // reference for "root". The integer 1 is the root's index.
    EXPECT_NE(std::string(xml->begin(), xml->end()).find("<dict>\n\t\t\t<key>CF$UID</key>\n\t\t\t<integer>1</integer>"),
              std::string::npos);
}

TEST(KeyedArchive, CodedObjectsEncodeTheirFields) {
    registerTestClasses();
    auto child = std::make_shared<TestRecord>();
    child->name = "child";
    auto record = std::make_shared<TestRecord>();
    record->name = "parent \xF0\x9F\x98\x80";
    record->count = -5;
    record->flag = true;
    record->ratio = 0.25;
    record->tags = Array{"a", "b"};
    record->link = Url{"http://localhost/"};
    record->child = child;
    record->problem = Error::withDescription("CVTestDomain", 7, "broken");
    // The same shared pointer stands in the array twice, which lets the test see whether identity
    // survives and not just equality.
    const Value root(Array{Value(record), Value(record)});
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
        auto archive = KeyedArchiver::archive(root, {.requiresSecureCoding = true, .format = format});
        ASSERT_TRUE(archive) << archive.error().description();
        // The list names neither NSURL nor NSError although the record carries a link and a
        // problem; those are admitted by the record's own factory as it decodes its fields.
        auto value = KeyedUnarchiver::unarchive(*archive, {"NSArray", "CVTestRecord"});
        ASSERT_TRUE(value) << value.error().description();
        ASSERT_TRUE(value->isArray());
        auto first = (*value->array())[0].objectAs<TestRecord>();
        auto second = (*value->array())[1].objectAs<TestRecord>();
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isEqual(*record));
        // Compares the two shared pointers, not the contents, so two equal but separate records
        // would fail here.
        EXPECT_EQ(first, second);  // one instance, referenced twice, is decoded once
        ASSERT_TRUE(first->child);
        EXPECT_EQ(static_cast<const TestRecord&>(*first->child).name, "child");
    }
}

TEST(KeyedArchive, SecureDecodingAllowsOnlyTheNamedClasses) {
    registerTestClasses();
    auto record = std::make_shared<TestRecord>();
    const Bytes archive = *KeyedArchiver::archive(Value(record));
    EXPECT_TRUE(KeyedUnarchiver::unarchive(archive, {"CVTestRecord"}));
    EXPECT_TRUE(KeyedUnarchiver::unarchive(archive, {"NSObject"}));  // a superclass allows its subclasses
    expectCorrupt(KeyedUnarchiver::unarchive(archive, {"CVOtherRecord", "NSNull"}));
    // With secure coding off, the empty class list is not enforced. The same empty list under
    // secure coding would name nothing that the root could be.
    EXPECT_TRUE(KeyedUnarchiver::unarchive(archive, {}, {.requiresSecureCoding = false}));

    // The property-list kinds are allowed inside an allowed object, but not as the root.
    const Bytes text = *KeyedArchiver::archive(Value("text"));
    expectCorrupt(KeyedUnarchiver::unarchive(text, {"CVTestRecord", "NSNull"}));
    EXPECT_EQ(*KeyedUnarchiver::unarchive(text, {"NSString"}), Value("text"));
    const Bytes keys = *KeyedArchiver::archive(Value(ValueSet{"a", "b"}));
    EXPECT_EQ(*KeyedUnarchiver::unarchive(keys, {"NSSet"}), Value(ValueSet{"a", "b"}));

    // A nested object must be of a class that its factory allows.
    auto parent = std::make_shared<TestRecord>();
    parent->child = std::make_shared<OtherRecord>();
    const Bytes nested = *KeyedArchiver::archive(Value(parent));
    // Both classes are on the root's list, yet this must fail: the parent's factory asks for its
    // child with CVTestRecord alone, and that narrower list decides.
    expectCorrupt(KeyedUnarchiver::unarchive(nested, {"CVTestRecord", "CVOtherRecord"}));
    // And an object inside a container must be allowed by the root's list.
    const Bytes listed = *KeyedArchiver::archive(Value(Array{Value(record), Value(Url{"x:"})}));
    expectCorrupt(KeyedUnarchiver::unarchive(listed, {"NSArray", "CVTestRecord"}));
    EXPECT_TRUE(KeyedUnarchiver::unarchive(listed, {"NSArray", "CVTestRecord", "NSURL"}));
}

// Secure archiving checks the registry while writing, so a class that no factory could decode is
// refused before an archive exists. Without that option the archive is written, and the problem
// shows only when it is read.
TEST(KeyedArchive, SecureArchivingRefusesUnregisteredClasses) {
    class Unregistered final : public CodedObject {
    public:
        std::string className() const override { return "CVUnregistered"; }
        void encode(KeyedArchiver&) const override {}
    };
    const Value value(std::make_shared<Unregistered>());
    auto secure = KeyedArchiver::archive(value, {.requiresSecureCoding = true});
    ASSERT_FALSE(secure);
    EXPECT_EQ(secure.error().code(), 4866);
    auto plain = KeyedArchiver::archive(value);
    ASSERT_TRUE(plain);
    expectCorrupt(KeyedUnarchiver::unarchive(*plain, {"CVUnregistered"}));  // nothing decodes it here
}

// The local class borrows the name CVFailingRecord, so its archive leads to the registered factory
// that fails. The error must arrive exactly as the factory set it, not replaced by the general
// code 4864.
TEST(KeyedArchive, AFactoryThatFailsEndsDecodingWithItsError) {
    registerTestClasses();
    class Failing final : public CodedObject {
    public:
        std::string className() const override { return "CVFailingRecord"; }
        void encode(KeyedArchiver&) const override {}
    };
    auto value =
        KeyedUnarchiver::unarchive(*KeyedArchiver::archive(Value(std::make_shared<Failing>())), {"CVFailingRecord"});
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), Error("CVTestDomain", 42));
}

// Covers user info of several kinds and an underlying error, which is itself archived as a nested
// error. Equality of the whole is checked first, then the underlying code by itself.
TEST(KeyedArchive, ErrorsRoundTripAsNSError) {
    Error underlying = errorFromErrno(ENOENT, "open /nowhere");
    Error error = Error::withDescription(std::string(kCocoaErrorDomain), 260, "The file doesn’t exist.");
    error.setUserInfoValue(std::string(kFilePathErrorKey), "/nowhere");
    error.setUserInfoValue("count", 3);
    error.setUserInfoValue("where", Url{"file:///nowhere"});
    error.setUnderlying(underlying);
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
        auto archive = KeyedArchiver::archiveError(error, {.requiresSecureCoding = true, .format = format});
        ASSERT_TRUE(archive) << archive.error().description();
        auto back = KeyedUnarchiver::unarchiveError(*archive);
        ASSERT_TRUE(back) << back.error().description();
        EXPECT_EQ(*back, error);
        ASSERT_TRUE(back->underlying());
        EXPECT_EQ(back->underlying()->code(), ENOENT);
    }
    auto plain = KeyedArchiver::archiveError(Error("D", -1), {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(*KeyedUnarchiver::unarchiveError(*plain), Error("D", -1));
    // An error is no value, and a value is no error.
    expectCorrupt(KeyedUnarchiver::unarchive(*plain, {"NSError"}));
    // This result holds an Error on success, not a Value, so expectCorrupt cannot take it and the
    // code is compared directly.
    EXPECT_EQ(KeyedUnarchiver::unarchiveError(*KeyedArchiver::archive(Value("x"))).error().code(), 4864);
}

// Four threads register, archive and decode together, so the registry is written while others read
// it. Failures are counted in an atomic, and the count is read only after all threads are joined.
TEST(KeyedArchive, ThreadsArchiveAndRegisterAtOnce) {
    registerTestClasses();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 50; ++i) {
                // Each thread registers its own name again in every round, so a repeated
                // registration must be accepted and must leave the name registered.
                ClassRegistry::registerClass("CVThreadRecord" + std::to_string(t), &TestRecord::decode);
                auto record = std::make_shared<TestRecord>();
                // The number identifies thread and round: thread 3 in round 49 gives 3049, and no
                // other pair gives the same. A result mixed up between threads would therefore be
                // noticed.
                record->count = t * 1000 + i;
                auto archive = KeyedArchiver::archive(Value(Array{Value(record), everyKind()}));
                // If archiving failed, its error is carried into a Result of the same type, so one
                // check below covers both steps. That check tests back first, because reading the
                // array of a failed result is not allowed.
                auto back = archive ? KeyedUnarchiver::unarchive(*archive, {"NSArray", "CVTestRecord", "NSSet",
                                                                            "NSIndexSet", "NSURL", "NSNull"})
                                    : Result<Value>(corvane::fail(archive.error()));
                if (!back || (*back->array())[0].objectAs<TestRecord>()->count != t * 1000 + i) ++failures;
                if (!ClassRegistry::isRegistered("CVThreadRecord" + std::to_string(t))) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
}

// ---- Damaged and hostile archives

/// An archive written from a raw "$objects" list, root at 1.
Bytes rawArchive(Array objects, Value root = plist::makeUid(1)) {
    Dictionary top{{"root", std::move(root)}};
    Dictionary archive{{"$archiver", "NSKeyedArchiver"},
                       {"$version", 100000},
                       {"$top", std::move(top)},
                       {"$objects", std::move(objects)}};
    plist::WriteOptions options;
    options.uids = true;
    return *plist::writeBinary(Value(std::move(archive)), options);
}

// Gives a class whose only superclass is NSObject. The unarchiver finds it by UID, so it must be
// placed at the index that the objects' "$class" names.
Value classDict(std::string_view name) {
    return Value(Dictionary{{"$classname", Value(name)}, {"$classes", Array{Value(name), "NSObject"}}});
}

// Only the shape is an array's; the class at classUid decides how the object is read. The
// unknown-class case uses this to give the same fields to a class that has no factory.
Value arrayObject(std::uint64_t classUid, Array refs) {
    return Value(Dictionary{{"$class", plist::makeUid(classUid)}, {"NS.objects", std::move(refs)}});
}

TEST(KeyedArchive, DamagedArchivesGiveAnError) {
    registerTestClasses();
    using plist::makeUid;
    // Arrays sit at 1 to 40, an empty array at 41 and the class at 42. Array i names i + 1 twice,
    // so the number of paths doubles at each level: 2, 4, 8, up to 2^40, about 1.1 million
    // million. The list is tiny, but expanding every path would not end in reasonable time.
    Array twice{"$null"};  // 40 arrays, each holding the next one twice
    for (std::uint64_t i = 1; i <= 40; ++i) twice.push_back(arrayObject(42, {makeUid(i + 1), makeUid(i + 1)}));
    twice.push_back(arrayObject(42, {}));
    twice.push_back(classDict("NSArray"));
    // Here each array holds one reference to the next, and the class sits at 2001. The size grows
    // only linearly, so this case is about depth and not about the number of visits.
    Array deep{"$null"};
    for (std::uint64_t i = 1; i <= 2000; ++i) deep.push_back(arrayObject(2001, {makeUid(i + 1)}));
    deep.push_back(classDict("NSArray"));

    // Each case varies one thing in an otherwise plausible archive. In the damaged index set three
    // ranges are promised, but the single byte 0x81 has its top bit set, which says that more
    // bytes follow. The huge set claims INT64_MAX indexes in one range. The megabyte referred to
    // 300,000 times would grow to about 293 GiB if each reference were charged or copied in full.
    // The two cycles go from 1 to 1 and from 1 to 2 to 1.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"no property list", {'n', 'o'}},
        {"a plain property list", *writePropertyList(Value(Dictionary{{"a", 1}}), PropertyListFormat::Binary)},
        {"another archiver", *writePropertyList(Value(Dictionary{{"$archiver", "Other"}, {"$objects", Array{"$null"}}}),
                                                PropertyListFormat::Binary)},
        {"no objects", rawArchive({})},
        {"root out of range", rawArchive({"$null"}, makeUid(9))},
        {"root no UID", rawArchive({"$null", "x"}, Value(1))},
        {"reference out of range", rawArchive({"$null", arrayObject(2, {makeUid(77)}), classDict("NSArray")})},
        {"element no UID", rawArchive({"$null", arrayObject(2, {Value(1)}), classDict("NSArray")})},
        {"reference cycle", rawArchive({"$null", arrayObject(2, {makeUid(1)}), classDict("NSArray")})},
        {"longer cycle",
         rawArchive({"$null", arrayObject(3, {makeUid(2)}), arrayObject(3, {makeUid(1)}), classDict("NSArray")})},
        {"class out of range", rawArchive({"$null", arrayObject(9, {})})},
        {"class of no name", rawArchive({"$null", arrayObject(2, {}), Value(Dictionary{})})},
        {"object of no class", rawArchive({"$null", Value(Dictionary{{"NS.objects", Array{}}})})},
        {"unknown class", rawArchive({"$null", arrayObject(2, {}), classDict("CVNoSuchClass")})},
        {"array without its objects",
         rawArchive({"$null", Value(Dictionary{{"$class", makeUid(2)}}), classDict("NSArray")})},
        {"dictionary of unequal lists",
         rawArchive({"$null",
                     Value(Dictionary{{"$class", makeUid(2)}, {"NS.keys", Array{makeUid(3)}}, {"NS.objects", Array{}}}),
                     classDict("NSDictionary"), "k"})},
        {"dictionary key that is no text",
         rawArchive({"$null",
                     Value(Dictionary{
                         {"$class", makeUid(2)}, {"NS.keys", Array{makeUid(3)}}, {"NS.objects", Array{makeUid(3)}}}),
                     classDict("NSDictionary"), 5})},
        {"date without time", rawArchive({"$null", Value(Dictionary{{"$class", makeUid(2)}}), classDict("NSDate")})},
        {"damaged index set",
         rawArchive({"$null",
                     Value(Dictionary{{"$class", makeUid(2)}, {"NSRangeCount", 3}, {"NSRangeData", Bytes{0x81}}}),
                     classDict("NSIndexSet")})},
        {"huge index set",
         rawArchive({"$null",
                     Value(Dictionary{
                         {"$class", makeUid(2)}, {"NSRangeCount", 1}, {"NSLocation", 0}, {"NSLength", INT64_MAX}}),
                     classDict("NSIndexSet")})},
        {"a plain date in $objects", rawArchive({"$null", Value(Date{0})})},
        {"40 arrays referring twice to the next", rawArchive(twice)},
        {"one megabyte of data referred to 300,000 times",
         rawArchive({"$null", arrayObject(2, Array(300000, makeUid(3))), classDict("NSArray"), Bytes(1u << 20, 'x')})},
        {"2000 nested arrays", rawArchive(deep)},
    };
    // The classes used by the cases are named here, so that a refusal comes from the damage and
    // not from the list. CVNoSuchClass is included for that reason: it is allowed, but no factory
    // is registered for it.
    const ClassNames allowed{"NSArray",  "NSDictionary", "NSDate",       "NSIndexSet",
                             "NSString", "NSNumber",     "CVNoSuchClass"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case bytes were all built before the loop, so the time measured covers only the two
        // decoding attempts.
        const auto started = std::chrono::steady_clock::now();
        expectCorrupt(KeyedUnarchiver::unarchive(c.bytes, allowed));
        EXPECT_FALSE(KeyedUnarchiver::unarchiveError(c.bytes));
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::seconds(30));  // a hang guard, generous for sanitizer builds
    }
}

TEST(KeyedArchive, DeepNestingAndTruncationAreRefused) {
    registerTestClasses();
    using plist::makeUid;
    // The nesting exists only through UIDs; the "$objects" list itself stays flat, so building and
    // writing it needs no deep recursion. A decoder that recursed once per level without a limit
    // could exhaust its stack here.
    constexpr std::uint64_t kDepth = 200000;
    Array deep{"$null"};
    deep.reserve(kDepth + 2);
    for (std::uint64_t i = 1; i <= kDepth; ++i) deep.push_back(arrayObject(kDepth + 1, {makeUid(i + 1)}));
    deep.push_back(classDict("NSArray"));
    expectCorrupt(KeyedUnarchiver::unarchive(rawArchive(deep), {"NSArray"}));

    const Bytes whole = *KeyedArchiver::archive(Value(Dictionary{{"list", Array{1, "two", Date{3}}}, {"k", "v"}}));
    // The complete archive must decode first, or the failures in the loop below would prove
    // nothing about the cutting.
    ASSERT_TRUE(KeyedUnarchiver::unarchive(whole, {"NSDictionary"}));
    // Tries every proper prefix, from no bytes to all but the last. A binary property list ends
    // with a trailer that locates its contents, so each cut disturbs it. Any error will do here,
    // not just code 4864. The work grows with the square of the size, so the sample is kept small.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(KeyedUnarchiver::unarchive(cut, {"NSDictionary"})) << length;
    }
}

TEST(KeyedArchive, LargeSetsInReverseOrderDecodeQuickly) {
    using plist::makeUid;
    constexpr std::uint64_t kCount = 50000;
    Array refs;
    // Entry 1 is a placeholder for the set, filled in once its references are complete; entry 2 is
    // the class. The texts therefore start at index 3.
    Array objects{"$null", Value(), classDict("NSSet")};
    for (std::uint64_t i = 0; i < kCount; ++i) {
        char text[16];
        // Zero padding makes text order agree with number order, so descending indexes are also
        // descending texts. The result, such as "s049999", takes seven characters and a
        // terminator.
        std::snprintf(text, sizeof text, "s%06llu", static_cast<unsigned long long>(i));
        objects.emplace_back(text);
        // Runs from the last text to the first: i = 0 gives 3 + 50000 - 1 = 50002, and i = 49999
        // gives 3. Reverse order is the costly case for a container that keeps sorted order by
        // inserting at the front, where each insertion moves all earlier elements.
        refs.push_back(makeUid(3 + kCount - 1 - i));  // descending
    }
    objects[1] = Value(Dictionary{{"$class", makeUid(2)}, {"NS.objects", std::move(refs)}});
    Bytes ranges;  // each range's location and length in 7-bit groups, low group first
    // Every byte but the last has its top bit set. For 100000 the groups are 32, 13 and 6, which
    // gives the bytes A0 8D 06; a number below 128, such as the length 1, takes a single byte.
    auto varint = [&](std::uint64_t n) {
        for (; n >= 0x80; n >>= 7) ranges.push_back(static_cast<std::uint8_t>(0x80 | (n & 0x7F)));
        ranges.push_back(static_cast<std::uint8_t>(n));
    };
    // Locations run 100000, 99998, down to 2, each with length 1. The gap of one index keeps
    // neighbours from merging, so there are as many ranges as indexes, and the count must come out
    // as kCount. Stopping at i > 0 keeps the unsigned counter from wrapping.
    for (std::uint64_t i = kCount; i > 0; --i) {
        varint(2 * i);  // descending
        varint(1);
    }
    const Array indexObjects{
        "$null",
        Value(Dictionary{{"$class", makeUid(2)}, {"NSRangeCount", kCount}, {"NSRangeData", std::move(ranges)}}),
        classDict("NSIndexSet")};
    const auto started = std::chrono::steady_clock::now();
    auto set = KeyedUnarchiver::unarchive(rawArchive(std::move(objects)), {"NSSet"});
    ASSERT_TRUE(set) << set.error().description();
    EXPECT_EQ(set->set()->count(), kCount);
    auto indexes = KeyedUnarchiver::unarchive(rawArchive(indexObjects), {"NSIndexSet"});
    ASSERT_TRUE(indexes) << indexes.error().description();
    EXPECT_EQ(indexes->indexSet()->count(), kCount);
    // The largest index is in the first range written, so this checks that the start of the
    // descending data was not lost.
    EXPECT_TRUE(indexes->indexSet()->contains(2 * kCount));
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(30));  // a hang guard, generous for sanitizer builds
}

// ---- Python's plistlib as a peer, with its UIDs

TEST(KeyedArchive, WeUnarchiveWhatPythonBuilds) {
    CORVANE_REQUIRE_PYTHON();
    const char* script = R"(
import plistlib, sys
U = plistlib.UID
objs = ['$null',
    {'$class': U(2), 'NS.keys': [U(3), U(4), U(5)], 'NS.objects': [U(6), U(7), U(9)]},
    {'$classname': 'NSMutableDictionary', '$classes': ['NSMutableDictionary', 'NSDictionary', 'NSObject']},
    'name', 'when', 'list',
    'caf\u00e9 \U0001F600',
    {'$class': U(8), 'NS.time': -3187296000.0},
    {'$classname': 'NSDate', '$classes': ['NSDate', 'NSObject']},
    {'$class': U(10), 'NS.objects': [U(11), U(12), U(6), U(13), U(15)]},
    {'$classname': 'NSMutableArray', '$classes': ['NSMutableArray', 'NSArray', 'NSObject']},
    -2**63, 2**64 - 1,
    {'$class': U(14)},
    {'$classname': 'NSNull', '$classes': ['NSNull', 'NSObject']},
    {'$class': U(16), 'NS.base': U(0), 'NS.relative': U(17)},
    {'$classname': 'NSURL', '$classes': ['NSURL', 'NSObject']},
    'https://example.com/',
]
archive = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': U(1)}, '$objects': objs}
open(sys.argv[2], 'wb').write(plistlib.dumps(archive, fmt=plistlib.FMT_BINARY))
)";
    auto run = testing::runPython(script);
    ASSERT_EQ(run.status, 0) << run.messages;
    // The archive calls its root NSMutableDictionary, while the list names NSDictionary. It is
    // accepted because "$classes" includes that superclass, and it decodes to an ordinary
    // Dictionary.
    auto value = KeyedUnarchiver::unarchive(run.output, {"NSDictionary", "NSNull", "NSURL"});
    ASSERT_TRUE(value) << value.error().description();
    const std::string text = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    EXPECT_EQ(*value,
              Value(Dictionary{{"name", text},
                               {"when", Date{kStartOf1900}},
                               {"list", Array{INT64_MIN, UINT64_MAX, text, Value(), Url{"https://example.com/"}}}}));
    expectCorrupt(KeyedUnarchiver::unarchive(run.output, {"NSDictionary", "NSNull"}));  // the URL is not allowed
}

TEST(KeyedArchive, PythonFollowsTheReferencesWeWrite) {
    CORVANE_REQUIRE_PYTHON();
    // Python resolves our UIDs (binary) or CF$UID dictionaries (XML) and answers with plain values.
    const char* script = R"(
import datetime, plistlib, sys
a = plistlib.loads(open(sys.argv[1], 'rb').read())
assert a['$archiver'] == 'NSKeyedArchiver' and a['$version'] == 100000, a
objs = a['$objects']
assert objs[0] == '$null'
def uid(u):
    if isinstance(u, plistlib.UID):
        return u.data
    assert isinstance(u, dict) and list(u) == ['CF$UID'], u
    return u['CF$UID']
def resolve(u):
    o = objs[uid(u)]
    if not isinstance(o, dict):
        return o
    cls = objs[uid(o['$class'])]
    name = cls['$classname']
    assert name == cls['$classes'][0] and cls['$classes'][-1] == 'NSObject', cls
    if name == 'NSArray':
        return [resolve(x) for x in o['NS.objects']]
    if name == 'NSDictionary':
        return {resolve(k): resolve(v) for k, v in zip(o['NS.keys'], o['NS.objects'])}
    if name == 'NSDate':
        return datetime.datetime(2001, 1, 1) + datetime.timedelta(seconds=o['NS.time'])
    if name == 'NSNull':
        return 'null'
    if name == 'NSURL':
        assert uid(o['NS.base']) == 0
        return 'url ' + resolve(o['NS.relative'])
    raise Exception(name)
root = resolve(a['$top']['root'])
open(sys.argv[2], 'wb').write(plistlib.dumps(root, fmt=plistlib.FMT_BINARY))
)";
    const std::string text = "\xF0\x9F\x98\x80 smile";
    // The same text stands under "text" and "again", so Python must follow two references to reach
    // it and get equal results from both.
    const Value value(Dictionary{{"text", text},
                                 {"numbers", Array{INT64_MIN, UINT64_MAX, 0.5, true}},
                                 {"when", Date{kStartOf1900}},
                                 {"nothing", Value()},
                                 {"link", Url{"http://localhost/"}},
                                 {"again", text}});
    // Differs from the input only where the script replaces a kind: the null becomes "null" and
    // the link gains its prefix. Integers, the real, the boolean and the date must pass unchanged.
    const Value expected(Dictionary{{"text", text},
                                    {"numbers", Array{INT64_MIN, UINT64_MAX, 0.5, true}},
                                    {"when", Date{kStartOf1900}},
                                    {"nothing", "null"},
                                    {"link", "url http://localhost/"},
                                    {"again", text}});
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
        SCOPED_TRACE(format == PropertyListFormat::Xml ? "xml" : "binary");
        auto run = testing::runPython(script, *KeyedArchiver::archive(value, {.format = format}));
        ASSERT_EQ(run.status, 0) << run.messages;
        // Python's answer is a plain property list and not a keyed archive, so it is read with the
        // codec directly.
        auto read = readPropertyList(run.output);
        ASSERT_TRUE(read) << read.error().description();
        EXPECT_EQ(*read, expected);
    }
}

TEST(KeyedArchive, WeReadAnErrorThatPythonArchives) {
    CORVANE_REQUIRE_PYTHON();
    // NSCode is stored in place as a number, while the domain and user info are references. The
    // user info at 4 is an ordinary dictionary whose class is at 5, with its key and text at 6 and
    // 7.
    const char* script = R"(
import plistlib, sys
U = plistlib.UID
objs = ['$null',
    {'$class': U(2), 'NSCode': 2, 'NSDomain': U(3), 'NSUserInfo': U(4)},
    {'$classname': 'NSError', '$classes': ['NSError', 'NSObject']},
    'NSPOSIXErrorDomain',
    {'$class': U(5), 'NS.keys': [U(6)], 'NS.objects': [U(7)]},
    {'$classname': 'NSDictionary', '$classes': ['NSDictionary', 'NSObject']},
    'NSLocalizedDescription', 'No such file or directory',
]
archive = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': U(1)}, '$objects': objs}
open(sys.argv[2], 'wb').write(plistlib.dumps(archive, fmt=plistlib.FMT_BINARY))
)";
    auto run = testing::runPython(script);
    ASSERT_EQ(run.status, 0) << run.messages;
    auto error = KeyedUnarchiver::unarchiveError(run.output);
    ASSERT_TRUE(error) << error.error().description();
    // Equality covers the user info too, so the description must arrive under the same key that
    // withDescription uses.
    EXPECT_EQ(*error, Error::withDescription(std::string(kPosixErrorDomain), 2, "No such file or directory"));
}

}  // namespace
}  // namespace corvane
