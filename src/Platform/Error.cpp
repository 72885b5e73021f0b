/*
 * Implements an error value made of a domain, a code, a dictionary of details and an optional
 * underlying error. The description is stored in that dictionary, so equality compares it along
 * with the other details.
 */
#include <CorvaneFoundation/Platform/Error.h>

#include <CorvaneFoundation/Platform/Format.h>

#include <cstring>

namespace corvane {

Error::Error(std::string domain, std::int64_t code, Dictionary userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

Error Error::withDescription(std::string domain, std::int64_t code, std::string description) {
    Dictionary info;
    info.emplace(std::string(kLocalizedDescriptionKey), Value(std::move(description)));
    return Error(std::move(domain), code, std::move(info));
}

void Error::setUserInfoValue(std::string key, Value value) {
    userInfo_[std::move(key)] = std::move(value);
}

std::string Error::localizedDescription() const {
    auto at = userInfo_.find(kLocalizedDescriptionKey);
    // A missing or non-string description falls through to the generic text: domain "Demo" with
    // code 7 ends in "(Demo error 7.)".
    if (at != userInfo_.end() && at->second.isString()) return *at->second.string();
    return format("The operation couldn’t be completed. (%@ error %lld.)", domain_, code_);
}

Error& Error::setUnderlying(Error underlying) {
    // Held as shared and const, so copies of this error can share one underlying error.
    underlying_ = std::make_shared<const Error>(std::move(underlying));
    return *this;
}

std::string Error::description() const {
    return format("Error Domain=%@ Code=%lld \"%@\"", domain_, code_, localizedDescription());
}

bool operator==(const Error& a, const Error& b) {
    if (a.domain_ != b.domain_ || a.code_ != b.code_ || a.userInfo_ != b.userInfo_) return false;
    // Underlying errors are compared by value, down the whole chain.
    if (!a.underlying_ || !b.underlying_) return !a.underlying_ && !b.underlying_;
    return *a.underlying_ == *b.underlying_;
}

Error errorFromErrno(int errnum, std::string_view what) {
    char buffer[256];
    // The GNU strerror_r may return a static text and leave the buffer untouched, so the returned
    // pointer is used.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    Error error = Error::withDescription(std::string(kPosixErrorDomain), errnum, format("%@: %@", what, text));
    return error;
}

}  // namespace corvane
