#pragma once

#include "Web/Engine/ParsedLine.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::web {

class ConfigFile;

/// The model that owns a configuration file (a site, the global listen file, the main file): it makes
/// the file's text when the file is written, and hears of the blocks that open and close while the
/// file is read (a block's opening line before it is added to the lines, its closing line likewise).
class ConfigFileOwner {
public:
    virtual ~ConfigFileOwner() = default;
    /// The whole new text of the file; may raise "ConfigException", and then nothing is written.
    virtual std::string reconstruct() = 0;
    virtual void blockOpened(ConfigFile& file, const ParsedLine& line,
                             const std::shared_ptr<const ParsedContainer>& block);
    virtual void blockClosed(ConfigFile& file, const ParsedLine& line);
};

/// Where a site file's first VirtualHost block listens, as its opening line and the file's name say.
struct SiteOpening {
    std::shared_ptr<const ParsedContainer> block;
    std::optional<std::string> address;  ///< none: the site keeps its default
    std::optional<std::string> port;
};

/// One configuration file on disk: its path, its identifier (the inode number at opening), its lines in
/// order and the model that owns it. Reading splits the text into lines; writing replaces the file
/// atomically with the owner's text, or with the lines' own when there is no owner (each as read unless
/// it was changed, so that the web server reads the file as before), after keeping the
/// old file as its previous copy (path + ".prev", while the property SavePreviousConfigFileWhenUpdating
/// holds).
///
/// A file that exists but could not be read or decoded is never written over. Failures to open, write
/// or rename raise "ConfigException"; nothing is caught. Made only through `open` and held by shared
/// pointer; owners refer back to it weakly. Not for use from two threads at once.
class ConfigFile : public std::enable_shared_from_this<ConfigFile> {
public:
    /// Makes the owner of a site file when the file's first VirtualHost block opens while it is read.
    using SiteMaker = std::function<std::shared_ptr<ConfigFileOwner>(ConfigFile& file, const SiteOpening& opening)>;

    /// Opens `path` without reading it. The configuration folder must exist; a missing file is first
    /// restored from its default copy (path + ".default"). Raises when the path is empty ("configFilePath
    /// is nil"), the folder is missing, or the file cannot be read.
    static std::shared_ptr<ConfigFile> open(const std::string& path, SiteMaker makeSite = {});

    /// A new file object for `path` that holds copies of these lines and nothing else; it has no
    /// identifier and no owner. Its first write creates the file, and refuses to if `path` is taken.
    std::shared_ptr<ConfigFile> makeCopyForPath(std::string path) const;

    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    /// Replaces the lines with the file's current text. A missing file changes nothing; one that cannot
    /// be read or is not UTF-8 leaves no lines and is then never written over. Never raises.
    void read();

    /// Writes the owner's text (or the lines'). Raises when there is no path, the file could not be read,
    /// a new file's path is taken, or the write fails; the file is then untouched.
    void write();

    /// Moves the file to `path` (keeping its previous copy under the new name) and binds this object to
    /// it. Raises, moving nothing, when another file is at `path` or the move fails.
    void newPath(const std::string& path);

    /// Keeps the file as its previous copy (or, without that property, removes it and forgets the
    /// path). False, with an error line, when the move to the previous copy fails.
    bool deleteFile();

    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string path) { filePath_ = std::move(path); }
    /// The inode number in decimal when the file was opened; "" until then.
    const std::string& ID() const { return id_; }
    const std::vector<ParsedLine>& parsedLines() const { return parsedLines_; }
    std::vector<ParsedLine>& parsedLines() { return parsedLines_; }
    const std::string& fileContents() const { return fileContents_; }
    /// The active Include lines and their first arguments without surrounding quotes, in file order.
    const std::vector<ParsedLine>& includeLines() const { return includeLines_; }
    const std::vector<std::string>& includePaths() const { return includePaths_; }
    /// True when the last read found the file but could not read or decode it.
    bool lastReadFailed() const { return lastReadFailed_; }

    const std::shared_ptr<ConfigFileOwner>& owner() const { return owner_; }
    void setOwner(std::shared_ptr<ConfigFileOwner> owner) { owner_ = std::move(owner); }
    bool isMain() const { return isMain_; }
    void setIsMain(bool isMain) { isMain_ = isMain; }

private:
    struct Token {};

public:
    ConfigFile(Token, std::string path, SiteMaker makeSite);

private:
    /// Adds one line read from the file; the first VirtualHost block makes the site.
    void addLine(ParsedLine&& line, std::vector<std::shared_ptr<const ParsedContainer>>& open, bool& siteMade);
    SiteOpening siteOpening(const ParsedLine& line, std::shared_ptr<const ParsedContainer> block) const;
    std::string text();

    std::string filePath_;
    std::string id_;
    std::vector<ParsedLine> parsedLines_;
    std::string fileContents_;
    std::vector<ParsedLine> includeLines_;
    std::vector<std::string> includePaths_;
    std::shared_ptr<ConfigFileOwner> owner_;
    SiteMaker makeSite_;
    bool isMain_ = false;
    bool lastReadFailed_ = false;
    bool mustCreate_ = false;
};

}  // namespace corvane::web
