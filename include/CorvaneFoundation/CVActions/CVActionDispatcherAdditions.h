#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class CVAction;

/// The entry of an action's user info that holds its coalescing key.
inline constexpr std::string_view CVActionCoalescingKeyUserInfoKey = "__coalescingKey";

/// The key by which a dispatcher coalesces waiting actions (CVActionDispatcher), when the action has one.
CORVANE_EXPORT std::optional<std::string> coalescingKey(const CVAction& action);
/// Sets or (with none) removes the key in a copy of the action's user info, started when there is none
/// and a key is given, and stores the copy back.
CORVANE_EXPORT void setCoalescingKey(CVAction& action, std::optional<std::string> key);

}  // namespace corvane
