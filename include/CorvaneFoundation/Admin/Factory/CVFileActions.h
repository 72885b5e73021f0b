#pragma once

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Factory/CVActionFactoryArguments.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/System/Sharing/CVSharePointRecord.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Catalogue entries for volumes, folders and share points. Each returns a new, unstarted action bound
/// to `session`, or null where a precondition fails. Thread-safe.
struct CORVANE_EXPORT CVFileActions {
    using Session = std::shared_ptr<CVAdminSession>;
    using AdminAction = std::shared_ptr<CVAdminAction>;

    static AdminAction actionToGetVolumesWithSession(const Session& session);
    /// 16-point icons when both sides are at most 16, else 32-point; null without paths.
    static AdminAction actionToGetIconsForPaths(const std::vector<std::string>& paths, CVIconSize size,
                                                const Session& session);
    /// Null for an empty path.
    static AdminAction actionToCreateFolderAtPath(std::string_view path, const Session& session);
    /// Sends the record's dictionary form and its path.
    static AdminAction actionToCreateSharePoint(const CVSharePointRecord& record, const Session& session);
};

}  // namespace corvane
