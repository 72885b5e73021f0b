#include <CorvaneFoundation/CVActions/CVActionDispatcherAdditions.h>

#include <CorvaneFoundation/CVActions/CVAction.h>

namespace corvane {

std::optional<std::string> coalescingKey(const CVAction& action) {
    const auto info = action.userInfo();
    if (!info) return std::nullopt;
    const auto at = info->find(CVActionCoalescingKeyUserInfoKey);
    if (at == info->end() || !at->second.string()) return std::nullopt;
    return *at->second.string();
}

void setCoalescingKey(CVAction& action, std::optional<std::string> key) {
    auto info = action.userInfo();
    if (!info && !key) return;
    if (!info) info.emplace();
    if (key)
        info->insert_or_assign(std::string(CVActionCoalescingKeyUserInfoKey), Value(std::move(*key)));
    else
        info->erase(std::string(CVActionCoalescingKeyUserInfoKey));
    action.setUserInfo(std::move(info));
}

}  // namespace corvane
