#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>

namespace corvane {

/// Fetches `url` once, bypassing caches ("Cache-Control: no-cache"), and blocks the caller for up to 60
/// seconds. The body of a successful (2xx) response; null on any failure, which is not reported.
CORVANE_EXPORT std::optional<Bytes> resourceDataWithoutCaching(const Url& url);

}  // namespace corvane
