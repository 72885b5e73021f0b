/*
 * Checks that dictionaries and arrays survive the trip to XML property list text and back, while
 * contents without such a form give empty text.
 */
#include <CorvaneFoundation/Categories/ArrayAdditions.h>
#include <CorvaneFoundation/Categories/DictionaryAdditions.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(XmlDescription, RoundTripsPropertyListsAndIsEmptyForOtherValues) {
    const Dictionary dict = {{"name", "web"}, {"ports", Array{80, 443}}};
    const std::string xml = xmlDescription(dict);
    EXPECT_NE(xml.find("<key>name</key>"), std::string::npos);
    EXPECT_EQ(dictionaryWithXMLDescription(xml), Value(dict));
    // The reader returns whatever root the text holds, an array as well as a dictionary.
    EXPECT_EQ(dictionaryWithXMLDescription(xmlDescription(Array{1, "a"})), Value(Array{1, "a"}));

    EXPECT_EQ(xmlDescription(Dictionary{{"null", Value()}}), "");
    EXPECT_EQ(xmlDescription(Array{ValueSet{1}}), "");

    auto broken = dictionaryWithXMLDescription("<plist><dict><key>a</key>");
    ASSERT_FALSE(broken);
    EXPECT_FALSE(broken.error().localizedDescription().empty());
}

}  // namespace
}  // namespace corvane
