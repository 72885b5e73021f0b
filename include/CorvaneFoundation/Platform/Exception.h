#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <exception>
#include <string>
#include <string_view>

namespace corvane {

/// Names of the exceptions that the system raises; they are data, kept as the system names them.
inline constexpr std::string_view kGenericException = "NSGenericException";
inline constexpr std::string_view kInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr std::string_view kInvalidArgumentException = "NSInvalidArgumentException";

/// A raised exception: a programming error or a failure the interface reports by raising. Carries the
/// exception's name, its reason and an optional user-info dictionary. Never thrown across a thread's
/// entry or a C callback.
class CORVANE_EXPORT Exception : public std::exception {
public:
    Exception(std::string name, std::string reason, Dictionary userInfo = {});

    const std::string& name() const noexcept { return name_; }
    const std::string& reason() const noexcept { return reason_; }
    const Dictionary& userInfo() const noexcept { return userInfo_; }
    /// "<name>: <reason>".
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string name_;
    std::string reason_;
    Dictionary userInfo_;
    std::string what_;
};

}  // namespace corvane
