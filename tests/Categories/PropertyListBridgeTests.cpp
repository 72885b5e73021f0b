/*
 * Checks the conversion of dictionaries and arrays holding arbitrary objects into plain property
 * lists, and the way back. Going out, a value with no property list form is replaced by an archive
 * stored as data, and its container records the place: a dictionary under kArchivedKeysKey, an
 * array in an extra last element. Coming back, only recorded places are decoded, and only objects
 * of listed classes survive. Decoding finds classes by name, so the suite registers its record
 * classes before the first test.
 */
#include <CorvaneFoundation/Categories/PropertyListBridge.h>

#include <CorvaneFoundation/Platform/Console.h>

#include "support/UnarchivableObject.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

/// Stands for a record class of the web configuration: one text field, equal by
/// content.
class SiteRecord final : public CodedObject {
public:
    SiteRecord(std::string className, std::string name) : className_(std::move(className)), name_(std::move(name)) {}

    std::string className() const override { return className_; }
    void encode(KeyedArchiver& archiver) const override { archiver.encode("name", name_); }
    // The pointer form of dynamic_cast gives null for another type, so unlike objects compare as
    // unequal instead of throwing. The class name counts as well: equal names under different
    // classes are different records.
    bool isEqual(const CodedObject& other) const override {
        const auto* record = dynamic_cast<const SiteRecord*>(&other);
        return record && record->className_ == className_ && record->name_ == name_;
    }
    std::string description() const override { return "<" + className_ + " " + name_ + ">"; }

    static void registerAs(const std::string& className) {
        // The lambda captures the name by copy, because it runs during later decoding, when the
        // argument of this call may be gone.
        ClassRegistry::registerClass(className,
                                     [className](KeyedUnarchiver& coder) -> std::shared_ptr<const CodedObject> {
                                         auto name = coder.decodeString("name");
                                         // An archive without the name field yields no object
                                         // rather than a record with an empty name.
                                         if (!name) return nullptr;
                                         return std::make_shared<SiteRecord>(className, *name);
                                     });
    }

private:
    // Held per object, so that one C++ type can be archived under several class names, listed or
    // not.
    std::string className_;
    std::string name_;
};

/// A site record (a listed class) and a record of a class that the list does
/// not name.
class PropertyListBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SiteRecord::registerAs("CVWebVirtualHost");
        SiteRecord::registerAs("CVUnlistedRecord");
    }
    const Value site = Value(std::make_shared<SiteRecord>("CVWebVirtualHost", "www.example.com"));
    const Value unlisted = Value(std::make_shared<SiteRecord>("CVUnlistedRecord", "x"));
};

TEST_F(PropertyListBridge, PlainPropertyListsPassUnchanged) {
    // Every value here, nested ones included, already has a property list form. The equality also
    // shows that no list of archived keys is added when nothing was archived.
    const Dictionary plain = {
        {"a", "text"}, {"n", 1.5}, {"d", Bytes{1}}, {"t", Date{5}}, {"list", Array{1, Dictionary{{"k", true}}}}};
    EXPECT_EQ(propertyListDictionary(plain), plain);
    EXPECT_EQ(dictionaryWithPropertyListDictionary(plain), plain);
    EXPECT_EQ(propertyListArray(Array{1, "a"}), (Array{1, "a"}));
}

TEST_F(PropertyListBridge, ObjectsCrossInArchivesAndComeBackOnlyWhenListed) {
    // Four values need an archive, while "name" and "raw" pass as they are. "raw" is data from the
    // start, so being data alone does not mark a value as archived.
    const Dictionary dict = {{"site", site},         {"null", Value()}, {"set", ValueSet{1}},
                             {"unlisted", unlisted}, {"name", "plain"}, {"raw", Bytes{1, 2}}};
    const Dictionary bridged = propertyListDictionary(dict);
    ASSERT_TRUE(Value(bridged).isPropertyList());
    for (const char* key : {"site", "null", "set", "unlisted"}) EXPECT_TRUE(bridged.at(key).isData()) << key;
    ASSERT_TRUE(bridged.contains(std::string(kArchivedKeysKey)));

    // The set and the unlisted class are archived, but are not of the list's
    // classes: they disappear.
    const Dictionary restored = dictionaryWithPropertyListDictionary(bridged);
    // The null returns as a null value under its key, which differs from the key being absent.
    EXPECT_EQ(restored, (Dictionary{{"site", site}, {"null", Value()}, {"name", "plain"}, {"raw", Bytes{1, 2}}}));
}

TEST_F(PropertyListBridge, ArraysListPositionsInTheBridgeArrayItself) {
    const Array bridged = propertyListArray({site, 7, site});
    // Three elements become four: the record of archived positions is appended after them.
    ASSERT_EQ(bridged.size(), 4u);
    EXPECT_TRUE(bridged[0].isData());
    EXPECT_EQ(bridged[1], Value(7));
    EXPECT_TRUE(bridged[2].isData());
    const Array& marker = *bridged[3].array();
    ASSERT_EQ(marker.size(), 2u);
    EXPECT_EQ(marker[0], Value(kArchivedIndexesMarker));
    // The positions are themselves an archived index set. Elements 0 and 2 were archived and the 7
    // between them was not.
    EXPECT_EQ(KeyedUnarchiver::unarchive(*marker[1].data(), {"NSIndexSet"}), Value(IndexSet{0, 2}));

    // Reading takes the appended element off again, so the array has its first length.
    EXPECT_EQ(arrayWithPropertyListArray(bridged), (Array{site, 7, site}));

    // A listed element that does not decode leaves no empty place behind.
    EXPECT_EQ(arrayWithPropertyListArray(propertyListArray({unlisted, 1, site})), (Array{1, site}));
}

