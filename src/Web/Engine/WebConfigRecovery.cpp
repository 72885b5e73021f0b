// Repairs: a missing critical file put back at open, the factory settings, and the change record.

#include "Web/Engine/CommandRunning.h"
#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfigFile.h"
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/ProxyServer.h"
#include "Web/Engine/WebAppController.h"
#include "Web/Engine/WebConfig.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebPaths.h"
#include "Web/Engine/WebServer.h"
#include "Web/Engine/WebVHost.h"

#include <CorvaneFoundation/Categories/StringAdditions.h>
#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Web/Model/CVWebConfigChangeKeys.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace corvane::web {
namespace {

constexpr std::string_view kSyntaxErrorSuffix = ".syntaxError";
/// Tries at a backup folder name that is not taken yet.
constexpr int kBackupNameAttempts = 100;

bool exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// Compares whole paths, so a copy such as a critical file's ".prev" does not count as critical.
bool isCriticalFile(const std::string& path) {
    for (const auto critical : {kDefaultSiteFilePath, kDefaultSecureSiteFilePath, kVirtualHostGlobalFilePath})
        if (path == underRoot(critical).string()) return true;
    return false;
}

/// `path` without a last "."-separated component "prev" or "default".
std::string withoutCopySuffix(const std::string& path) {
    // At most one suffix is removed: "a.conf.default.prev" becomes "a.conf.default".
    for (const auto suffix : {kPreviousFileSuffix, kDefaultFileSuffix})
        if (path.ends_with(suffix)) return path.substr(0, path.size() - suffix.size());
    return path;
}

std::string replacedOnce(std::string text, std::string_view find, std::string_view replacement) {
    // Only the first occurrence is replaced; a text without it comes back unchanged.
    if (const auto at = text.find(find); at != std::string::npos) text.replace(at, find.size(), replacement);
    return text;
}

/// "sites-previous-unusable-<n>" beside the sites folder, n from 0 to 99998.
std::string backupDirectoryName() {
    const Bytes random = randomBytes(sizeof(std::uint32_t));
    std::uint32_t number = 0;
    // The bytes are copied rather than cast, which avoids alignment trouble, and the length is
    // capped in case fewer arrive.
    std::memcpy(&number, random.data(), std::min(random.size(), sizeof number));
    // The remainder folds large values back, so 99999 gives 0 and 100000 gives 1. Names can
    // repeat, and the caller must be ready to try another.
    return format("%@/sites-previous-unusable-%u", underRoot(kWebConfigDirectory).string(), number % 99999U);
}

/// The sites folder's entries as one line of names, for messages.
std::string siteListing() {
    std::string listing;
    std::error_code error;
    // A listing error just ends the list, since the text is only for messages. An empty or
    // unreadable folder gives "()".
    for (fs::directory_iterator entry(underRoot(kSitesDirectory), error), end; !error && entry != end;
         entry.increment(error)) {
        listing += (listing.empty() ? "" : ", ") + entry->path().filename().string();
    }
    return "(" + listing + ")";
}

}  // namespace

// Works in two stages: put back copies of the missing files and set the service up again, then, if
// the syntax check still fails, fall back to the factory settings. Neither stage raises for a
// failed restart or restore, so that opening can continue.
void WebConfig::recoverMissingCriticalFiles(const std::vector<std::string>& missing) {
    for (const auto& path : missing) {
        resetToPrevious(path);
        // Overwritten on each round: with two files missing, the record and the message name the
        // second.
        configChangeInfo_.errorPath = path;
    }
    configChangeInfo_.configCode = 101;
    configChangeInfo_.errorType = std::string(CVWebConfigChangeErrorMissingFile);
    const std::string message =
        format("Init missing a critical file. Attempted to restore from a previous or default file: %@",
               configChangeInfo_.errorPath.value_or(""));
    webLogError("%@", message);

    std::error_code ignored;
    fs::remove(underRoot(kMetaDataFilePath), ignored);
    (void)runCmd(underRoot(kPromotionToolPath).string(), {.args = {"no-restart"}});
    // Passing true makes a failed restart a log line, so the check below still gets to decide
    // whether the copies were good enough.
    startStopWebServer(true);

    if (webServer_->webConfigIsValid()) {
        configChangeInfo_.configErrorMessage = message;
        configChangeInfo_.action = std::string(CVWebConfigChangeActionRestoredPreviousOrDefaultFile);
        return;
    }
    webLogError("%@", webServer_->configCheckMessage());
    webLogError("Missing one or more required config files; corrupt configuration: Restoring factory settings.");
    // This form returns the failure as text, unlike restoreFactorySettings, which raises it.
    if (const FactoryRestore restore = restoreFactorySettingsOnce(); !restore.succeeded)
        webLogError("%@", restore.failure);
}

