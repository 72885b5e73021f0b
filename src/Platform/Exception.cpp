/*
 * Builds an exception's text as "name: reason" from the members, the parameters being moved-from.
 */
#include <CorvaneFoundation/Platform/Exception.h>

namespace corvane {

Exception::Exception(std::string name, std::string reason, Dictionary userInfo)
    : name_(std::move(name)),
      reason_(std::move(reason)),
      userInfo_(std::move(userInfo)),
      what_(name_ + ": " + reason_) {}

}  // namespace corvane
