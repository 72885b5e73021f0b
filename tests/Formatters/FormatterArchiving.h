#pragma once

#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::testing {

/// `formatter` through a secure keyed archive and back; null, with a test failure, when either way
/// fails.
template <class T>
std::shared_ptr<const T> archivedCopy(const T& formatter) {
    auto archive = KeyedArchiver::archive(Value(std::shared_ptr<const CodedObject>(formatter.copy())),
                                          {.requiresSecureCoding = true});
    EXPECT_TRUE(archive);
    if (!archive) return nullptr;
    auto decoded = KeyedUnarchiver::unarchive(*archive, {T::kClassName});
    EXPECT_TRUE(decoded) << decoded.error().description();
    return decoded ? decoded->template objectAs<T>() : nullptr;
}

}  // namespace corvane::testing
