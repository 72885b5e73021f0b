/*
 * Follows a configuration file through its life: opening, reading into lines, writing, copying,
 * renaming and deleting. A file must be opened and then read; during the read the first
 * VirtualHost block may bring in an owner, which from then on supplies the text to be written.
 * Most tests compare the bytes on disk afterwards, because the rule behind them is that a failed
 * step raises a ConfigException and leaves existing files as they were.
 */
#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfigFile.h"
#include "Web/Engine/ConfiggerPlist.h"
#include "Web/WebScratchRoot.h"

#include <CorvaneFoundation/Platform/PropertyList.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace corvane::web {
namespace {

namespace fs = std::filesystem;
using testing::WebScratchRoot;

/// The reason of the "ConfigException" that `body` raises, or "" when it raises none.
template <class Body>
std::string configFailure(Body body) {
    // An Exception of another kind fails the check but still returns its reason. Tests that
    // compare the result with "" only ask whether anything was raised, not what it said.
    try {
        body();
    } catch (const Exception& e) {
        EXPECT_TRUE(isConfigException(e)) << e.what();
        return e.reason();
    }
    return {};
}

/// An owner that writes a fixed text and records what it heard while the file was read.
class RecordingOwner final : public ConfigFileOwner {
public:
    explicit RecordingOwner(SiteOpening opening = {}) : opening(std::move(opening)) {}

    std::string reconstruct() override { return text; }
    void blockOpened(ConfigFile& file, const ParsedLine& line, const std::shared_ptr<const ParsedContainer>&) override {
        // The number is how many lines the file had kept when the call came. It shows that an
        // owner hears of a block before the line that opens or closes it is added.
        heard.push_back("open " + line.cmd() + " after " + std::to_string(file.parsedLines().size()));
    }
    void blockClosed(ConfigFile& file, const ParsedLine& line) override {
        heard.push_back("close " + line.cmd() + " after " + std::to_string(file.parsedLines().size()));
    }

    SiteOpening opening;
    std::string text = "owner text\n";
    std::vector<std::string> heard;
};

struct ConfigFileTest : ::testing::Test {
    std::string site(const std::string& name, const std::string& text) const {
        return scratch.write(scratch.configDirectory() / "sites" / name, text).string();
    }
    // Changes the setting through the property list that the engine itself consults. It applies to
    // steps taken after the call, so a test can use both settings in turn.
    void setSavePrevious(bool save) const {
        const Dictionary properties{{"WebConfig", Dictionary{{"SavePreviousConfigFileWhenUpdating", save}}}};
        const auto bytes = writePropertyList(Value(properties), PropertyListFormat::Xml);
        scratch.write(ConfiggerPlist::plistPath(), std::string(bytes->begin(), bytes->end()));
    }
    // The maker is handed over when the file is opened, but is not called until read() meets a
    // VirtualHost line.
    static std::shared_ptr<ConfigFile> openAndRead(const std::string& path, ConfigFile::SiteMaker maker = {}) {
        auto file = ConfigFile::open(path, std::move(maker));
        file->read();
        return file;
    }

