#include <CorvaneFoundation/Admin/Factory/CVFileActions.h>

#include <CorvaneFoundation/Admin/Session/CVServerPluginNames.h>

#include "Admin/Factory/FactoryBuilder.h"

namespace corvane {

using namespace factory;
using AdminAction = CVFileActions::AdminAction;

AdminAction CVFileActions::actionToGetVolumesWithSession(const Session& session) {
    return adminAction(CVServerPluginNameFileBrowser, command("getVolumeList"), localized("Getting list of volumes"),
                       session);
}

AdminAction CVFileActions::actionToGetIconsForPaths(const std::vector<std::string>& paths, CVIconSize size,
                                                    const Session& session) {
    if (paths.empty()) return nullptr;
    const bool small = size.width <= 16.0 && size.height <= 16.0;
    return adminAction(
        CVServerPluginNameFileBrowser,
        command("getIconsForPaths", {{"variant", small ? "withIcon16" : "withIcon32"}, {"pathsArray", arrayOf(paths)}}),
        localized("Getting file icons"), session);
}

AdminAction CVFileActions::actionToCreateFolderAtPath(std::string_view path, const Session& session) {
    if (path.empty()) return nullptr;
    return adminAction(CVServerPluginNameFileBrowser,
                       command("newFolder", {{"path", std::string(path)}, {"softFailure", true}}),
                       localized("Creating folder"), session);
}

AdminAction CVFileActions::actionToCreateSharePoint(const CVSharePointRecord& record, const Session& session) {
    Dictionary optionalArguments;
    putIfPresent(optionalArguments, "path", record.path());
    return adminAction(
        CVServerPluginNameSharing,
        command("writeSettings", {{"configuration", Dictionary{{"sharePointRecord", record.dictionary()}}},
                                  {"optionalArguments", std::move(optionalArguments)}}),
        localized("Creating share point"), session);
}

}  // namespace corvane
