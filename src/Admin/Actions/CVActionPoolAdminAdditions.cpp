#include <CorvaneFoundation/Admin/Actions/CVActionPoolAdminAdditions.h>

namespace corvane {

std::shared_ptr<CVActionPool> poolWithAdminAction(const CVAdminAction& action,
                                                  const std::vector<std::shared_ptr<CVAdminSession>>& sessions) {
    auto pool = CVActionPool::pool();
    for (const auto& session : sessions) {
        auto copy = std::dynamic_pointer_cast<CVAdminAction>(action.copy());
        if (!copy) continue;  // a subclass whose copy is no admin action sends nothing
        copy->setSession(session);
        pool->addAction(copy);
    }
    return pool;
}

}  // namespace corvane
