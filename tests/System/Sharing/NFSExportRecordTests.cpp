// The NFS export record through its three forms, and lines that must not change their meaning.

#include <CorvaneFoundation/System/Sharing/CVNFSExportRecord.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Strings = std::vector<std::string>;

TEST(NFSExportRecord, ReadsExportLines) {
    const struct {
        const char* line;
        std::string path;
        bool readOnly;
        bool allDirs;
        std::optional<std::string> mapAll, mapRoot, network, mask;
        std::optional<Strings> clients;
    } cases[] = {
        {"/Volumes/Data\\ Disk -ro -mapall=nobody client1 client2\n",
         "/Volumes/Data Disk",
         true,
         false,
         "nobody",
         "",
         {},
         {},
         Strings{"client1", "client2"}},
        {"/srv -network 10.0.0.0 -mask 255.0.0.0", "/srv", false, false, {}, {}, "10.0.0.0", "255.0.0.0", {}},
        {"\"/Users/a b\" -alldirs host", "/Users/a b", false, true, {}, {}, {}, {}, Strings{"host"}},
        {"/x -mapall=nobody -maproot=root", "/x", false, false, "", "root", {}, {}, {}},
        // Options are whole tokens: neither the path nor a client turns into one.
        {"/srv/web-root db-ro1", "/srv/web-root", false, false, {}, {}, {}, {}, Strings{"db-ro1"}},
        {"/srv/-alldirs -rox", "/srv/-alldirs", false, false, {}, {}, {}, {}, {}},
        {"  -ro", "", true, false, {}, {}, {}, {}, {}},
        {"/a\\\\b\\\"c\t-ro\r\n/second -alldirs", "/a\\b\"c", true, false, {}, {}, {}, {}, {}},
        // A repeated option takes its value with it, so that the value is no client.
        {"/x -maproot=a -maproot= b c", "/x", false, false, "", "a", {}, {}, Strings{"c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto record = CVNFSExportRecord::recordWithNfsExportFileLine(c.line);
        EXPECT_EQ(record.path(), c.path);
        EXPECT_EQ(record.isReadOnly(), c.readOnly);
        EXPECT_EQ(record.allowsMountingOfSubdirectories(), c.allDirs);
        EXPECT_EQ(record.mapAllUser(), c.mapAll);
        EXPECT_EQ(record.mapRootUser(), c.mapRoot);
        EXPECT_EQ(record.networkSubnet(), c.network);
        EXPECT_EQ(record.networkMask(), c.mask);
        EXPECT_EQ(record.clients(), c.clients);
    }
}

TEST(NFSExportRecord, WritesLinesThatReadBackTheSame) {
    CVNFSExportRecord plain;
    plain.setPath("/Users");
    plain.setReadOnly(true);
    plain.setClients(Strings{"a", "b"});
    EXPECT_EQ(plain.nfsExportFileLine(), "/Users  -ro a b\n");
    CVNFSExportRecord bare;
    bare.setPath("/Users");
    EXPECT_EQ(bare.nfsExportFileLine(), "/Users \n");
    // A value joined to its option may begin with "-", as the uid of nobody does.
    CVNFSExportRecord nobody;
    nobody.setPath("/p");
    nobody.setMapRootUser("-2:-2");
    EXPECT_EQ(nobody.nfsExportFileLine(), "/p  -maproot=-2:-2\n");
    EXPECT_EQ(CVNFSExportRecord::recordWithNfsExportFileLine(nobody.nfsExportFileLine().value_or("")).mapRootUser(),
              "-2:-2");

    for (const char* path : {"/Volumes/Data Disk", "/a\\b", "\"quoted\"", "/tab\there", "'single", "#hash", "/x -ro"}) {
        SCOPED_TRACE(path);
        CVNFSExportRecord record;
        record.setPath(path);
        record.setAllowsMountingOfSubdirectories(true);
        record.setMapRootUser("root");
        record.setSecurityMechanisms(Strings{"krb5", "sys"});
        record.setClients(Strings{"host1", "10.0.0.2"});
        const auto line = record.nfsExportFileLine();
        ASSERT_TRUE(line);
        auto back = CVNFSExportRecord::recordWithNfsExportFileLine(*line);
        EXPECT_EQ(back.path(), path);
        EXPECT_TRUE(back.allowsMountingOfSubdirectories());
        EXPECT_FALSE(back.isReadOnly());
        EXPECT_EQ(back.mapRootUser(), "root");
        EXPECT_EQ(back.securityMechanisms(), (Strings{"krb5", "sys"}));
        EXPECT_EQ(back.clients(), (Strings{"host1", "10.0.0.2"}));
    }
}

TEST(NFSExportRecord, RefusesValuesThatWouldAddAnOptionAClientOrALine) {
    const std::function<void(CVNFSExportRecord&)> changes[] = {
        [](auto& r) { r.setPath("/x\n/etc -maproot=root"); },
        [](auto& r) { r.setMapAllUser("nobody -maproot=root"); },
        [](auto& r) { r.setMapRootUser("root\nevil"); },
        [](auto& r) { r.setClients(Strings{"host -ro"}); },
        [](auto& r) { r.setClients(Strings{"-alldirs"}); },
        [](auto& r) { r.setClients(Strings{"#comment"}); },
        [](auto& r) { r.setNetworkSubnet("10.0.0.0 extra"); },
        [](auto& r) { r.setSecurityMechanisms(Strings{"krb5 -ro"}); },
    };
    for (const auto& change : changes) {
        CVNFSExportRecord record;
        record.setPath("/x");
        change(record);
        EXPECT_EQ(record.nfsExportFileLine(), std::nullopt) << record.dictionary().size();
    }
}

TEST(NFSExportRecord, KeepsItsInvariants) {
    CVNFSExportRecord record;
    record.setNetworkSubnet("10.0.0.0");
    record.setNetworkMask("255.0.0.0");
    record.setClients(Strings{"host"});
    EXPECT_EQ(record.networkSubnet(), std::nullopt);
    EXPECT_EQ(record.networkMask(), std::nullopt);
    record.setMapAllUser("nobody");
    record.setMapRootUser("root");
    EXPECT_EQ(record.mapAllUser(), "");
    record.setNetworkSubnet("10.1.0.0");
    EXPECT_EQ(record.clients(), std::nullopt);
}

TEST(NFSExportRecord, RoundTripsThroughDictionaryAndDirectoryForms) {
    CVNFSExportRecord record;
    record.setIdentifier("/Shared");
    record.setAllowsMountingOfSubdirectories(true);
    record.setReadOnly(true);
    record.setMapAllUser("nobody");
    record.setSecurityMechanisms(Strings{"krb5", "krb5i"});
    record.setClients(Strings{"a", "b"});
    record.setDeleted(true);

    const Dictionary dict = record.dictionary();
    EXPECT_EQ(dict.at("_obsoleteid_"), Value(true));
    EXPECT_EQ(dict.at("path"), Value("/Shared"));
    EXPECT_EQ(CVNFSExportRecord::recordWithDictionary(dict).dictionary(), dict);

    const Dictionary ds = record.dsDictionary();
    EXPECT_EQ(ds.at("dsAttrTypeStandard:VFSOpts"), Value(Array{"alldirs", "mapall=nobody", "ro", "sec=krb5:krb5i"}));
    EXPECT_EQ(ds.at("dsAttrTypeNative:clients"), Value(Array{"a", "b"}));
    auto back = CVNFSExportRecord::recordWithDSDictionary(ds);
    EXPECT_EQ(back.identifier(), "/Shared");
    EXPECT_EQ(back.path(), "/Shared");
    EXPECT_EQ(back.dsDictionary(), ds);

    CVNFSExportRecord onlyReadOnly;
    onlyReadOnly.setIdentifier("/ro");
    onlyReadOnly.setReadOnly(true);
    EXPECT_EQ(onlyReadOnly.dsDictionary().at("dsAttrTypeStandard:VFSOpts"), Value("ro"));
}

TEST(NFSExportRecord, IgnoresValuesOfTheWrongShape) {
    const Dictionary dict{
        {"_id_", 5}, {"clients", "notAnArray"}, {"isReadOnly", "yes"}, {"securityMechanisms", Array{1}}};
    const auto record = CVNFSExportRecord::recordWithDictionary(dict);
    EXPECT_EQ(record.identifier(), std::nullopt);
    EXPECT_EQ(record.clients(), std::nullopt);
    EXPECT_FALSE(record.isReadOnly());
    const auto ds = CVNFSExportRecord::recordWithDSDictionary(
        {{"dsAttrTypeStandard:RecordName", Array{}}, {"dsAttrTypeStandard:VFSOpts", Dictionary{}}});
    EXPECT_EQ(ds.identifier(), std::nullopt);
}

}  // namespace
}  // namespace corvane
