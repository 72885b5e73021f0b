/*
 * Describes small record classes through their property lists and checks what follows from those
 * lists: attribute parsing, equality, hashing, copying, description and secure archiving. A class
 * names its fields in declareProperties, and describedClass yields the resulting description.
 * Fields travel through KeyedArchiver and KeyedUnarchiver under their instance variable names, and
 * decoding accepts just the classes the fields declare. The forged records near the end claim
 * another class's name to show that mismatching content is refused.
 */
#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/PropertyList.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Has two properties backed by fields and one, summary, that is declared by attributes alone.
// Summary therefore appears in property listings but takes no part in equality, description or
// archives.
class CVTestPerson : public CVObjectOf<CVTestPerson> {
public:
    static constexpr const char* kClassName = "CVTestPerson";
    static void declareProperties(CVObjectClassBuilder<CVTestPerson>& b) {
        b.property("name", &CVTestPerson::name)
            .property("count", &CVTestPerson::count)
            .declaredProperty("summary", "T@\"NSString\",R,N");
    }
    std::optional<std::string> name;
    std::int64_t count = 0;
};

// Adds no properties of its own, so whatever it lists comes from CVTestPerson, its second template
// argument.
class CVTestEmployee : public CVObjectOf<CVTestEmployee, CVTestPerson> {
public:
    static constexpr const char* kClassName = "CVTestEmployee";
    static void declareProperties(CVObjectClassBuilder<CVTestEmployee>&) {}
};

/// A record holding sub-records, a weak reference and a bare object reference.
class CVTestTeam : public CVObjectOf<CVTestTeam> {
public:
    static constexpr const char* kClassName = "CVTestTeam";
    static void declareProperties(CVObjectClassBuilder<CVTestTeam>& b) {
        // The explicit instance variable name makes the archive key "members" instead of the
        // underscored default seen in "_name". CVTestForgedTeam writes under that same key, so the
        // two must change together.
        b.property("members", &CVTestTeam::members, {.instanceVariable = "members"})
            .property("leader", &CVTestTeam::leader)
            .property("anything", &CVTestTeam::anything)
            .property("port", &CVTestTeam::port);
    }
    std::map<std::string, std::shared_ptr<CVTestPerson>> members;
    std::weak_ptr<CVTestPerson> leader;
    Value anything;
    std::uint16_t port = 0;
};

std::shared_ptr<CVTestPerson> person(std::optional<std::string> name, std::int64_t count) {
    auto p = std::make_shared<CVTestPerson>();
    p->name = std::move(name);
    p->count = count;
    return p;
}

// Archives with secure coding required and decodes with the given classes allowed at the root. An
// archiving error is passed on unchanged, so a failed result can come from either half.
Result<Value> roundTrip(const Value& root, const ClassNames& allowed) {
    auto archive = KeyedArchiver::archive(root, {.requiresSecureCoding = true});
    if (!archive) return tl::unexpected(archive.error());
    return KeyedUnarchiver::unarchive(*archive, allowed);
}

TEST(CVProperty, ParsesAttributeLists) {
    const CVProperty title("title", "T@\"NSString\",C,N,V_title");
    EXPECT_EQ(title.type(), CVProperty::Object);
    EXPECT_EQ(title.objectClass(), "NSString");
    EXPECT_EQ(title.association(), CVProperty::Copy);
    EXPECT_TRUE(title.isNonAtomic());
    EXPECT_FALSE(title.isReadOnly());
    EXPECT_EQ(title.instanceVariableName(), "_title");

    const CVProperty count("count", "Tq,R,V_count");
    EXPECT_EQ(count.type(), CVProperty::LongLong);
    EXPECT_TRUE(count.isReadOnly());

    // The empty item between the two commas is skipped. Strong and weak are recorded separately,
    // so this property reports a Strong association and is a weak reference as well.
    const CVProperty bare("thing", "T@,&,,W,Gfetch,Sstore:");
    EXPECT_EQ(bare.type(), CVProperty::Object);
    EXPECT_FALSE(bare.objectClass());
    EXPECT_EQ(bare.association(), CVProperty::Strong);
    EXPECT_TRUE(bare.isWeakReference());
    EXPECT_EQ(bare.customGetterSelector(), "fetch");
    EXPECT_EQ(bare.customSetterSelector(), "store:");
    EXPECT_TRUE(bare.instanceVariableName().empty());

    // A class name that cannot be resolved yields no class rather than the raw text.
    EXPECT_EQ(CVProperty("x", "T@\"NoSuchClass\"").objectClass(), std::nullopt);
    EXPECT_EQ(CVProperty("x", "T{CGPoint=dd}").type(), CVProperty::Structure);
    EXPECT_EQ(CVProperty("x", "T%").type(), CVProperty::Unknown);
    EXPECT_EQ(CVProperty("x", "T").type(), CVProperty::Unknown);
}