    WebScratchRoot scratch;
};

TEST_F(ConfigFileTest, OpeningNeedsAPathTheFolderAndAReadableFile) {
    EXPECT_EQ(configFailure([] { ConfigFile::open(""); }), "configFilePath  is nil");
    const std::string missing = (scratch.configDirectory() / "missing.conf").string();
    EXPECT_EQ(configFailure([&] { ConfigFile::open(missing); }), missing + " is not readable");

    // With a ".default" copy beside it, a missing file is made from that copy and opening succeeds
    // where it failed just before.
    scratch.write(missing + ".default", "Listen 80\n");
    const auto restored = openAndRead(missing);
    EXPECT_EQ(WebScratchRoot::read(missing), "Listen 80\n");
    struct stat info {};
    ASSERT_EQ(::stat(missing.c_str(), &info), 0);
    // A file's ID is its inode number in decimal, so it can be compared with what stat() reports.
    EXPECT_EQ(restored->ID(), std::to_string(info.st_ino));

    // With the whole folder gone, the folder is reported and not the file. The message gives the
    // product path, without the scratch root in front.
    fs::remove_all(scratch.configDirectory());
    EXPECT_EQ(configFailure([&] { ConfigFile::open(missing); }), "Missing/Library/Corvane/Web/Config/apache2");
}

TEST_F(ConfigFileTest, WritesItsOwnLinesBackAndCollectsIncludes) {
    // Covers a CRLF ending, a quoted path with a blank, a commented Include, one in lower case,
    // and one without a path.
    const std::string path = site("plain.conf",
                                  "a  b\r\n"
                                  "Include \"/x y/one.conf\"\n"
                                  "#Include /commented.conf\n"
                                  "  include   two.conf\n"
                                  "Include\n");
    const auto file = openAndRead(path);
    ASSERT_EQ(file->parsedLines().size(), 6u);
    EXPECT_EQ(file->parsedLines()[0].line(), "a  b");
    EXPECT_EQ(file->parsedLines()[5].lineNumber(), 6);
    // The directive is recognised in any case and quotes are taken off. The commented line is
    // passed over, while the bare Include still counts and gives an empty path.
    EXPECT_EQ(file->includePaths(), (std::vector<std::string>{"/x y/one.conf", "two.conf", ""}));
    EXPECT_EQ(file->includeLines().size(), 3u);

    file->write();
    // Each of the six entries is written with a newline, so the empty last one adds a blank line.
    // The carriage return is gone, but the blanks inside the lines are kept.
    EXPECT_EQ(WebScratchRoot::read(path),
              "a  b\nInclude \"/x y/one.conf\"\n#Include /commented.conf\n  include   two.conf\nInclude\n\n");
    EXPECT_EQ(WebScratchRoot::read(path + ".prev"), file->fileContents());
}

TEST_F(ConfigFileTest, TheFirstVirtualHostBlockMakesTheSiteThatHearsItsBlocks) {
    std::shared_ptr<RecordingOwner> made;
    int makes = 0;
    const auto maker = [&](ConfigFile&, const SiteOpening& opening) {
        ++makes;
        made = std::make_shared<RecordingOwner>(opening);
        return made;
    };
    const auto file = openAndRead(site("0000_127.0.0.1_34580_.conf",
                                       "ServerName x\n<VirtualHost 127.0.0.1:34580>\n\t<Directory /a>\n\t</Directory>\n"
                                       "</VirtualHost>\n<VirtualHost 127.0.0.1:80>\n</VirtualHost>\n"),
                                  maker);
    // The second VirtualHost block makes no second site. Its opening and closing go to the owner
    // that the first one brought in.
    EXPECT_EQ(makes, 1);
    ASSERT_EQ(file->owner(), made);
    EXPECT_EQ(made->heard, (std::vector<std::string>{"open VirtualHost after 1", "open Directory after 2",
                                                     "close Directory after 3", "close VirtualHost after 4",
                                                     "open VirtualHost after 5", "close VirtualHost after 6"}));
    EXPECT_EQ(made->opening.block->cmd, "VirtualHost");
    EXPECT_EQ(made->opening.block->arg, "127.0.0.1:34580");
    EXPECT_EQ(file->parsedLines()[2].containedBy()->cmd, "Directory");
    EXPECT_EQ(file->parsedLines()[2].containedBy()->parentContainer, made->opening.block);

    // Once there is an owner, its text replaces the whole file, including the ServerName line
    // outside the blocks.
    file->write();
    EXPECT_EQ(WebScratchRoot::read(file->filePath()), "owner text\n");
}

TEST_F(ConfigFileTest, TheSiteListensWhereItsLineAndItsFileNameSay) {
    struct Case {
        const char* fileName;
        const char* listen;
        std::optional<std::string> address, port;
    } cases[] = {
        {"0000_any_34580_shop.conf", "127.0.0.1:34580", "*", "34580"},
        {"0000_10.0.0.1_8080_shop.conf", "127.0.0.1:8080", "10.0.0.1", "8080"},
        {"0000_10.0.0.1_8080_shop.conf", "10.0.0.2:8080", "10.0.0.2", "8080"},
        {"shop.conf", "127.0.0.1:34580", "127.0.0.1", "34580"},
        {"0000_fe80::1_34580_shop.conf", "[fe80::1]:34580", "fe80::1", "34580"},
        {"0000_fe80::1_34580_shop.conf", "[fe80::1]", "fe80::1", std::nullopt},
        {"0000_x_1_shop.conf", "fe80::1:80", std::nullopt, std::nullopt},
        {"0000_x_1_shop.conf", "*", std::nullopt, std::nullopt},
        {"0000_x_1_shop.conf", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fileName) + " " + c.listen);
        // Stays empty when the maker is never called, so the check after the read tells that case
        // from a site with no address.
        std::optional<SiteOpening> seen;
        openAndRead(site(c.fileName, std::string("<VirtualHost ") + c.listen + ">\n</VirtualHost>\n"),
                    [&](ConfigFile&, const SiteOpening& opening) {
                        seen = opening;
                        return std::make_shared<RecordingOwner>();
                    });
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->address, c.address);
        EXPECT_EQ(seen->port, c.port);
    }
}