void WebConfig::resetToPrevious(const std::string& path) {
    const std::string previous = path + std::string(kPreviousFileSuffix);
    const std::string fallback = path + std::string(kDefaultFileSuffix);
    const bool hasPrevious = exists(previous);
    const bool hasDefault = exists(fallback);
    webLogDebug("resetToPrevious: hasPrevious=%d previousVersionOfConfigErrorFile= %@", hasPrevious, previous);
    webLogDebug("resetToPrevious: hasDefault=%d defaultVersionOfConfigErrorFile= %@", hasDefault, fallback);
    // Leaves before anything is moved, so a file without a copy stays where it is.
    if (!hasPrevious && !hasDefault) return;

    const std::string& source = hasPrevious ? previous : fallback;
    // The target is worked out from the copy's content and can differ from `path`: the file set
    // aside is `path`, the file written is `target`.
    const std::string target = getFileNameFromVirtualHost(source);
    (void)renameAsSyntaxErrorFile(path);
    std::error_code error;
    const bool copied = fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    // Logged as an error even on success, so the line is written at the logger's default level
    // too.
    webLogError("resetToPrevious: copied=%d recoverFile= %@ to configFile=%@", copied, source, target);
    if (!copied) webLogError("resetToPrevious: Failed syntax error recovery from file copy error:%@", error.message());
}

// Strips the copy suffix and, when the copy can be read as a site, makes the port part of the name
// agree with the port inside. A copy "a_34580_b.conf.prev" whose site uses the internal secure
// port gives "a_34543_b.conf".
std::string WebConfig::getFileNameFromVirtualHost(const std::string& source) {
    if (isCriticalFile(source)) return source;
    std::string result = withoutCopySuffix(source);
    webLogDebug("getFileNameFromVirtualHost: result %@", result);
    // Without a readable site there is no port to go by, so here and below only the suffix is
    // removed.
    if (!exists(source)) return result;

    webLogDebug("getFileNameFromVirtualHost: reading file %@", source);
    const WebVHost::SiteFile opened = WebVHost::readFile(source);
    if (!opened.site) return result;
    const std::string& port = opened.site->port;
    webLogDebug("getFileNameFromVirtualHost: siteConfigFile.vHost.port=%@", port);
    std::string_view find, replacement;
    if (port == ProxyServer::internalSecurePort) {
        find = "_34580_";
        replacement = "_34543_";
    } else if (port == ProxyServer::internalPlainPort) {
        find = "_34543_";
        replacement = "_34580_";
    }
    // Any other port leaves `find` empty, and the name only loses its suffix.
    std::string moved = withoutCopySuffix(find.empty() ? source : replacedOnce(source, find, replacement));
    webLogDebug(
        "getFileNameFromVirtualHost: siteConfigFile.vHost.port=%@ findString=%@ replaceString=%@ filePath=%@ "
        "result=%@",
        port, std::string(find), std::string(replacement), source, moved);
    return moved;
}

bool WebConfig::renameAsSyntaxErrorFile(const std::string& path) {
    const std::string aside = path + std::string(kSyntaxErrorSuffix);
    std::error_code error;
    // An earlier file set aside under this name is given up, even when `path` itself is missing.
    fs::remove(aside, error);
    // Nothing to move counts as success, but backupPath is then left as it was.
    if (!exists(path)) return true;
    // rename sets `error` afresh, so a failed removal above does not count as a failed move.
    fs::rename(path, aside, error);
    if (error) {
        webLogError("AttemptRecovery: Failed syntax error recovery from file rename error:%@", error.message());
        return false;
    }
    configChangeInfo_.backupPath = aside;
    webLogError("AttemptRecovery: Moved aside offending file [%@] to %@", path, aside);
    return true;
}

int WebConfig::restoreFactorySettings() {
    FactoryRestore restore = restoreFactorySettingsOnce();
    if (!restore.succeeded) raiseConfigException(std::move(restore.failure));
    return restore.status;
}

