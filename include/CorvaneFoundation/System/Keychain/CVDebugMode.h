#pragma once

#include <CorvaneFoundation/Platform/Export.h>

namespace corvane {

/// The library-wide debug-mode switch: the library setting "DebugModeEnabled". Thread-safe.

/// The setting's value when it exists. Otherwise false when "/var/db/disableTarvikInternal" exists or
/// "/TarvikInternal" does not (both under the root). Otherwise true when one of the network services has
/// an IPv4 address that starts with the library setting "InternalNetworkAddressPrefix" (a text such as
/// "10.77."), and then "DebugModeEnabled" is stored as true, so that the switch-on happens once; false
/// when none has, or when that prefix is not set (the network is then not read).
CORVANE_EXPORT bool CVDebugModeEnabled();

/// Store the setting as true or false; answer whether it was written.
CORVANE_EXPORT bool CVEnableDebugMode();
CORVANE_EXPORT bool CVDisableDebugMode();

}  // namespace corvane
