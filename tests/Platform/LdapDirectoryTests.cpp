/*
 * Runs directory sessions and queries against a slapd peer, covering binding, refusals, batching,
 * filter escaping and record lookups. The fixture obtains the peer and points the shared product
 * root at the peer's folder before a test body runs, then clears that root afterwards. Tests open
 * a session through bindAs or proxySession and pass it to runQuery, whose collector keeps each
 * delivered call for inspection. Expected names and numbers follow the entries the peer serves, so
 * a change to those entries has to be matched here.
 */
#include <CorvaneFoundation/Platform/DirectoryQuery.h>
#include <CorvaneFoundation/Platform/Root.h>

#include "Platform/DirectoryTestSupport.h"
#include "support/SlapdPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <set>

namespace corvane {
namespace {

using testing::firstText;
using testing::runQuery;
using testing::SlapdPeer;

const std::string kUsers{kODRecordTypeUsers};
const std::string kGroups{kODRecordTypeGroups};

class LdapDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to fill peer_ first, because the next statement reads the root folder from it.
        CORVANE_REQUIRE_SLAPD(peer_);
        setProductRoot(peer_->root);
    }
    // Clears the root so that a later test in the same process does not start from this peer's
    // folder.
    void TearDown() override { setProductRoot({}); }

    // Records a non-fatal failure and returns null when the bind fails, so callers assert on the
    // result before using it. An ASSERT macro would not compile here, since it returns without a
    // value.
    std::shared_ptr<DirectorySession> bindAs(const std::string& user, const std::string& password) {
        auto session =
            DirectorySession::proxySession({.address = peer_->ldapsAddress(), .userName = user, .password = password});
        EXPECT_TRUE(session) << (session ? "" : session.error().description());
        return session ? *session : nullptr;
    }

    std::unique_ptr<SlapdPeer> peer_;
};

// Listing the folder opens a descriptor of its own, so the set can contain a number that is
// already closed when the function returns. Callers have to check a number with fcntl before
// judging it.
std::set<int> openDescriptors() {
    std::set<int> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        descriptors.insert(std::stoi(entry.path().filename().string()));
    return descriptors;
}

TEST_F(LdapDirectory, BindsOverLdapsAndStartTlsWithCloseOnExecSockets) {
    // Taken before the first bind, so that descriptors opened by the test runner or the peer are
    // left out of the check.
    const auto before = openDescriptors();
    for (const std::string& address : {peer_->ldapsAddress(), peer_->ldapAddress(), "ldap://" + peer_->ldapAddress()}) {
        SCOPED_TRACE(address);
        // Each address is tried with a short name and with a full distinguished name; both have to
        // bind with the same password.
        for (const std::string user : {"ann", "uid=ann,ou=people,dc=example,dc=test"}) {
            auto session =
                DirectorySession::proxySession({.address = address, .userName = user, .password = "ann-secret"});
            ASSERT_TRUE(session) << session.error().description();
            EXPECT_EQ((*session)->proxyAddress(), address);
            for (int fd : openDescriptors()) {
                // The fcntl test drops the number that belonged to the directory listing. The
                // session is still alive at this point, so its socket is among those examined.
                if (!before.contains(fd) && fcntl(fd, F_GETFD) >= 0) {
                    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
                }
            }
        }
    }
}

