#include <CorvaneFoundation/System/Directory/CVDirectoryRecordAdditions.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

Dictionary record(std::string_view type, std::string name, std::optional<Value> id = {}) {
    Dictionary attributes{{std::string(kODAttributeTypeRecordType), Array{Value(type)}},
                          {std::string(kODAttributeTypeRecordName), Array{Value(std::move(name))}}};
    if (id) {
        const auto key = type == kODRecordTypeUsers ? kODAttributeTypeUniqueID : kODAttributeTypePrimaryGroupID;
        attributes[std::string(key)] = Array{*id};
    }
    return attributes;
}

TEST(DirectoryRecordAdditions, SystemAccountsAndAccessGroups) {
    const struct {
        Dictionary attributes;
        bool system, accessGroup;
    } cases[] = {
        {record(kODRecordTypeUsers, "daemon", 500), true, false},
        {record(kODRecordTypeUsers, "alice", 501), false, false},
        {record(kODRecordTypeUsers, "alice", Value("501")), false, false},
        {record(kODRecordTypeUsers, "_www", 1000), true, false},
        {record(kODRecordTypeUsers, "com.tarvik.agent", 2000), true, false},
        {record(kODRecordTypeUsers, "ferrow", 1000), false, false},
        {record(kODRecordTypeUsers, "noid"), false, false},
        {record(kODRecordTypeGroups, "ferrow", 1000), true, false},
        {record(kODRecordTypeGroups, "staff", 20), true, false},
        {record(kODRecordTypeGroups, "com.tarvik.access_web", 1001), true, true},
        {record(kODRecordTypeGroups, "com.tarvik.accessory", 1001), true, false},
        {record("dsRecTypeStandard:Computers", "com.tarvik.access_x", 1), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Value(c.attributes).description());
        EXPECT_EQ(isSystemAccount(c.attributes), c.system);
        EXPECT_EQ(isServiceAccessControlGroup(c.attributes), c.accessGroup);
    }
}

TEST(DirectoryRecordAdditions, MadeIdentifiersRoundTrip) {
    EXPECT_EQ(guidStringForUniqueID(501), "FFFFEEEE-DDDD-CCCC-BBBB-AAAA000001F5");
    EXPECT_EQ(guidStringForPrimaryGroupID(20), "AAAABBBB-CCCC-DDDD-EEEE-FFFF00000014");
    EXPECT_EQ(guidStringForUniqueID(-2), "FFFFEEEE-DDDD-CCCC-BBBB-AAAAFFFFFFFE");
    for (std::int32_t id : {0, 501, -2, 2147483647}) {
        EXPECT_EQ(uniqueIDFromMadeGUID(guidStringForUniqueID(id)), id);
        EXPECT_EQ(primaryGroupIDFromMadeGUID(guidStringForPrimaryGroupID(id)), id);
    }
    EXPECT_EQ(uniqueIDFromMadeGUID("ffffeeee-dddd-cccc-bbbb-aaaa000001f5"), 501);
    EXPECT_FALSE(uniqueIDFromMadeGUID(guidStringForPrimaryGroupID(20)));
    EXPECT_FALSE(uniqueIDFromMadeGUID("FFFFEEEE-DDDD-CCCC-BBBB-AAAA000001G5"));
    EXPECT_FALSE(uniqueIDFromMadeGUID("FFFFEEEE-DDDD-CCCC-BBBB-AAAA1F5"));
}

}  // namespace
}  // namespace corvane
