#include "Web/Engine/ConfigFile.h"

#include "Platform/FileChangesTesting.h"
#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/TextHelpers.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebPaths.h"

#include <CorvaneFoundation/Categories/TextComponents.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/RegularExpression.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace corvane::web {
namespace {

/// What ends a line besides its line feed.
constexpr std::string_view kLineBreaks = "\r\v\f";

bool savesPreviousCopies() {
    return ConfiggerPlist::isEnabled(kSavePreviousConfigFileWhenUpdatingKey, true);
}

// Asked of the system directly: a path object would first split the name into its parts.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// Replaces `copy` with a copy of `original` in one step, so that a copy is always whole; failures are
/// ignored, as a previous copy is a courtesy.
void keepCopy(const std::string& original, const std::string& copy) {
    if (auto bytes = readFile(original)) (void)replaceFile(copy, std::span<const std::uint8_t>(*bytes));
}

/// The inode number of the regular file at `path` in decimal, or none when it cannot be opened for reading.
std::optional<std::string> readableInode(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!ok) return std::nullopt;
    return std::to_string(info.st_ino);
}

/// The address field of a site file's name ("0000_<address>_<port>_<name>.conf"), "" when it has none.
/// The name writes every address ("*") as "any".
std::string fileNameAddress(const std::string& path) {
    const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);  // all of it without a '/'
    const std::vector<std::string> fields = splitText(name, '_');
    if (fields.size() <= 2) return {};
    return fields[1] == "any" ? "*" : fields[1];
}

}  // namespace

void ConfigFileOwner::blockOpened(ConfigFile&, const ParsedLine&, const std::shared_ptr<const ParsedContainer>&) {}
void ConfigFileOwner::blockClosed(ConfigFile&, const ParsedLine&) {}

ConfigFile::ConfigFile(Token, std::string path, SiteMaker makeSite)
    : filePath_(std::move(path)), makeSite_(std::move(makeSite)) {}

std::shared_ptr<ConfigFile> ConfigFile::open(const std::string& path, SiteMaker makeSite) {
    if (path.empty()) raiseConfigException("configFilePath  is nil");
    if (!isDirectory(underRoot(kWebConfigDirectory).string())) {
        raiseConfigException("Missing" + std::string(kWebConfigDirectory));
    }
    if (!exists(path)) {
        std::error_code error;
        fs::copy_file(path + std::string(kDefaultFileSuffix), path, error);
        if (error) webLogError("CVWebConfig: Couldn't restore config file '%s'", path);
    }
    auto inode = readableInode(path);
    if (!inode) raiseConfigException(path + " is not readable");
    auto file = std::make_shared<ConfigFile>(Token{}, path, std::move(makeSite));
    file->id_ = std::move(*inode);
    return file;
}

std::shared_ptr<ConfigFile> ConfigFile::makeCopyForPath(std::string path) const {
    auto copy = std::make_shared<ConfigFile>(Token{}, std::move(path), makeSite_);
    copy->parsedLines_ = parsedLines_;
    copy->fileContents_ = fileContents_;
    copy->includeLines_ = includeLines_;
    copy->includePaths_ = includePaths_;
    copy->isMain_ = isMain_;
    copy->mustCreate_ = true;
    return copy;
}

