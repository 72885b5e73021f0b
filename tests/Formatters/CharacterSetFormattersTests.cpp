#include <CorvaneFoundation/Formatters/CVCharacterSetFormatter.h>
#include <CorvaneFoundation/Formatters/CVDomainNameFormatter.h>
#include <CorvaneFoundation/Formatters/CVEmailAddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVOrganizationNameFormatter.h>
#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include "Formatters/FormatterArchiving.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::archivedCopy;

TEST(CVCharacterSetFormatter, LengthCountsBytesOrUtf16Units) {
    CVCharacterSetFormatter f;
    f.setMaximumLength(3);
    EXPECT_FALSE(f.isPartialStringValid("äää").accepted);
    f.setLengthIsLimitedByBytes(false);
    EXPECT_TRUE(f.isPartialStringValid("äää").accepted);
    EXPECT_FALSE(f.isPartialStringValid("\xC3\x28").accepted);  // invalid UTF-8
    EXPECT_FALSE(f.getObjectValue("\xFF").accepted);
}

TEST(CVCharacterSetFormatter, ShortNamesNeedTwoCharacters) {
    setPreferredLanguages({"en"});
    CVShortNameFormatter f;
    EXPECT_TRUE(f.isPartialStringValid("a").accepted);
    const CVValueCheck one = f.getObjectValue("a");
    EXPECT_FALSE(one.accepted);
    EXPECT_EQ(one.errorDescription, "This string is too short. It must contain at least 2 characters.");
    EXPECT_EQ(f.getObjectValue("ab").value, Value("ab"));
    EXPECT_TRUE(f.getObjectValue("").accepted);
    EXPECT_FALSE(f.getObjectValue("a b").accepted);

    CVPhoneNumberFormatter phone;
    EXPECT_EQ(phone.getObjectValue("").errorDescription, "");
    phone.setAllowsEmptyString(false);
    EXPECT_EQ(phone.getObjectValue("").errorDescription,
              "This string is too short. It must contain at least 1 character.");
    EXPECT_TRUE(phone.getObjectValue("+49 (30) 555-١٢").accepted);
    EXPECT_FALSE(phone.getObjectValue("555!").accepted);
    setPreferredLanguages({});
}

TEST(CVCharacterSetFormatter, ArchivesAndCopiesEverySetting) {
    CVCharacterSetFormatter f(CVCharacterSet("abc"), 2, 9);
    f.setLengthIsLimitedByBytes(false);
    f.setAllowsEmptyString(false);
    f.setCharactersInCustomSet("xyz");
    auto back = archivedCopy(f);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->allowedCharactersString(), "abc");
    EXPECT_EQ(back->minimumLength(), 2u);
    EXPECT_EQ(back->maximumLength(), 9u);
    EXPECT_FALSE(back->lengthIsLimitedByBytes());
    EXPECT_FALSE(back->allowsEmptyString());
    EXPECT_EQ(back->charactersInCustomSet(), "xyz");

    CVEmailAddressFormatter email;
    email.setAllowsMultipleAddresses(true);
    auto emailBack = archivedCopy(email);
    ASSERT_TRUE(emailBack);
    EXPECT_TRUE(emailBack->allowsMultipleAddresses());
    EXPECT_EQ(emailBack->maximumLength(), 0u);
    email.setMaximumLength(500);  // a list keeps its own maximum; a single address always has 320
    EXPECT_EQ(archivedCopy(email)->maximumLength(), 500u);
    email.setAllowsMultipleAddresses(false);
    email.setMaximumLength(500);
    EXPECT_EQ(archivedCopy(email)->maximumLength(), 320u);
}

