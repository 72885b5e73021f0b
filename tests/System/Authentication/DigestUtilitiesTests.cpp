/*
 * Checks the functions that build and read Digest challenges and client answers as plain text.
 * Answers made with a fixed client nonce can be compared whole, while generated challenges carry a
 * fresh nonce and are compared by their endings and lengths. Several cases concern quoting: a
 * quote inside a value is escaped, and a value with a line break is refused, since it would start
 * a new header line. The last test takes its challenge from the SASL library and captures the
 * console.
 */
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/System/Authentication/CVDigestUtilities.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Two qop values share one quoted string here, which the comma test below depends on too.
constexpr std::string_view kRfc2617Challenge =
    R"(Digest realm="testrealm@host.com", qop="auth,auth-int", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", )"
    R"(opaque="5ccc069c403ebaf9f0171e9517f40e41")";

TEST(DigestUtilities, ReproducesTheWorkedExampleOfRfc2617) {
    auto answer = CVDigestUtilitiesResponseWithClientNonce({.serverChallenge = kRfc2617Challenge,
                                                            .uri = "/dir/index.html",
                                                            .method = "GET",
                                                            .userName = "Mufasa",
                                                            .password = "Circle Of Life"},
                                                           "0a4f113b");
    ASSERT_TRUE(answer);
    // Comparing the whole text pins the order and quoting of the fields as well as the hash. The
    // client picks "auth" from the two values offered.
    EXPECT_EQ(*answer,
              R"(Digest username="Mufasa",realm="testrealm@host.com",nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093",)"
              R"(nc="00000001",cnonce="0a4f113b",qop="auth",uri="/dir/index.html",)"
              R"(response="6629fae49393a05397450978507c4ef1",opaque="5ccc069c403ebaf9f0171e9517f40e41")");
}

TEST(DigestUtilities, ThePropertyReaderSplitsAtEveryComma) {
    auto read = CVDigestUtilitiesPropertiesFromDigestChallenge(kRfc2617Challenge);
    // The comma inside the quotes ends the property, so "auth" is kept and the remainder, which
    // has no equals sign, is dropped. readDigestParameters, by contrast, keeps such a value whole.
    EXPECT_EQ(read["qop"], "auth");
    EXPECT_FALSE(read.contains("auth-int"));
    EXPECT_EQ(read["realm"], "testrealm@host.com");
    // A later "a" replaces the earlier one and "lonely" has no value, so two properties remain.
    auto odd = CVDigestUtilitiesPropertiesFromDigestChallenge("Digest a==b, lonely, a=c, d=\"e\"");
    EXPECT_EQ(odd["a"], "c");
    EXPECT_EQ(odd["d"], "e");
    EXPECT_EQ(odd.size(), 2u);
    // The split is at the first equals sign; the second one stays in the value.
    EXPECT_EQ(CVDigestUtilitiesPropertiesFromDigestChallenge("a==b")["a"], "=b");
    // The prefix is matched with its case, so the lower-case form is left in place.
    EXPECT_EQ(CVDigestUtilitiesRemovePrefix("digest a=b"), "digest a=b");
    EXPECT_EQ(CVDigestUtilitiesRemovePrefix("Digest a=b"), "a=b");
    EXPECT_EQ(CVDigestUtilitiesGetNonceFromDigestChallenge(kRfc2617Challenge), "dcd98b7102dd2f0e8b11d0f600bfb0c093");
    // A challenge names no user, so the reader returns no value.
    EXPECT_FALSE(CVDigestUtilitiesGetUserNameFromDigestChallenge(kRfc2617Challenge));
}

