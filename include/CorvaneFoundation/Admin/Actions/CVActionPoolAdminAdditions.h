#pragma once

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Session/CVAdminSession.h>
#include <CorvaneFoundation/CVActions/CVActionPool.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <vector>

namespace corvane {

/// A new pool holding, for each of `sessions` in order, a copy of `action` (CVAdminAction::copy) whose
/// session is that session. The sessions are not owned by the copies: the caller keeps them alive.
CORVANE_EXPORT std::shared_ptr<CVActionPool> poolWithAdminAction(
    const CVAdminAction& action, const std::vector<std::shared_ptr<CVAdminSession>>& sessions);

}  // namespace corvane
