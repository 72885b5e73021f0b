#pragma once

#include <CorvaneFoundation/Platform/Error.h>

#include <string_view>

namespace corvane {

/// The newest error of this thread's OpenSSL queue as an error of the OpenSSL domain, described as
/// "`what`: reason"; the queue is emptied.
Error openSslError(std::string_view what);

}  // namespace corvane
