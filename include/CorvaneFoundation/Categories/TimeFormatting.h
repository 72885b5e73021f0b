#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <string>

namespace corvane {

/// A time interval in whole units, in the user's preferred localization: under a minute "59 seconds";
/// from a minute on, up to three parts of days, hours and minutes ("2 hours, 1 minute"), the remaining
/// seconds left out. Less than a second, negative, or not a count of seconds that fits 64 bits: the
/// empty text. Stateless; any thread.
CORVANE_EXPORT std::string CVStringFromTimeInterval(double seconds);

/// CVStringFromTimeInterval of the number's real value.
CORVANE_EXPORT std::string timeIntervalString(const Value& number);

}  // namespace corvane
