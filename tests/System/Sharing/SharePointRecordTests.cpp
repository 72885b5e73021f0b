// The share-point record through its dictionary and directory forms.

#include <CorvaneFoundation/System/Sharing/CVSharePointRecord.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(SharePointRecord, TakesItsIdentifierFromIdPathOrName) {
    CVSharePointRecord record;
    record.setName("Public");
    EXPECT_EQ(record.identifier(), "Public");
    record.setPath("/Shared/Public");
    EXPECT_EQ(record.identifier(), "/Shared/Public");
    record.setIdentifier("ABC");
    EXPECT_EQ(record.identifier(), "ABC");
    record.setPath(std::nullopt);
    EXPECT_FALSE(record.properties().contains("path"));
}

TEST(SharePointRecord, RoundTripsThroughTheDictionaryFormWithItsExport) {
    CVSharePointRecord record;
    record.setPath("/Shared");
    record.setSharedOverSMB(true);
    record.setAutomountFileSystemType(2);
    Dictionary dict = record.dictionary();
    EXPECT_EQ(dict.at("nfsExportRecord"), Value(Array{}));
    EXPECT_EQ(dict.at("_id_"), Value("/Shared"));

    CVNFSExportRecord exported;
    exported.setPath("/Shared");
    exported.setReadOnly(true);
    record.setNFSExportRecord(exported);
    const auto copy = CVSharePointRecord::recordWithDictionary(record.dictionary());
    ASSERT_TRUE(copy.nfsExportRecord());
    EXPECT_EQ(copy.nfsExportRecord()->dictionary(), exported.dictionary());
    EXPECT_TRUE(copy.isSharedOverSMB());
    EXPECT_EQ(copy.automountFileSystemType(), 2);
    EXPECT_FALSE(copy.properties().contains("nfsExportRecord"));

    // An empty export list leaves the export that the record holds.
    auto kept = copy;
    kept.addAttributesFromDictionary(dict);
    ASSERT_TRUE(kept.nfsExportRecord());
    EXPECT_EQ(kept.nfsExportRecord()->dictionary(), exported.dictionary());
}

TEST(SharePointRecord, RoundTripsThroughTheDirectoryForm) {
    CVSharePointRecord record;
    record.setName("Public");
    record.setPath("/Shared/Public");
    record.setSharedOverSMB(true);
    record.setGuestAccessEnabledOverAFP(false);
    record.setAutomountFileSystemType(2);
    record.setIdentifier("id-1");
    record.setText("customAttribute", "kept");
    const Dictionary ds = record.dsDictionary();
    EXPECT_EQ(ds.at("dsAttrTypeNative:smb_shared"), Value("1"));
    EXPECT_EQ(ds.at("dsAttrTypeNative:afp_guestaccess"), Value("0"));
    EXPECT_EQ(ds.at("dsAttrTypeNative:amt_file_system"), Value("2"));
    EXPECT_EQ(ds.at("dsAttrTypeStandard:RecordName"), Value("Public"));
    EXPECT_EQ(ds.at("customAttribute"), Value("kept"));
    EXPECT_FALSE(ds.contains("_id_"));
    EXPECT_FALSE(ds.contains("isIndexingEnabled"));
    EXPECT_TRUE(record.properties().contains("isIndexingEnabled"));

    auto back = CVSharePointRecord::recordWithDSDictionary(ds);
    EXPECT_TRUE(back.isSharedOverSMB());
    EXPECT_FALSE(back.isGuestAccessEnabledOverAFP());
    EXPECT_EQ(back.automountFileSystemType(), 2);
    EXPECT_EQ(back.path(), "/Shared/Public");
    EXPECT_EQ(back.text("customAttribute"), "kept");
    EXPECT_EQ(back.dsDictionary(), ds);
}

TEST(SharePointRecord, ReadsDirectoryRecordsOfEveryShape) {
    const auto record = CVSharePointRecord::recordWithDSDictionary({
        {"dsAttrTypeNative:amt_ds_path", Array{"Automount"}},
        {"dsAttrTypeNative:smb_shared", "yes"},
        {"dsAttrTypeNative:ftp_shared", Array{"1", "1"}},
        {"dsAttrTypeNative:amt_file_system", "x"},
        {"dsAttrTypeStandard:RecordType", "dsRecTypeStandard:SharePoints"},
        {"dsAttrTypeNative:afp_name", 7},
    });
    EXPECT_EQ(record.automountDSPath(), "/Automount");
    EXPECT_FALSE(record.isSharedOverSMB());
    EXPECT_FALSE(record.isSharedOverFTP());
    EXPECT_EQ(record.automountFileSystemType(), 0);
    EXPECT_EQ(record.nameOverAFP(), std::nullopt);
    EXPECT_FALSE(record.properties().contains("dsAttrTypeStandard:RecordType"));
}

TEST(SharePointRecord, MapsItsTableBothWays) {
    EXPECT_EQ(CVSharePointRecord::dsKeyForObjectKey("smbEncrypted"), "dsAttrTypeNative:smb_sealed");
    EXPECT_EQ(CVSharePointRecord::objectKeyForDsKey("dsAttrTypeNative:smb_sealed"), "smbEncrypted");
    EXPECT_EQ(CVSharePointRecord::objectKeyForDsKey("smbEncrypted"), std::nullopt);
    EXPECT_EQ(CVSharePointRecord::typeForObjectKey("automountFileSystemType"), "Int");
    EXPECT_EQ(CVSharePointRecord::typeForObjectKey("isIndexingEnabled"), std::nullopt);
    EXPECT_EQ(CVSharePointRecord::objectKeyToDsKeyMappings().size(), 2 * CVSharePointRecord::attributes().size());
}

}  // namespace
}  // namespace corvane
