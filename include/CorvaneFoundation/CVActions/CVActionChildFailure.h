#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <vector>

namespace corvane {

class CVAction;

/// The error of a container whose children failed: (CVActionErrorDomain, -1, "A child action failed"),
/// with `failed` under CVActionErrorActionsKey. The error holds the actions (shared ownership), each as
/// a coded object of class "CVAction" that archives its description.
CORVANE_EXPORT Error childFailureError(std::vector<std::shared_ptr<CVAction>> failed);

/// The actions that `error` lists under CVActionErrorActionsKey, in order; empty for any other error.
CORVANE_EXPORT std::vector<std::shared_ptr<CVAction>> failedActionsInError(const Error& error);

}  // namespace corvane
