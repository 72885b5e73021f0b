/*
 * Checks directory queries and records against the accounts of the machine itself, password checks
 * through PAM, and the helpers that build LDAP filters and server addresses. Expected users come
 * from getent and from the root account, so the query tests depend on the host having both. Most
 * queries go through runQuery, which returns a collector of the delivered calls; one test
 * schedules queries by hand to see what happens when they leave their run loop. The PAM test
 * writes its own service file and password list into a temporary folder.
 */
#include <CorvaneFoundation/Platform/DirectoryQuery.h>

#include "Platform/DirectoryTestSupport.h"
#include "Platform/LdapText.h"
#include "support/PeerLaunch.h"
#include "support/PythonPeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::firstText;
using testing::QueryCollector;
using testing::runQuery;

/// The user names that getent lists, in its order.
std::vector<std::string> getentUsers() {
    // If the command cannot be started the list stays empty, which the caller's minimum size check
    // then reports.
    std::vector<std::string> names;
    FILE* pipe = popen("getent passwd", "r");
    if (!pipe) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // The name ends at the first colon. A line without one is kept whole, because substr
        // accepts npos as a length.
        names.push_back(text.substr(0, text.find(':')));
    }
    pclose(pipe);
    return names;
}

TEST(LocalDirectory, EveryUserArrivesInBatchesEndingWithAnEmptyCall) {
    auto collector =
        runQuery(DirectorySession::defaultSession(), {.recordTypes = {std::string(kODRecordTypeUsers)},
                                                      .returnAttributes = {std::string(kODAttributeTypeUniqueID)},
                                                      .batchSize = 3});
    const auto expected = getentUsers();
    // With at least four users and batches of three there are at least two filled calls and the
    // empty one, which is the minimum of three calls required below.
    ASSERT_GT(expected.size(), 3u);
    // Compares the order too, not just the set of names.
    EXPECT_EQ(collector->names(), expected);
    ASSERT_GE(collector->calls.size(), 3u);
    // Visits every call except the last, which is checked separately because it must be empty.
    for (std::size_t i = 0; i + 1 < collector->calls.size(); ++i) {
        EXPECT_FALSE(collector->calls[i].records.empty());
        EXPECT_LE(collector->calls[i].records.size(), 3u);
        EXPECT_FALSE(collector->calls[i].error);
    }
    EXPECT_TRUE(collector->calls.back().records.empty());
    EXPECT_FALSE(collector->calls.back().error);
}

TEST(LocalDirectory, LooksUpByNameAndIDAndMatchesParts) {
    const auto users = std::string(kODRecordTypeUsers), groups = std::string(kODRecordTypeGroups);
    const DirectoryAttributeList ids{std::string(kODAttributeTypeUniqueID),
                                     std::string(kODAttributeTypePrimaryGroupID)};
    // A spec without an attribute matches on the record name. The last case leaves names empty
    // only because its result is judged by count. The value "0x0" must find nothing, so an ID is
    // not read as hexadecimal and turned into root's 0.
    const struct {
        DirectoryQuerySpec spec;
        std::vector<std::string> names;
    } cases[] = {
        {{.recordTypes = {users}, .match = DirectoryMatch::equalTo, .value = "root", .returnAttributes = ids},
         {"root"}},
        {{.recordTypes = {users},
          .attribute = std::string(kODAttributeTypeUniqueID),
          .match = DirectoryMatch::equalTo,
          .value = "0",
          .returnAttributes = ids},
         {"root"}},
        {{.recordTypes = {groups},
          .attribute = std::string(kODAttributeTypePrimaryGroupID),
          .match = DirectoryMatch::equalTo,
          .value = "0",
          .returnAttributes = ids},
         {"root"}},
        {{.recordTypes = {users, groups}, .match = DirectoryMatch::equalTo, .value = "root"}, {"root", "root"}},
        {{.recordTypes = {users}, .match = DirectoryMatch::beginsWith, .value = "roo"}, {"root"}},
        {{.recordTypes = {users}, .match = DirectoryMatch::equalTo, .value = "no-such-user-here"}, {}},
        {{.recordTypes = {users},
          .attribute = std::string(kODAttributeTypeUniqueID),
          .match = DirectoryMatch::equalTo,
          .value = "0x0"},
         {}},
        {{.recordTypes = {users}, .maximumResults = 2}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec.value);
        auto collector = runQuery(DirectorySession::defaultSession(), c.spec);
        // Which two accounts come first depends on the machine, so only their number can be
        // checked.
        if (c.spec.maximumResults) {
            EXPECT_EQ(collector->names().size(), 2u);
            continue;
        }
        EXPECT_EQ(collector->names(), c.names);
        // Without a match, the closing empty call is the only one delivered.
        if (c.names.empty()) {
            EXPECT_EQ(collector->calls.size(), 1u);
        }
    }
    auto root =
        runQuery(DirectorySession::defaultSession(),
                 {.recordTypes = {users}, .match = DirectoryMatch::equalTo, .value = "root", .returnAttributes = ids});
    ASSERT_EQ(root->names().size(), 1u);
    const Dictionary details = *root->calls.front().records.front()->recordDetails(std::nullopt);
    EXPECT_EQ(firstText(details, kODAttributeTypeUniqueID), "0");
    EXPECT_EQ(firstText(details, kODAttributeTypePrimaryGroupID), "0");
    EXPECT_EQ(firstText(details, kODAttributeTypeRecordType), kODRecordTypeUsers);
    EXPECT_FALSE(details.contains(kODAttributeTypeGUID)) << "the local directory holds no GUIDs";
}