TEST(CVDomainNameFormatter, FullCheck) {
    struct Case {
        std::string text;
        bool multiple, port, wildcard, valid;
    };
    const std::string label63(63, 'a');
    std::string labels128 = "a";
    for (int i = 1; i < 128; ++i) labels128 += ".a";
    const Case cases[] = {
        {"example.com", false, false, false, true},
        {"*.example.com", false, false, false, false},
        {"*.example.com", false, false, true, true},
        {"a*.example.com", false, false, true, false},
        {"example.com:8080", false, false, false, false},
        {"example.com:8080", false, true, false, true},
        {"example.com:0", false, true, false, false},
        {"example.com:65536", false, true, false, false},
        {"a.com, b.com", false, false, false, false},
        {"a.com, b.com", true, false, false, true},
        {"a.com,", true, false, false, false},
        {" , ", true, false, false, false},
        {label63 + ".com", false, false, false, true},
        {label63 + "a.com", false, false, false, false},
        {labels128, false, false, false, false},
        {"-a.com", false, false, false, false},
        {"a..com", false, false, false, false},
        {"ä.com", false, false, false, false},
    };
    for (const auto& c : cases) {
        CVDomainNameFormatter f;
        f.setAllowsMultipleValues(c.multiple);
        f.setAllowsPortSuffix(c.port);
        f.setAllowsWildcardDomains(c.wildcard);
        EXPECT_EQ(f.getObjectValue(c.text).accepted, c.valid) << c.text;
    }
}

TEST(CVDomainNameFormatter, PartialCheckJudgesTheTextBeforeTheCursor) {
    CVDomainNameFormatter f;
    const auto typed = [&](std::string_view text) {
        return f.isPartialStringValid(CVTextEdit{.proposed = text, .proposedSelectionLocation = text.size()}).accepted;
    };
    EXPECT_TRUE(typed("exa"));
    EXPECT_FALSE(typed("."));
    EXPECT_FALSE(typed("a.-"));
    EXPECT_FALSE(typed("a:8"));
    f.setAllowsPortSuffix(true);
    EXPECT_TRUE(typed("a:"));
    EXPECT_TRUE(typed("a:8"));
    EXPECT_FALSE(typed("a:0"));
    EXPECT_FALSE(f.isPartialStringValid(CVTextEdit{.proposed = "a:b:", .proposedSelectionLocation = 2}).accepted);
    EXPECT_FALSE(typed("*"));
    f.setAllowsWildcardDomains(true);
    EXPECT_TRUE(typed("*.a"));
    EXPECT_FALSE(typed("a*"));

    auto back = archivedCopy(f);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->allowsPortSuffix());
    EXPECT_TRUE(back->allowsWildcardDomain());
}

TEST(CVEmailAddressFormatter, Addresses) {
    EXPECT_TRUE(CVEmailAddressFormatter::validEmailAddress("a@b.de"));
    EXPECT_FALSE(CVEmailAddressFormatter::validEmailAddress("a@.de"));
    EXPECT_FALSE(CVEmailAddressFormatter::validEmailAddress("a@b.d"));
    EXPECT_FALSE(CVEmailAddressFormatter::validEmailAddress("ab.de"));
    EXPECT_FALSE(CVEmailAddressFormatter::validPartialEmailAddress("@a"));
    EXPECT_FALSE(CVEmailAddressFormatter::validPartialEmailAddress("a@b@c"));
    EXPECT_FALSE(CVEmailAddressFormatter::validPartialEmailAddress(std::string(65, 'a') + "@"));

    CVEmailAddressFormatter f;
    f.setAllowsMultipleAddresses(true);
    const CVEditCheck cut = f.isPartialStringValid("a@b.de,word,c@d.de");
    EXPECT_FALSE(cut.accepted);
    EXPECT_EQ(cut.newEditingString, "a@b.de,word");
    EXPECT_TRUE(f.isPartialStringValid("a@b.de, c@").accepted);
    EXPECT_EQ(f.getObjectValue(" a@b.de , c@d.de ").value, Value("a@b.de, c@d.de"));
    EXPECT_FALSE(f.getObjectValue("a@b.de,c").accepted);
    EXPECT_FALSE(f.getObjectValue("a@b.c , c@d.de").accepted);  // the space does not lengthen ".c"
    EXPECT_TRUE(f.getObjectValue("").accepted);
}

TEST(CVOrganizationNameFormatter, RefusesBlankPathsAndNewlines) {
    CVOrganizationNameFormatter f;
    for (const char* bad : {"   ", "a/b", "a..b", "a\nb"}) EXPECT_FALSE(f.getObjectValue(bad).accepted) << bad;
    EXPECT_FALSE(f.getObjectValue(std::string(256, 'a')).accepted);
    EXPECT_EQ(f.getObjectValue("Acme Inc.").value, Value("Acme Inc."));
    EXPECT_EQ(f.stringForObjectValue(Value(3)), std::nullopt);
}

}  // namespace
}  // namespace corvane
