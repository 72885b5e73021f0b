#pragma once

#include <string_view>

namespace corvane {

/// The domain of errors of actions and admin requests.
inline constexpr std::string_view CVActionErrorDomain = "CVActionErrorDomain";

/// Codes of CVActionErrorDomain. A server's own non-zero status code may also appear as a code.
enum CVActionErrorCode : int {
    CVActionErrorChildFailed = -1,  ///< a child or member failed, or a composite action failed
    CVActionErrorServerError = 0,   ///< any other server error text
    CVActionErrorAuthentication = 401,
    CVActionErrorAuthorization = 403,
    CVActionErrorPluginLoad = 404,
    CVActionErrorTimedOut = 408,
    CVActionErrorCancelledByUser = 498,
    CVActionErrorNetwork = 499,
    CVActionErrorUnknownCommand = 501,
    CVActionErrorUnknown = 1000,
};

/// The key, in an error's user info, of the array of child actions that failed.
inline constexpr std::string_view CVActionErrorActionsKey = "CVActionErrorActionsKey";

/// Posted on the default notification center with the action as the sender and no user info.
inline constexpr std::string_view CVActionStartedNotification = "CVActionStartedNotification";
inline constexpr std::string_view CVActionFinishedNotification = "CVActionFinishedNotification";

}  // namespace corvane