void ConfigFile::read() {
    if (filePath_.empty()) {
        webLogDebug("ConfigFile Processing failed no filePath");
        return;
    }
    if (!exists(filePath_)) {
        webLogDebug("ConfigFile Processing failed'%s'", filePath_);
        return;
    }
    webLogInfo("ConfigFile Processing'%s'", filePath_);
    parsedLines_.clear();
    includeLines_.clear();
    includePaths_.clear();
    fileContents_.clear();
    lastReadFailed_ = false;

    const auto bytes = readFile(filePath_);
    if (!bytes && bytes.error().domain() == kPosixErrorDomain && bytes.error().code() == ENOENT) return;
    std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    if (!bytes || !isValidUtf8(text)) {
        lastReadFailed_ = true;
        webLogError("ConfigFile cannot read '%s' as UTF-8 text: %@", filePath_,
                    bytes ? std::string("not UTF-8") : bytes.error().localizedDescription());
        return;
    }
    fileContents_ = std::move(text);

    std::vector<std::shared_ptr<const ParsedContainer>> open;
    bool siteMade = false;
    const std::string_view contents = fileContents_;
    parsedLines_.reserve(static_cast<std::size_t>(std::ranges::count(contents, '\n')) + 1);
    std::int64_t number = 0;
    for (std::size_t start = 0;;) {
        const auto end = contents.find('\n', start);
        const auto piece = contents.substr(start, end == std::string_view::npos ? end : end - start);
        ParsedLine line{std::string(trimmed(piece, kLineBreaks))};
        line.setLineNumber(++number);
        addLine(std::move(line), open, siteMade);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

void ConfigFile::addLine(ParsedLine&& line, std::vector<std::shared_ptr<const ParsedContainer>>& open, bool& siteMade) {
    if (line.isStartContainer()) {
        auto block = std::make_shared<const ParsedContainer>(
            ParsedContainer{line.cmd(), line.getArg(0), open.empty() ? nullptr : open.back()});
        if (!siteMade && makeSite_ && equalsIgnoringCase(line.cmd(), "VirtualHost")) {
            owner_ = makeSite_(*this, siteOpening(line, block));
            siteMade = true;
        }
        if (owner_) owner_->blockOpened(*this, line, block);
        open.push_back(block);
        line.setContainedBy(std::move(block));
    } else if (line.isCloseContainer()) {
        if (owner_) owner_->blockClosed(*this, line);
        if (!open.empty()) {
            line.setContainedBy(open.back());
            open.pop_back();
        }
    } else if (!open.empty()) {
        line.setContainedBy(open.back());
    }
    if (equalsIgnoringCase(line.cmd(), "include") && !line.isCommentedOut()) {
        includePaths_.push_back(deQuote(line.getArg(0)));
        includeLines_.push_back(line);
    }
    parsedLines_.push_back(std::move(line));
}

SiteOpening ConfigFile::siteOpening(const ParsedLine& line, std::shared_ptr<const ParsedContainer> block) const {
    SiteOpening opening{std::move(block), std::nullopt, std::nullopt};
    const std::string listen = line.argAsString();
    const std::vector<std::string> parts = splitText(listen, ':');
    if (parts.size() > 2) {
        // An IPv6 address in brackets, then its port: "[fe80::1]:34580".
        static const auto brackets = RegularExpression::make("\\[(.*)\\]", RegularExpression::CaseInsensitive);
        const auto match = brackets ? brackets->firstMatch(listen) : std::nullopt;
        if (!match) return opening;
        opening.address = deEmbrace(match->text);
        const auto after = listen.find(match->text) + match->text.size();
        if (after < listen.size() && listen[after] == ':') opening.port = parts.back();
    } else if (parts.size() == 2) {
        opening.address = parts[0];
        opening.port = parts[1];
    } else {
        return opening;
    }
    if (const std::string fromName = fileNameAddress(filePath_); *opening.address == "127.0.0.1" && !fromName.empty()) {
        opening.address = fromName;
    }
    return opening;
}

std::string ConfigFile::text() {
    if (owner_) return owner_->reconstruct();
    std::string text;
    for (const auto& line : parsedLines_) text += line.reconstructPreservingLayout();
    return text;
}

void ConfigFile::write() {
    const std::string contents = text();
    if (filePath_.empty()) {
        webLogError("ConfigFile failed to write: no file path\n");
        raiseConfigException("ConfigFile failed to write: no file path");
    }
    if (lastReadFailed_) {
        raiseConfigException(format("ConfigFile will not write over '%@', which could not be read", filePath_));
    }
    if (mustCreate_ && exists(filePath_)) {
        raiseConfigException(format("ConfigFile will not write over '%@', which belongs to another file", filePath_));
    }
    if (savesPreviousCopies() && exists(filePath_)) keepCopy(filePath_, filePath_ + std::string(kPreviousFileSuffix));
    webLogInfo("Writing %@\n", filePath_);
    webLogDebug("%@", contents);
    if (auto written = replaceFile(filePath_, contents); !written) {
        raiseConfigException(
            format("ConfigFile failed to write '%@': %@", filePath_, written.error().localizedDescription()));
    }
    mustCreate_ = false;
}

void ConfigFile::newPath(const std::string& path) {
    webLogInfo("ConfigFile newPath path '%@' to path '%@'", filePath_, path);
    if (path == filePath_) return;
    std::error_code ignored;
    if (exists(filePath_) && fs::equivalent(filePath_, path, ignored)) {
        filePath_ = path;
        return;
    }
    if (exists(filePath_)) {
        webLogInfo("ConfigFile Renaming config file from path '%@' to path '%@'", filePath_, path);
        struct stat taken {};
        if (::lstat(path.c_str(), &taken) == 0) {
            raiseConfigException(
                format("ConfigFile will not rename '%@' to '%@', where another file is", filePath_, path));
        }
        if (savesPreviousCopies()) keepCopy(filePath_, path + std::string(kPreviousFileSuffix));
        if (auto moved = renameWithoutReplacing(filePath_, path); !moved) {
            raiseConfigException(format("ConfigFile failed to rename '%@' to '%@': %@", filePath_, path,
                                        moved.error().localizedDescription()));
        }
    } else if (exists(path)) {
        raiseConfigException(format("ConfigFile will not move '%@' to '%@', where another file is", filePath_, path));
    }
    filePath_ = path;
}

bool ConfigFile::deleteFile() {
    webLogInfo("ConfigFile Deleting config file at path %s", filePath_);
    if (savesPreviousCopies()) {
        if (!exists(filePath_)) return true;
        const std::string previous = filePath_ + std::string(kPreviousFileSuffix);
        if (auto moved = renameReplacing(filePath_, previous); !moved) {
            webLogError("CVWebConfig: Couldn't rename config file '%s' to '%s' \n error=%s", filePath_, previous,
                        moved.error().localizedDescription());
            return false;
        }
        return true;
    }
    std::error_code ignored;
    beforeFileChange();
    fs::remove(filePath_, ignored);
    filePath_.clear();
    return true;
}

}  // namespace corvane::web