TEST(CVProperty, ListsClassAndAncestorPropertiesSortedByName) {
    // The result is unused; the call is there so that the class has been described before it is
    // looked up by name.
    CVTestEmployee::describedClass();
    std::vector<std::string> names;
    for (const auto& p : CVProperty::propertiesForClass("CVTestEmployee")) names.push_back(p.name());
    EXPECT_EQ(names, (std::vector<std::string>{"count", "name", "summary"}));
    EXPECT_TRUE(CVProperty::propertiesForClass("CVNoSuchClass").empty());

    CVProperty::declareProtocol("CVTestProtocol", {{"item10", "Tq"}, {"Item9", "Tq"}, {"alpha", "Tq"}});
    names.clear();
    for (const auto& p : CVProperty::propertiesForProtocol("CVTestProtocol")) names.push_back(p.name());
    // The order ignores case and compares digits as numbers. Plain byte order would put "Item9"
    // first, and ignoring case alone would put "item10" before "Item9".
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Item9", "item10"}));
}

TEST(CVObject, FieldBackedPropertiesDecideEqualityAndHash) {
    const auto& c = CVTestPerson::describedClass();
    // Name and count have fields; summary does not.
    ASSERT_EQ(c.instanceVariableBackedProperties().size(), 2u);
    EXPECT_TRUE(person("a", 1)->isEqual(*person("a", 1)));
    EXPECT_EQ(person("a", 1)->hash(), person("a", 1)->hash());
    EXPECT_FALSE(person("a", 1)->isEqual(*person("a", 2)));
    EXPECT_FALSE(person("a", 1)->isEqual(*person(std::nullopt, 1)));
    EXPECT_TRUE(person(std::nullopt, 3)->isEqual(*person(std::nullopt, 3)));
    // An absent name and a zero count both contribute nothing to the hash.
    EXPECT_EQ(person(std::nullopt, 0)->hash(), 0u);

    CVTestEmployee employee;
    employee.name = "a";
    employee.count = 1;
    // Equality is not symmetric across a class hierarchy: an employee is accepted where a person
    // is compared, but a person is not an employee. Equal field values do not change that.
    EXPECT_TRUE(person("a", 1)->isEqual(employee));
    EXPECT_FALSE(employee.isEqual(*person("a", 1)));
}

TEST(CVObject, CopySharesObjectsAndDescriptionListsFields) {
    auto team = std::make_shared<CVTestTeam>();
    team->members["x"] = person("x", 1);
    team->port = 80;
    auto copy = team->copy();
    EXPECT_NE(copy.get(), team.get());
    // The copy is shallow: both teams hold the same person pointer, so a change to that member
    // shows through either team.
    EXPECT_EQ(copy->members.at("x"), team->members.at("x"));
    EXPECT_TRUE(copy->isEqual(*team));

    const std::string d = person("ann", 4)->debugDescription();
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // address after 0x varies and is left out.
    EXPECT_EQ(d.rfind("<CVTestPerson: 0x", 0), 0u) << d;
    EXPECT_NE(d.find("name = ann;"), std::string::npos) << d;
    EXPECT_NE(d.find("count = 4;"), std::string::npos) << d;
    EXPECT_EQ(d.find("summary"), std::string::npos) << d;
}

