/*
 * Checks how a server judges a Digest answer: reading the header, accepting a right answer,
 * refusing one made for other circumstances, and finding secrets in a file. answerTo plays the
 * client, and checkDigestAnswer compares its text with the challenge, the method and the secret
 * that lookUp supplies. Client and server code thus meet in memory, without a connection or a user
 * directory.
 */
#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/System/Authentication/CVDigestUtilities.h>

#include "Platform/DigestCheck.h"
#include "Platform/DirectorySource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The stored secret is the hash of user:realm:password and not the password. For "ann", "r" and
// "pw" the hashed text is "ann:r:pw".
Bytes secretOf(std::string_view user, std::string_view realm, std::string_view password) {
    const std::string text = std::string(user) + ":" + std::string(realm) + ":" + std::string(password);
    return md5({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

/// "daemon" knows "daemon-secret" in the realm "r"; no one else has a secret.
Result<std::optional<Bytes>> lookUp(std::string_view user, std::string_view realm) {
    // An unknown user is a successful lookup that holds nothing, which keeps it apart from a
    // lookup that failed with an error.
    if (user == "daemon" && realm == "r") return std::optional<Bytes>(secretOf(user, realm, "daemon-secret"));
    return std::optional<Bytes>();
}

// The client nonce is fixed, so the answer depends on the arguments alone. A challenge that the
// client will not answer yields an empty string.
std::string answerTo(std::string_view challenge, std::string_view method = "GET",
                     std::string_view password = "daemon-secret", std::string_view user = "daemon") {
    return CVDigestUtilitiesResponseWithClientNonce(
               {.serverChallenge = challenge, .uri = "/dir/", .method = method, .userName = user, .password = password},
               "Y2xpZW50")
        .value_or("");
}

TEST(DigestCheck, ReadsQuotedValuesWholeAndRefusesMalformedHeaders) {
    // Commas and an escaped quote inside quotes belong to the value, and "Realm" is stored under
    // its lower-case name.
    auto read = readDigestParameters(R"(Digest Realm="a, b", qop="auth,auth-int", nonce="x\"y", algorithm=MD5)");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at("realm"), "a, b");
    EXPECT_EQ(read->at("qop"), "auth,auth-int");
    EXPECT_EQ(read->at("nonce"), "x\"y");
    EXPECT_EQ(read->at("algorithm"), "MD5");
    // In turn: a quote left open, a name given twice, a name without a value, and text after the
    // closing quote.
    for (const char* bad : {R"(realm="open)", "realm=a, realm=b", "realm", R"(realm="a"b)"})
        EXPECT_FALSE(readDigestParameters(bad)) << bad;
}

TEST(DigestCheck, AcceptsTheRfcFormsAndAnswersTheProofWhereThereIsOne) {
    const std::string rfc2069 = *CVDigestUtilitiesGetServerChallengeFromRFC2069("r");
    auto plain = checkDigestAnswer({"daemon", rfc2069, answerTo(rfc2069), "GET"}, lookUp);
    ASSERT_TRUE(plain) << plain.error().description();
    // The result has two levels: the outer one says that the answer was accepted, the inner one
    // holds the proof. The RFC 2069 form has no proof, so the inner one is empty.
    EXPECT_FALSE(*plain);

    const std::string rfc2617 = *CVDigestUtilitiesGetServerChallengeFromRFC2617("r");
    auto session = checkDigestAnswer({"daemon", rfc2617, answerTo(rfc2617), "GET"}, lookUp);
    ASSERT_TRUE(session) << session.error().description();
    ASSERT_TRUE(*session);
    EXPECT_TRUE((*session)->starts_with("rspauth=")) << **session;
    // Eight characters of "rspauth=" plus the 32 hex digits of an MD5 hash.
    EXPECT_EQ((*session)->size(), 8u + 32u);
}

TEST(DigestCheck, RefusesAnswersMadeForSomethingElse) {
    const std::string challenge = *CVDigestUtilitiesGetServerChallengeFromRFC2617("r");
    // Same realm as the first challenge, so the fresh nonce alone sets it apart.
    const std::string other = *CVDigestUtilitiesGetServerChallengeFromRFC2617("r");
    const std::string otherRealm = *CVDigestUtilitiesGetServerChallengeFromRFC2617("elsewhere");
    // The cut also drops the algorithm, which follows qop in this challenge, so the client falls
    // back to the older form of answer.
    std::string noQop = challenge.substr(0, challenge.find(",qop"));
    std::string replayed = answerTo(challenge);
    // Changes the nonce count alone; the response was still computed over count 1.
    replayed.replace(replayed.find("00000001"), 8, "00000002");
    const struct {
        const char* what;
        std::string user;
        std::string answer;
        std::string method;
    } cases[] = {
        {"wrong password", "daemon", answerTo(challenge, "GET", "wrong"), "GET"},
        {"empty password", "daemon", answerTo(challenge, "GET", ""), "GET"},
        {"another challenge", "daemon", answerTo(other), "GET"},
        {"another realm", "daemon", answerTo(otherRealm), "GET"},
        {"another method", "daemon", answerTo(challenge, "POST"), "GET"},
        {"without the offered qop", "daemon", answerTo(noQop), "GET"},
        {"a second nonce count", "daemon", replayed, "GET"},
        {"an unknown user", "nobody", answerTo(challenge, "GET", "daemon-secret", "nobody"), "GET"},
        {"another user than claimed", "bin", answerTo(challenge), "GET"},
        {"no answer", "daemon", "Digest ", "GET"},
    };
    // Every answer is judged against the first challenge, whichever one it was made for. In
    // "another user than claimed" the answer names daemon while the caller claims bin.
    for (const auto& test : cases) {
        auto checked = checkDigestAnswer({test.user, challenge, test.answer, test.method}, lookUp);
        EXPECT_FALSE(checked) << test.what;
    }
}

TEST(DigestCheck, SecretsComeOnlyFromAFileThatOthersCannotRead) {
    std::string pattern = (fs::temp_directory_path() / "corvane-digest-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const fs::path file = fs::path(pattern) / "secrets";
    // The second line has a secret that is not a valid hash; looking it up must give no secret and
    // not an error.
    std::ofstream(file) << "ann:r:" << hexString(secretOf("ann", "r", "pw")) << "\nann:s:zz\n";
    // Set explicitly, since the umask may leave a new file readable by the group.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    auto found = readHtdigestSecret(file, "ann", "r");
    ASSERT_TRUE(found);
    ASSERT_TRUE(*found);
    EXPECT_EQ(**found, secretOf("ann", "r", "pw"));
    EXPECT_FALSE(*readHtdigestSecret(file, "ann", "s"));
    EXPECT_FALSE(*readHtdigestSecret(file, "bob", "r"));
    // From here on the file is refused as a whole, even for a user it lists, so the successful
    // lookups have to come first. A missing file is an error as well, unlike a missing user.
    fs::permissions(file, fs::perms::group_read, fs::perm_options::add);
    EXPECT_FALSE(readHtdigestSecret(file, "ann", "r"));
    EXPECT_FALSE(readHtdigestSecret(fs::path(pattern) / "missing", "ann", "r"));
    fs::remove_all(pattern);
}

}  // namespace
}  // namespace corvane