TEST_F(PropertyListBridge, WhatCannotBeArchivedIsLeftOutAndLogged) {
    // Must exist before the conversions below, so that it is there when their messages are logged.
    ConsoleCapture capture;
    // Carries a listed class name, so its loss comes from the failed archiving and not from the
    // class list.
    const Value broken = Value(std::make_shared<testing::UnarchivableObject>("CVWebVirtualHost"));
    const Array bridged = propertyListArray({"a", broken, Dictionary{{"site", site}}});
    // The broken element leaves no gap, and no positions are appended: the site was archived
    // inside the inner dictionary, which keeps its own record.
    ASSERT_EQ(bridged.size(), 2u);
    EXPECT_EQ(bridged[0], Value("a"));
    EXPECT_TRUE(bridged[1].dictionary()->contains(std::string(kArchivedKeysKey)));
    EXPECT_TRUE(capture.contains("Cannot make object <CVWebVirtualHost> property list compatible!"));

    // With its only object dropped, the dictionary has nothing archived and gets no key list
    // either.
    EXPECT_EQ(propertyListDictionary({{"bad", broken}, {"n", 1}}), (Dictionary{{"n", 1}}));
    EXPECT_TRUE(capture.contains("Cannot make object <CVWebVirtualHost> for key bad property list compatible!"));
}

TEST_F(PropertyListBridge, EachLevelCarriesItsOwnList) {
    const Array bridged = propertyListArray({"a", Dictionary{{"site", site}}});
    ASSERT_EQ(bridged.size(), 2u);
    const Dictionary& inner = *bridged[1].dictionary();
    EXPECT_TRUE(inner.contains(std::string(kArchivedKeysKey)));
    EXPECT_EQ(arrayWithPropertyListArray(bridged), (Array{"a", Dictionary{{"site", site}}}));

    // The record sits three containers deep, so both directions have to descend through
    // dictionaries and arrays alike.
    const Dictionary deep = {{"outer", Array{Dictionary{{"x", site}}}}};
    EXPECT_EQ(dictionaryWithPropertyListDictionary(propertyListDictionary(deep)), deep);
}

TEST_F(PropertyListBridge, DataIsDecodedOnlyWhenItsKeyIsListed) {
    // A genuine archive used as ordinary data. Were the reader to decode whatever looks like an
    // archive, "copy" would come back as a record instead of bytes.
    const Bytes archive = *KeyedArchiver::archive(site);
    const Dictionary bridged = propertyListDictionary({{"site", site}, {"copy", archive}});
    EXPECT_EQ(dictionaryWithPropertyListDictionary(bridged), (Dictionary{{"site", site}, {"copy", archive}}));
}

TEST_F(PropertyListBridge, UnreadableListsAndArchivesRaise) {
    // Turns the outcome into a text to compare. The last return makes a call that raises nothing
    // show up as a mismatch, and the checks inside hold for each failure below.
    const auto reasonOf = [](auto read) -> std::string {
        try {
            read();
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), kGenericException);
            EXPECT_TRUE(e.userInfo().contains("NSUnderlyingError"));
            return e.reason();
        }
        return "nothing raised";
    };
    EXPECT_EQ(reasonOf([] {
                  dictionaryWithPropertyListDictionary({{std::string(kArchivedKeysKey), Bytes{1, 2, 3}}});
              }),
              "failed to create keys unarchiver due to error");
    EXPECT_EQ(reasonOf([&] {
                  // The key list stays intact here and only the archive it points to is spoiled,
                  // which gives a different message from an unreadable list.
                  Dictionary bridged = propertyListDictionary({{"site", site}});
                  bridged["site"] = Bytes{'j', 'u', 'n', 'k'};
                  dictionaryWithPropertyListDictionary(bridged);
              }),
              "failed to create unarchiver due to error");
    EXPECT_EQ(reasonOf([] {
                  // The marker stands alone without its index data; the next case has text in that
                  // place. Both count as an unreadable index list.
                  arrayWithPropertyListArray({1, Array{Value(kArchivedIndexesMarker)}});
              }),
              "failed to create index unarchiver due to error");
    EXPECT_EQ(reasonOf([] {
                  arrayWithPropertyListArray({1, Array{Value(kArchivedIndexesMarker), "text"}});
              }),
              "failed to create index unarchiver due to error");
}

TEST(SecureCodingClasses, NameTheRecordsAlertsAndNull) {
    // The whole list is compared, so adding or removing a class name means changing this test as
    // well.
    EXPECT_EQ(CVSecureCodingClasses(),
              (ClassNames{"CVAlert", "CVWebAlias", "CVWebApp", "CVWebConfig", "CVWebMainHost", "CVWebNetworkAccess",
                          "CVWebProxy", "CVWebVirtualHost", "CVWebRealm", "CVWebRedirect", "NSNull"}));
}

}  // namespace
}  // namespace corvane