TEST_F(LdapDirectory, RefusesWhatMustNotBind) {
    // Cases with this address show which check comes first: an empty password must report missing
    // credentials, not a failed connection, so it has to be caught before connecting.
    const std::string unreachable = "127.0.0.1:1";
    const struct {
        std::string address, user, password;
        bool trusted;
        int code;
        // An empty value means that the server's result is not checked, not that it must be
        // absent.
        std::optional<int> serverResult;
    } cases[] = {
        {peer_->ldapsAddress(), "ann", "wrong", true, DirectoryErrorCredentialsRejected, 49},
        {peer_->ldapAddress(), "ann", "wrong", true, DirectoryErrorCredentialsRejected, 49},
        {peer_->ldapsAddress(), "ann", "bob-secret", true, DirectoryErrorCredentialsRejected, 49},
        {peer_->ldapsAddress(), "nobody", "x", true, DirectoryErrorCredentialsRejected, std::nullopt},
        {unreachable, "ann", "", true, DirectoryErrorMissingCredentials, std::nullopt},
        {peer_->ldapsAddress(), "", "ann-secret", true, DirectoryErrorMissingCredentials, std::nullopt},
        {peer_->ldapAddress(), "ann", "ann-secret", false, DirectoryErrorSecureChannelFailed, -11},
        {unreachable, "ann", "ann-secret", true, DirectoryErrorConnectionFailed, std::nullopt},
        {peer_->ldapAddress() + " ldap://127.0.0.2", "ann", "ann-secret", true, DirectoryErrorInvalidArgument,
         std::nullopt},
    };
    // Over ldaps the client library reports an untrusted certificate as a failed connection.
    setProductRoot(peer_->untrustedRoot);
    auto untrusted =
        DirectorySession::proxySession({.address = peer_->ldapsAddress(), .userName = "ann", .password = "ann-secret"});
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().code(), DirectoryErrorConnectionFailed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + " " + c.user + "/" + c.password + (c.trusted ? "" : " untrusted"));
        // Set again for each case, because the check above leaves the untrusted root in place and
        // a case may switch to it as well.
        setProductRoot(c.trusted ? peer_->root : peer_->untrustedRoot);
        auto session =
            DirectorySession::proxySession({.address = c.address, .userName = c.user, .password = c.password});
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().domain(), kDirectoryErrorDomain);
        EXPECT_EQ(session.error().code(), c.code) << session.error().description();
        if (c.serverResult) {
            // Looks the key up only if it is present, so a missing result becomes a null pointer
            // and a failed assertion instead of a dereferenced end iterator.
            const Value* result = session.error().userInfo().contains(kDirectoryServiceResultKey)
                                      ? &session.error().userInfo().find(kDirectoryServiceResultKey)->second
                                      : nullptr;
            ASSERT_TRUE(result);
            EXPECT_EQ(result->int64Value(), *c.serverResult);
        }
    }
}

TEST_F(LdapDirectory, QueriesDeliverUsersAndGroupsInBatches) {
    auto session = bindAs("bob", "bob-secret");
    ASSERT_TRUE(session);
    const DirectoryAttributeList attributes{std::string(kODAttributeTypeUniqueID),
                                            std::string(kODAttributeTypePrimaryGroupID),
                                            std::string(kODAttributeTypeFullName), std::string(kODAttributeTypeGUID)};
    auto users = runQuery(session, {.recordTypes = {kUsers, kGroups}, .returnAttributes = attributes, .batchSize = 2});
    // Records follow the order of recordTypes: the five users come before the two groups.
    EXPECT_EQ(users->names(),
              (std::vector<std::string>{"ann", "bob", "carol", "dave", "eve", "staff", "com.tarvik.access_web"}));
    std::vector<std::size_t> sizes;
    for (const auto& call : users->calls) {
        sizes.push_back(call.records.size());
        EXPECT_FALSE(call.error);
    }
    // Seven records in batches of two give 2, 2, 2 and 1, then an empty call marks the end. The
    // third batch holds the last user and the first group, so batches run across record types.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 2, 1, 0}));

    const Dictionary ann = *users->calls[0].records[0]->recordDetails(std::nullopt);
    EXPECT_EQ(firstText(ann, kODAttributeTypeUniqueID), "1001");
    EXPECT_EQ(firstText(ann, kODAttributeTypePrimaryGroupID), "20");
    EXPECT_EQ(firstText(ann, kODAttributeTypeFullName), "ann Example");
    const std::string guid = firstText(ann, kODAttributeTypeGUID);
    // The textual form has 32 hexadecimal digits and 4 hyphens, and the next check requires any
    // letters among the digits to be upper case.
    EXPECT_EQ(guid.size(), 36u);
    EXPECT_EQ(guid.find_first_of("abcdef"), std::string::npos) << guid;
    const Dictionary staff = *users->calls[2].records[1]->recordDetails(std::nullopt);
    EXPECT_EQ(firstText(staff, kODAttributeTypeRecordType), kODRecordTypeGroups);
    EXPECT_EQ(firstText(staff, kODAttributeTypePrimaryGroupID), "20");

    // Takes the GUID just read and searches with it, so the text form given to callers must also
    // work as a search value.
    auto byGuid = runQuery(session, {.recordTypes = {kUsers},
                                     .attribute = std::string(kODAttributeTypeGUID),
                                     .match = DirectoryMatch::equalTo,
                                     .value = guid});
    EXPECT_EQ(byGuid->names(), std::vector<std::string>{"ann"});
}

