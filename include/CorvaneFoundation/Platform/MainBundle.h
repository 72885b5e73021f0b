#pragma once

#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>

namespace corvane {

/// The running program's own bundle: "<folder of the program>/../share/<program name>", as the library
/// keeps its own beside itself. Null when the program has none. Looked up once; thread-safe.
CORVANE_EXPORT std::shared_ptr<const Bundle> mainBundle();

}  // namespace corvane
