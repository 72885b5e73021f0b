#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

/// Keys of an error's user info that the system itself understands.
inline constexpr std::string_view kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr std::string_view kLocalizedFailureReasonKey = "NSLocalizedFailureReason";
inline constexpr std::string_view kFilePathErrorKey = "NSFilePath";

/// Error domains of the platform layer.
inline constexpr std::string_view kPosixErrorDomain = "NSPOSIXErrorDomain";
inline constexpr std::string_view kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::string_view kOSStatusErrorDomain = "NSOSStatusErrorDomain";

/// A failure: a domain, an integer code, a user-info dictionary and an optional underlying error.
/// A plain value; cheap to copy.
class CORVANE_EXPORT Error {
public:
    Error(std::string domain, std::int64_t code, Dictionary userInfo = {});

    /// An error whose localized description is `description`.
    static Error withDescription(std::string domain, std::int64_t code, std::string description);

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    const Dictionary& userInfo() const { return userInfo_; }
    void setUserInfoValue(std::string key, Value value);

    /// The user info's description, or "The operation couldn’t be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;

    const Error* underlying() const { return underlying_.get(); }
    Error& setUnderlying(Error underlying);

    /// "Error Domain=<domain> Code=<code> \"<localized description>\"".
    std::string description() const;

    friend CORVANE_EXPORT bool operator==(const Error& a, const Error& b);

private:
    std::string domain_;
    std::int64_t code_;
    Dictionary userInfo_;
    std::shared_ptr<const Error> underlying_;
};

/// The outcome of an operation that can fail in an expected way.
template <class T>
using Result = tl::expected<T, Error>;

/// The failing side of a Result: `return fail(error);`.
inline tl::unexpected<Error> fail(Error error) {
    return tl::unexpected<Error>(std::move(error));
}

/// A POSIX error for `errnum`, described as "<what>: <strerror text>".
CORVANE_EXPORT Error errorFromErrno(int errnum, std::string_view what);

}  // namespace corvane
