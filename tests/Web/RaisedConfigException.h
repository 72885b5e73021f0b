#pragma once

#include <CorvaneFoundation/Platform/Exception.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corvane::testing {

/// The reason of the "ConfigException" that `body` raises, or "" when it raises nothing.
inline std::string raised(const std::function<void()>& body) {
    try {
        body();
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), "ConfigException");
        return e.reason();
    }
    return "";
}

}  // namespace corvane::testing
