#pragma once

#include "Web/Engine/SSLIdentityManager.h"

#include <memory>

namespace corvane::web {

/// For tests only: `manager` becomes the process-wide one from now on (instead of one that asks the
/// daemon and the certificate tools), so that engine tests choose their default certificate. The
/// manager it replaces stays alive.
void setSharedSSLIdentityManagerForTesting(std::unique_ptr<SSLIdentityManager> manager);

}  // namespace corvane::web