TEST(LocalDirectory, QueriesOffTheirLoopOrDestroyedDeliverNothing) {
    // The collectors are held here so that they outlive the queries and can still be read after
    // one of those is destroyed.
    auto removed = std::make_shared<QueryCollector>(), dropped = std::make_shared<QueryCollector>();
    const DirectoryQuerySpec all{.recordTypes = {std::string(kODRecordTypeUsers)}, .batchSize = 1};
    auto first = *DirectoryQuery::make(DirectorySession::defaultSession(), all);
    first->setDelegate(removed);
    first->scheduleInRunLoop(RunLoop::current(), {std::string(kDefaultRunLoopMode)});
    // Taken off before the loop has had a turn, so not even the first batch may reach the
    // delegate.
    first->removeFromRunLoop(RunLoop::current(), {std::string(kDefaultRunLoopMode)});
    {
        // The inner scope destroys this query while it is still scheduled; the loop must then
        // neither deliver to its delegate nor touch it.
        auto second = *DirectoryQuery::make(DirectorySession::defaultSession(), all);
        second->setDelegate(dropped);
        second->scheduleInRunLoop(RunLoop::current(), {std::string(kDefaultRunLoopMode)});
    }
    // A third query, run to its end behind them on the same loop, proves the loop was given its chance.
    auto third = runQuery(DirectorySession::defaultSession(), all);
    EXPECT_TRUE(third->ended());
    EXPECT_TRUE(removed->calls.empty());
    EXPECT_TRUE(dropped->calls.empty());
    // An unsupported record type is refused when the query is made, and so is a spec that names no
    // record type at all.
    EXPECT_FALSE(
        DirectoryQuery::make(DirectorySession::defaultSession(), {.recordTypes = {"dsRecTypeStandard:Hosts"}}));
    EXPECT_FALSE(DirectoryQuery::make(DirectorySession::defaultSession(), {}));
}

TEST(LocalDirectory, RecordsFetchMoreAttributesLater) {
    auto root = DirectorySession::defaultSession()->record(kODRecordTypeUsers, "root");
    ASSERT_TRUE(root);
    // A record found by name alone starts without the ID; passing nullopt reads what the record
    // holds and fetches nothing more.
    EXPECT_FALSE((*root)->recordDetails(std::nullopt)->contains(kODAttributeTypeUniqueID));
    auto fetched = (*root)->recordDetails(DirectoryAttributeList{std::string(kODAttributeTypeUniqueID)});
    ASSERT_TRUE(fetched);
    EXPECT_EQ(firstText(*fetched, kODAttributeTypeUniqueID), "0");
    // The answer holds just the attribute that was asked for, while the check after it shows that
    // the record also keeps the fetched value.
    EXPECT_EQ(fetched->size(), 1u);
    EXPECT_TRUE((*root)->recordDetails(std::nullopt)->contains(kODAttributeTypeUniqueID));
    auto missing = DirectorySession::defaultSession()->record(kODRecordTypeUsers, "no-such-user-here");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), DirectoryErrorRecordNotFound);
}