TEST(CVObject, SecureCodingWritesFieldsUnderTheirInstanceVariableNames) {
    auto archive = KeyedArchiver::archive(Value(person("ann", 4)), {.requiresSecureCoding = true});
    ASSERT_TRUE(archive);
    auto plist = readPropertyList(*archive);
    ASSERT_TRUE(plist);
    // In the keyed archive format slot 0 of $objects holds the $null entry, so the root record
    // sits at index 1.
    const Value& fields = (*plist->find("$objects")->array())[1];
    // The keys are instance variable names, so renaming one changes the archive format even when
    // the property name stays.
    EXPECT_TRUE(fields.find("_name"));
    EXPECT_TRUE(fields.find("_count"));
    EXPECT_FALSE(fields.find("_summary"));

    auto decoded = KeyedUnarchiver::unarchive(*archive, {"CVTestPerson"});
    ASSERT_TRUE(decoded) << decoded.error().description();
    auto back = decoded->objectAs<CVTestPerson>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "ann");
    EXPECT_EQ(back->count, 4);
}

TEST(CVObject, WeakAndBareReferencesAreNotCoded) {
    const auto& c = CVTestTeam::describedClass();
    std::vector<std::string> codable;
    for (const auto& p : c.codableProperties()) codable.push_back(p.name());
    // Leader is left out because it is weak, and anything because a bare Value declares no class
    // that decoding could check against.
    EXPECT_EQ(codable, (std::vector<std::string>{"members", "port"}));
    // A container field permits both the container and its element class. That is why the decoding
    // below succeeds although its caller allows CVTestTeam alone.
    EXPECT_EQ(c.whitelistedClassesForKey("members"), (ClassNames{"CVTestPerson", "NSDictionary"}));
    EXPECT_EQ(c.whitelistedClassesForKey("port"), ClassNames{"NSValue"});
    EXPECT_TRUE(c.whitelistedClassesForKey("nothing").empty());

    auto leader = person("lead", 1);
    auto team = std::make_shared<CVTestTeam>();
    team->leader = leader;
    team->anything = "kept out";
    team->members["a"] = person("a", 2);
    team->port = 8080;
    auto decoded = roundTrip(Value(team), {"CVTestTeam"});
    ASSERT_TRUE(decoded) << decoded.error().description();
    auto back = decoded->objectAs<CVTestTeam>();
    ASSERT_TRUE(back);
    // The local leader is still alive here, so an expired pointer means the reference was not
    // coded, not that its target died.
    EXPECT_TRUE(back->leader.expired());
    EXPECT_TRUE(back->anything.isNull());
    EXPECT_EQ(back->port, 8080);
    ASSERT_TRUE(back->members.contains("a"));
    EXPECT_TRUE(back->members.at("a")->isEqual(*person("a", 2)));
}

/// Another record archived as CVTestPerson's sub-record must be refused.
class CVTestIntruder : public CVObjectOf<CVTestIntruder> {
public:
    static constexpr const char* kClassName = "CVTestIntruder";
    static void declareProperties(CVObjectClassBuilder<CVTestIntruder>& b) { b.property("n", &CVTestIntruder::n); }
    std::int64_t n = 0;
};

/// Archives like a team but with a foreign object among its members.
class CVTestForgedTeam : public CodedObject {
public:
    // The archive records this name, so decoding treats the content as a real CVTestTeam.
    std::string className() const override { return "CVTestTeam"; }
    void encode(KeyedArchiver& archiver) const override {
        archiver.encode("members", Dictionary{{"a", Value(std::make_shared<CVTestIntruder>())}});
    }
};

TEST(CVObject, DecodingRefusesClassesAndKindsNotDeclared) {
    CVTestTeam::describedClass();
    // Describing the intruder as well means its class is known, so the refusal rests on what the
    // members field permits.
    CVTestIntruder::describedClass();
    auto decoded = roundTrip(Value(std::make_shared<CVTestForgedTeam>()), {"CVTestTeam"});
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().code(), 4864);

    // Allowed as a class yet of the wrong kind for the field: still refused.
    class WrongKind final : public CodedObject {
    public:
        std::string className() const override { return "CVTestPerson"; }
        // The name field holds a text, but the archive supplies an array under its key.
        void encode(KeyedArchiver& archiver) const override { archiver.encode("_name", Array{Value(1)}); }
    };
    decoded = roundTrip(Value(std::make_shared<WrongKind>()), {"CVTestPerson"});
    EXPECT_FALSE(decoded);
}

}  // namespace
}  // namespace corvane