TEST_F(ConfigFileTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    // The byte E9 followed by a newline is not valid UTF-8. read() does not raise on it; it sets
    // lastReadFailed() and keeps no lines.
    const std::string path = site("latin1.conf", "ServerName caf\xe9\n");
    const auto file = openAndRead(path);
    EXPECT_TRUE(file->lastReadFailed());
    EXPECT_TRUE(file->parsedLines().empty());
    // The owner has text ready to be written, so the refusal below comes from the failed read and
    // not from a lack of content.
    file->setOwner(std::make_shared<RecordingOwner>());
    EXPECT_NE(configFailure([&] { file->write(); }), "");
    EXPECT_EQ(WebScratchRoot::read(path), "ServerName caf\xe9\n");
    EXPECT_FALSE(fs::exists(path + ".prev"));
}

TEST_F(ConfigFileTest, AFailedWriteRaisesAndLeavesTheFile) {
    const std::string path = site("site.conf", "Listen 80\n");
    const auto file = openAndRead(path);
    // The target folder does not exist, so the write cannot succeed and has to raise.
    file->setFilePath((scratch.configDirectory() / "no-such-folder" / "site.conf").string());
    EXPECT_NE(configFailure([&] { file->write(); }), "");

    file->setFilePath("");
    EXPECT_EQ(configFailure([&] { file->write(); }), "ConfigFile failed to write: no file path");
}

TEST_F(ConfigFileTest, ANewFileIsCreatedOnlyWhereNoneIs) {
    const auto templateFile = openAndRead(site("template.conf", "Listen 80\n"));
    const std::string taken = site("0000_any_80_shop.conf", "Listen 81\n");
    const auto onTaken = templateFile->makeCopyForPath(taken);
    // The copy has no ID because it has no file of its own yet. Such a copy may create a file but
    // not replace one, so the write to the taken path raises and "Listen 81" stays.
    EXPECT_EQ(onTaken->ID(), "");
    EXPECT_NE(configFailure([&] { onTaken->write(); }), "");
    EXPECT_EQ(WebScratchRoot::read(taken), "Listen 81\n");

    const std::string free = (scratch.configDirectory() / "sites" / "0000_any_80_new.conf").string();
    const auto created = templateFile->makeCopyForPath(free);
    created->write();
    // After the first write the file belongs to this object, so writing it again is an ordinary
    // update and must not be refused as a path already taken.
    created->write();
    EXPECT_EQ(WebScratchRoot::read(free), "Listen 80\n\n");
    EXPECT_EQ(templateFile->filePath(), (scratch.configDirectory() / "sites" / "template.conf").string());
}

TEST_F(ConfigFileTest, ARenameNeverLandsOnAnotherFile) {
    const std::string old = site("0000_any_80_a.conf", "A\n");
    const std::string other = site("0000_any_80_b.conf", "B\n");
    const auto file = openAndRead(old);

    // Renaming to the same path must be harmless, although a file, namely its own, already stands
    // there.
    file->newPath(old);
    EXPECT_EQ(WebScratchRoot::read(old), "A\n");

    // The refusal must leave everything as it was: both files with their text, and the object
    // still pointing to its old path.
    EXPECT_NE(configFailure([&] { file->newPath(other); }), "");
    EXPECT_EQ(file->filePath(), old);
    EXPECT_EQ(WebScratchRoot::read(old), "A\n");
    EXPECT_EQ(WebScratchRoot::read(other), "B\n");

    const std::string renamed = (scratch.configDirectory() / "sites" / "0000_any_80_c.conf").string();
    file->newPath(renamed);
    EXPECT_EQ(file->filePath(), renamed);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(WebScratchRoot::read(renamed), "A\n");
    // The previous copy goes under the new name, beside the renamed file.
    EXPECT_EQ(WebScratchRoot::read(renamed + ".prev"), "A\n");
}

TEST_F(ConfigFileTest, DeletingKeepsThePreviousCopyUnlessTheyAreSwitchedOff) {
    const std::string kept = site("kept.conf", "K\n");
    const auto keptFile = openAndRead(kept);
    EXPECT_TRUE(keptFile->deleteFile());
    // With previous copies on, deleting leaves the text behind as ".prev" and the object keeps its
    // path. A second call finds nothing to delete and still answers true.
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(WebScratchRoot::read(kept + ".prev"), "K\n");
    EXPECT_EQ(keptFile->filePath(), kept);
    EXPECT_TRUE(keptFile->deleteFile());

    setSavePrevious(false);
    const std::string gone = site("gone.conf", "G\n");
    const auto goneFile = openAndRead(gone);
    // This write would normally leave a ".prev" file, so its absence shows that the setting holds
    // for writing as well as for deleting.
    goneFile->write();
    EXPECT_FALSE(fs::exists(gone + ".prev"));
    EXPECT_TRUE(goneFile->deleteFile());
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(gone + ".prev"));
    // With no previous copy the path is cleared as well, unlike in the first half.
    EXPECT_EQ(goneFile->filePath(), "");
}

}  // namespace
}  // namespace corvane::web