WebConfig::FactoryRestore WebConfig::restoreFactorySettingsOnce() {
    // Taken before the move, because the message below has to name the sites that were there.
    const std::string listing = siteListing();
    const auto metaData = ConfigMetaData::defaultConfig(true);
    try {
        metaData->read();
    } catch (const Exception& exception) {
        // An unreadable metadata file must not keep the factory settings from being restored; its
        // jobs are then unknown and stay as they are.
        webLogError("Restoring factory settings without the old web-app jobs: %@", exception.reason());
    }
    // Has to come before the metadata file is deleted, as the jobs to unload are found through the
    // old metadata.
    WebAppController::defaultController(true)->unloadAll(*metaData);

    // Never into a folder that holds an earlier backup.
    const fs::path sites = underRoot(kSitesDirectory);
    std::string backup;
    // Starts as an "already exists" failure so that the loop runs at least once and treats the
    // first try like any other.
    Result<void> moved = fail(Error(std::string(kPosixErrorDomain), EEXIST));
    for (int attempt = 0; attempt < kBackupNameAttempts && !moved; ++attempt) {
        backup = backupDirectoryName();
        moved = renameWithoutReplacing(sites, backup);
        // Only a name already taken is worth another try; any other error would not be cured by a
        // new name and ends the loop at once.
        if (!moved && !(moved.error().domain() == kPosixErrorDomain && moved.error().code() == EEXIST)) break;
    }
    if (!moved) {
        // The status is -1 because no tool has run. The metadata file and the change record are
        // still untouched here, though the web-app jobs have already been unloaded.
        return {false, -1,
                format("Could not move aside the sites folder %@ to %@: %@", sites.string(), backup,
                       moved.error().localizedDescription())};
    }

    std::error_code ignored;
    fs::remove(underRoot(kMetaDataFilePath), ignored);
    const std::string message =
        format("Restored factory settings. Moved aside previous sites config: %@ to %@.", listing, backup);
    // Added after any earlier message, on a new line, so the reason recorded before the restore is
    // not lost.
    configChangeInfo_.configErrorMessage = format("%@\n%@", configChangeInfo_.configErrorMessage.value_or(""), message);
    // Replaces the 101 that recoverMissingCriticalFiles sets. The record is filled in before the
    // tool runs, so configError() reports the moved folder even when the tool then fails.
    configChangeInfo_.configCode = 102;
    configChangeInfo_.action = std::string(CVWebConfigChangeActionFactoryRestoreServiceWithBackup);
    configChangeInfo_.backupPath = backup;
    webLogError("%@", message);

    const RunCmdResult promoted =
        runCmd(underRoot(kPromotionToolPath).string(), {.args = {"no-restart"}, .wantErrors = true});
    (void)ProxyServer::reconstructProxyCustomSitesConfig({});
    // Tested only after the proxy's custom sites have been rebuilt from an empty list, which
    // happens whatever the tool answered.
    if (promoted.status != 0) {
        return {false, promoted.status,
                format("The promotion tool failed to set up the web service again (status %d): %@", promoted.status,
                       promoted.output)};
    }
    webLogError("Restored factory settings");
    webLogDebug("Restored sites config: \n%@.", siteListing());
    return {true, promoted.status, {}};
}

std::optional<Dictionary> WebConfig::configError() const {
    const WebConfigChangeInfo& info = configChangeInfo_;
    if (info.configCode == 0) return std::nullopt;
    // Absent texts become "", except the error type, which becomes the unknown type, so these five
    // keys are present in every status.
    Dictionary status{
        {"configCode", info.configCode},
        {"configErrorMessage", info.configErrorMessage.value_or("")},
        {"errorPath", info.errorPath.value_or("")},
        {std::string(CVWebConfigChangeActionType), info.action.value_or("")},
        {std::string(CVWebConfigChangeErrorType), info.errorType.value_or(std::string(CVWebConfigChangeErrorUnknown))},
    };
    // This key appears only when something was moved aside; a reader must allow for its absence.
    if (info.backupPath) status.emplace(CVWebConfigChangeConfigBackupPath, *info.backupPath);
    return status;
}

void WebConfig::clearConfigError() {
    // A fresh record has code 0, which makes configError() answer none again.
    configChangeInfo_ = WebConfigChangeInfo{};
}

}  // namespace corvane::web
