/*
 * Builds a reply dictionary from an optional error: its code and description as plain values, and
 * the whole error as an archive that can be decoded again.
 */
#include <CorvaneFoundation/Categories/DictionaryAdditions.h>

#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ResponseDictionary, CarriesTheArchivedErrorItsCodeAndDescription) {
    const Error error = Error::withDescription("CVTestDomain", 42, "The site could not be saved.");
    const Dictionary reply = responseDictionaryWithError(error);
    EXPECT_EQ(reply.at("errorCode"), Value(42));
    EXPECT_EQ(reply.at("errorDescription"), Value("The site could not be saved."));
    // The data pointer is dereferenced next, so a wrong kind must end the test here.
    ASSERT_TRUE(reply.at("error").isData());
    auto decoded = KeyedUnarchiver::unarchiveError(*reply.at("error").data());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->domain(), "CVTestDomain");
    EXPECT_EQ(decoded->code(), 42);
}

TEST(ResponseDictionary, IsEmptyWithoutAnError) {
    // No error gives no keys at all, rather than a zero code.
    EXPECT_EQ(responseDictionaryWithError(std::nullopt), Dictionary{});
}

}  // namespace
}  // namespace corvane
