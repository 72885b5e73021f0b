#include <CorvaneFoundation/System/Directory/CVSystemAccountAdditions.h>

#include "support/FakeDirectorySource.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::FakeDirectorySource;

Dictionary texts(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    Dictionary attributes;
    for (const auto& [name, value] : pairs) attributes[std::string(name)] = Array{Value(value)};
    return attributes;
}

/// A record of `source` that knows only `known` besides its type and name.
std::shared_ptr<const DirectoryRecord> recordOf(const std::shared_ptr<FakeDirectorySource>& source,
                                                std::string_view type, std::string name, Dictionary known = {}) {
    return std::make_shared<const DirectoryRecord>(source, std::string(type), std::move(name), std::move(known));
}

TEST(SystemAccountAdditions, AnswerFromKnownAttributesOrFetchExactlyWhatIsMissing) {
    auto source = std::make_shared<FakeDirectorySource>();
    source->records = {
        FakeDirectorySource::record(kODRecordTypeUsers, "daemon", texts({{kODAttributeTypeUniqueID, "500"}})),
        FakeDirectorySource::record(kODRecordTypeGroups, "com.tarvik.access_web",
                                    texts({{kODAttributeTypePrimaryGroupID, "1500"}})),
    };
    EXPECT_FALSE(
        isSystemAccount(*recordOf(source, kODRecordTypeUsers, "ann", texts({{kODAttributeTypeUniqueID, "501"}}))));
    EXPECT_TRUE(source->fetches().empty());

    EXPECT_TRUE(isSystemAccount(*recordOf(source, kODRecordTypeUsers, "daemon")));
    const DirectoryAttributeList userFetch{std::string(kODAttributeTypeRecordName),
                                           std::string(kODAttributeTypeRecordType),
                                           std::string(kODAttributeTypeUniqueID)};
    ASSERT_EQ(source->fetches().size(), 1u);
    EXPECT_EQ(source->fetches().front(), userFetch);

    const auto group = recordOf(source, kODRecordTypeGroups, "com.tarvik.access_web");
    EXPECT_TRUE(isServiceAccessControlGroup(*group));
    EXPECT_EQ(source->fetches().size(), 1u) << "the type and name are always known";
    EXPECT_TRUE(isSystemAccount(*group)) << "its name begins with com.tarvik.";
    EXPECT_EQ(source->fetches().size(), 2u);
    EXPECT_FALSE(isSystemAccount(*recordOf(source, "dsRecTypeStandard:Computers", "_mac")));

    source->failFetches = true;
    EXPECT_FALSE(isSystemAccount(*recordOf(source, kODRecordTypeUsers, "daemon"))) << "a failed fetch holds no ID";
}

TEST(SystemAccountAdditions, GuidFromTheDirectoryOrMadeFromTheID) {
    auto source = std::make_shared<FakeDirectorySource>();
    source->records = {
        FakeDirectorySource::record(kODRecordTypeUsers, "ann", texts({{kODAttributeTypeUniqueID, "501"}})),
        FakeDirectorySource::record(kODRecordTypeUsers, "bob",
                                    texts({{kODAttributeTypeUniqueID, "502"}, {kODAttributeTypeGUID, "A-B-C"}})),
        FakeDirectorySource::record(kODRecordTypeUsers, "nobody", texts({{kODAttributeTypeUniqueID, "4294967294"}})),
    };
    const struct {
        std::shared_ptr<const DirectoryRecord> record;
        std::optional<std::string> guid;
    } cases[] = {
        {recordOf(source, kODRecordTypeUsers, "ann"), "FFFFEEEE-DDDD-CCCC-BBBB-AAAA000001F5"},
        {recordOf(source, kODRecordTypeUsers, "bob"), "A-B-C"},
        {recordOf(source, kODRecordTypeUsers, "nobody"), "FFFFEEEE-DDDD-CCCC-BBBB-AAAAFFFFFFFE"},
        {recordOf(source, kODRecordTypeUsers, "known", texts({{kODAttributeTypeGUID, "KNOWN"}})), "KNOWN"},
        {recordOf(source, kODRecordTypeGroups, "staff", texts({{kODAttributeTypePrimaryGroupID, "20"}})),
         "AAAABBBB-CCCC-DDDD-EEEE-FFFF00000014"},
        {recordOf(source, kODRecordTypeUsers, "absent"), "FFFFEEEE-DDDD-CCCC-BBBB-AAAA00000000"},
        {recordOf(source, "dsRecTypeStandard:Computers", "mac"), std::nullopt},
        {recordOf(source, "dsRecTypeStandard:Computers", "mac2", texts({{kODAttributeTypeGUID, ""}})), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record->recordName());
        EXPECT_EQ(guidString(*c.record), c.guid);
    }
    const DirectoryAttributeList guidFetch{std::string(kODAttributeTypeGUID), std::string(kODAttributeTypeUniqueID)};
    EXPECT_EQ(source->fetches().front(), guidFetch);
}

}  // namespace
}  // namespace corvane