TEST(DigestUtilities, ChallengesCarryAFreshNonceAndAQuotedRealm) {
    auto rfc2069 = CVDigestUtilitiesGetServerChallengeFromRFC2069("a \"quoted\" realm");
    auto rfc2617 = CVDigestUtilitiesGetServerChallengeFromRFC2617("r");
    ASSERT_TRUE(rfc2069 && rfc2617);
    // The leading quote closes the nonce, which shows that the realm follows it directly, with its
    // own quotes escaped.
    EXPECT_TRUE(rfc2069->ends_with(R"(",realm="a \"quoted\" realm")")) << *rfc2069;
    EXPECT_TRUE(rfc2617->ends_with(R"(",realm="r",qop="auth",algorithm=md5-sess)")) << *rfc2617;
    EXPECT_EQ(CVDigestUtilitiesGetNonceFromDigestChallenge(*rfc2617)->size(), 48u);
    // Two challenges for the same realm must differ in their nonce, or an answer to one would also
    // fit the other.
    EXPECT_NE(CVDigestUtilitiesGetNonceFromDigestChallenge(*rfc2617),
              CVDigestUtilitiesGetNonceFromDigestChallenge(*CVDigestUtilitiesGetServerChallengeFromRFC2617("r")));
    EXPECT_FALSE(CVDigestUtilitiesGetServerChallengeFromRFC2069("realm\r\nSet-Cookie: x=y"));
}

TEST(DigestUtilities, ClientAnswersFollowTheChallengesForm) {
    // The base has no qop, URI or method, so the checks below show the defaults.
    const CVDigestClientRequest base{
        .serverChallenge = R"(Digest nonce="n",realm="r",opaque="o")", .userName = "ann", .password = "pw"};
    auto plain = CVDigestUtilitiesValidateServerChallengeWithRFC2617(base);
    ASSERT_TRUE(plain);
    // Without qop in the challenge, the answer carries neither a count nor a client nonce. The URI
    // falls back to "/", and the opaque value is returned as it came.
    EXPECT_EQ(plain->find("nc="), std::string::npos);
    EXPECT_EQ(plain->find("cnonce="), std::string::npos);
    EXPECT_NE(plain->find(R"(,uri="/",)"), std::string::npos);
    EXPECT_TRUE(plain->ends_with(R"(,opaque="o")"));

    auto rfc2069 = base;
    // With this flag the plain challenge is still answered, but one that offers qop or names
    // MD5-sess is refused, and the client does not switch forms by itself.
    rfc2069.rfc2069 = true;
    EXPECT_TRUE(CVDigestUtilitiesValidateServerChallengeWithRFC2617(rfc2069));
    for (const char* refused : {R"(Digest nonce="n",realm="r",qop="auth")", R"(Digest nonce="n",algorithm=MD5-sess)"}) {
        rfc2069.serverChallenge = refused;
        EXPECT_FALSE(CVDigestUtilitiesValidateServerChallengeWithRFC2617(rfc2069)) << refused;
    }

    auto quoted = base;
    // The name tries to close its quotes and add a response field. Escaped, it remains a single
    // value.
    quoted.userName = R"(ann", response="forged)";
    auto escaped = CVDigestUtilitiesValidateServerChallengeWithRFC2617(quoted);
    ASSERT_TRUE(escaped);
    EXPECT_NE(escaped->find(R"(username="ann\", response=\"forged")"), std::string::npos) << *escaped;
    // A lone line feed is refused just like a full CR LF pair.
    for (const char* broken : {"ann\r\nX-Injected: 1", "ann\n"}) {
        quoted.userName = broken;
        EXPECT_FALSE(CVDigestUtilitiesValidateServerChallengeWithRFC2617(quoted));
    }
    // Restores the valid name first, so that the refusal below is due to the URI.
    quoted = base;
    quoted.uri = "/a\r\nX-Injected: 1";
    EXPECT_FALSE(CVDigestUtilitiesValidateServerChallengeWithRFC2617(quoted));
}

TEST(DigestUtilities, SaslServerChallengeComesFromTheLibrary) {
    // The last two arguments are the lower and upper bound of the security factor; this range
    // leaves the library free to choose.
    auto challenge = CVDigestUtilitiesGetServerChallengeFromSASL(
        "r", "http", CVDigestUtilitiesSecurityFactorAuthenticationOnly, CVDigestUtilitiesSecurityFactorMaximum);
    ASSERT_TRUE(challenge);
    EXPECT_TRUE(challenge->starts_with("Digest ")) << *challenge;
    EXPECT_EQ(CVDigestUtilitiesGetRealmFromDigestChallenge(*challenge), "r");
    EXPECT_TRUE(CVDigestUtilitiesGetNonceFromDigestChallenge(*challenge));
    // A range that DIGEST-MD5 cannot meet is refused, and the console names the step.
    ConsoleCapture console;
    // The capture has to exist before this call, because the line is written while the call runs.
    EXPECT_FALSE(CVDigestUtilitiesGetServerChallengeFromSASL("r", "http", 2, 2));
    EXPECT_TRUE(console.contains("sasl_server_start = ")) << console.lines().size();
}

}  // namespace
}  // namespace corvane