TEST_F(LdapDirectory, SearchValuesCannotChangeTheFilter) {
    auto session = bindAs("ann", "ann-secret");
    ASSERT_TRUE(session);
    // The first four values hold filter characters and must match nothing, because no user name
    // contains them literally; an unescaped "*" would match all five users. The plain values show
    // that ordinary matching still works.
    const struct {
        DirectoryMatch match;
        std::string value;
        std::vector<std::string> names;
    } cases[] = {
        {DirectoryMatch::equalTo, "*)(uid=*", {}},
        {DirectoryMatch::equalTo, "*", {}},
        {DirectoryMatch::beginsWith, "*", {}},
        {DirectoryMatch::equalTo, "ann)(|(uid=*", {}},
        {DirectoryMatch::equalTo, "ann", {"ann"}},
        {DirectoryMatch::contains, "a", {"ann", "carol", "dave"}},
        {DirectoryMatch::endsWith, "e", {"dave", "eve"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto found = runQuery(session, {.recordTypes = {kUsers}, .match = c.match, .value = c.value});
        EXPECT_EQ(found->names(), c.names);
        // A search without matches must still end without an error, so that an empty answer
        // differs from a failed one.
        EXPECT_FALSE(found->calls.back().error);
    }
}

TEST_F(LdapDirectory, RecordsFetchAttributesAndCheckPasswords) {
    auto session = bindAs("ann", "ann-secret");
    ASSERT_TRUE(session);
    auto carol = session->record(kODRecordTypeUsers, "carol");
    ASSERT_TRUE(carol) << carol.error().description();
    auto details = (*carol)->recordDetails(DirectoryAttributeList{std::string(kODAttributeTypeUniqueID)});
    ASSERT_TRUE(details);
    EXPECT_EQ(firstText(*details, kODAttributeTypeUniqueID), "1003");
    EXPECT_TRUE((*carol)->verifyPassword("carol-secret"));
    // The session is bound as ann, yet ann's own password must fail for carol: the check concerns
    // the record, not the session's user.
    auto wrong = (*carol)->verifyPassword("ann-secret");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code(), DirectoryErrorCredentialsRejected);
    // In LDAP a simple bind with a name and no password can succeed without proving anything, so
    // an empty password needs its own refusal.
    EXPECT_EQ((*carol)->verifyPassword("").error().code(), DirectoryErrorMissingCredentials);
    EXPECT_EQ(session->record(kODRecordTypeUsers, "*").error().code(), DirectoryErrorRecordNotFound);

    // Three of the five users are returned, and results() gathers them without a delegate or a run
    // loop being set up here.
    auto all = DirectoryQuery::make(session, {.recordTypes = {kUsers}, .maximumResults = 3});
    ASSERT_TRUE(all);
    auto records = (*all)->results();
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 3u);
}

}  // namespace
}  // namespace corvane