TEST(LocalDirectory, PasswordsAndAccountsAreCheckedThroughPam) {
    const auto module = testing::pamMatrixModule();
    // peerMissingIsFailure decides whether a machine without the module fails the test or skips
    // it.
    if (!module) {
        if (testing::peerMissingIsFailure()) FAIL() << "pam_matrix is missing";
        GTEST_SKIP() << "pam_matrix is missing";
    }
    // mkdtemp replaces the X characters in place, so the string must be writable and is read as
    // the folder name only afterwards.
    std::string pattern = (fs::temp_directory_path() / "corvane-pam-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const fs::path folder = pattern, passdb = folder / "passdb";
    // Each line holds a user, a password and the service it is valid for. The temporary stream
    // closes at the end of the statement, so the contents are on disk before the session is used.
    std::ofstream(passdb) << "ann:ann-secret:corvane-test\nbob:bob-secret:another-service\n";
    std::ofstream(folder / "corvane-test")
        << "auth required " << module->string() << " passdb=" << passdb.string() << "\naccount required "
        << module->string() << " passdb=" << passdb.string() << "\n";
    auto session = DirectorySession::localSession({.pamService = "corvane-test", .pamConfigDirectory = folder});
    // A case without a code must succeed. The longer password guards against comparing only a
    // prefix, and an unknown user gets the same code as a wrong password, so the code does not
    // reveal which names exist.
    const struct {
        std::string user, password;
        std::optional<int> code;
    } cases[] = {
        {"ann", "ann-secret", std::nullopt},
        {"ann", "wrong", DirectoryErrorCredentialsRejected},
        {"ann", "ann-secret-and-more", DirectoryErrorCredentialsRejected},
        {"ann", "", DirectoryErrorMissingCredentials},
        {"", "ann-secret", DirectoryErrorMissingCredentials},
        {"nobody-known", "ann-secret", DirectoryErrorCredentialsRejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + "/" + c.password);
        auto checked = session->verifyPassword(c.user, c.password);
        EXPECT_EQ(checked.has_value(), !c.code);
        if (!checked && c.code) {
            EXPECT_EQ(checked.error().domain(), kDirectoryErrorDomain);
            EXPECT_EQ(checked.error().code(), *c.code) << checked.error().description();
        }
    }
    // The overload with an error code does not throw, so a failed removal cannot fail the test.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

TEST(LdapText, FilterValuesAreEscapedAndAddressesNameOneServer) {
    // Each special character becomes a backslash and its two hexadecimal digits: "*" is 2a, ")" is
    // 29 and "(" is 28.
    EXPECT_EQ(ldapEscapeFilterValue("*)(uid=*"), "\\2a\\29\\28uid=\\2a");
    // The length of 5 is given explicitly because the embedded zero byte would otherwise end the
    // text after three characters.
    EXPECT_EQ(ldapEscapeFilterValue(std::string_view("a\\b\0c", 5)), "a\\5cb\\00c");
    EXPECT_EQ(ldapEscapeFilterValue("Jürgen"), "Jürgen");
    // The value is escaped before the match adds its own wildcard, so the typed "*" turns into \2a
    // and only the final one still matches anything.
    EXPECT_EQ(ldapAssertion({"uid"}, DirectoryMatch::beginsWith, "a*"), "(uid=a\\2a*)");
    // Several attributes are joined by an "or", each with its own copy of the value.
    EXPECT_EQ(ldapAssertion({"cn", "gecos"}, DirectoryMatch::contains, "x"), "(|(cn=*x*)(gecos=*x*))");
    // Matching anything needs no assertion, so the value is ignored and the text is empty.
    EXPECT_EQ(ldapAssertion({"uid"}, DirectoryMatch::any, "x"), "");

    // An empty url means that the address is refused. Accepted addresses get a lower-case scheme
    // and lose a trailing slash. The ldaps flag follows the scheme and not the port: port 636
    // without a scheme stays plain ldap. Ports 0 and 65536 lie just outside the valid range of 1
    // to 65535.
    const struct {
        std::string_view address;
        std::optional<std::string> url;
        bool ldaps;
    } cases[] = {
        {"ldap.example.com", "ldap://ldap.example.com", false},
        {"10.0.0.1:3389", "ldap://10.0.0.1:3389", false},
        {"[::1]:636", "ldap://[::1]:636", false},
        {"LDAPS://ldap.example.com/", "ldaps://ldap.example.com", true},
        {"ldap://ldap.example.com:389", "ldap://ldap.example.com:389", false},
        {"ldap.example.com ldap://evil.example", std::nullopt, false},
        {"ldapi://%2fvar%2frun%2fslapd", std::nullopt, false},
        {"http://ldap.example.com", std::nullopt, false},
        {"ldap://a.example/dc=x??sub", std::nullopt, false},
        {"-ldap.example.com", std::nullopt, false},
        {"host:0", std::nullopt, false},
        {"host:65536", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto endpoint = ldapEndpointForAddress(c.address);
        // Stops the test on a mismatch, so the expected url is present wherever it is dereferenced
        // below.
        ASSERT_EQ(endpoint.has_value(), c.url.has_value());
        if (endpoint) {
            EXPECT_EQ(endpoint->url, *c.url);
            EXPECT_EQ(endpoint->ldaps, c.ldaps);
        }
    }
}

}  // namespace
}  // namespace corvane
