#pragma once

#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/Locale.h>

#include <gtest/gtest.h>

namespace corvane {

/// Runs a test in a known locale and localization, English unless the test switches, and goes back to
/// the environment's afterwards.
class LocalizedTextTest : public ::testing::Test {
protected:
    void SetUp() override { useLocale("en_US", "en"); }
    void TearDown() override {
        setCurrentLocaleName("");
        setPreferredLanguages({});
    }
    static void useLocale(std::string locale, std::string language) {
        setCurrentLocaleName(std::move(locale));
        setPreferredLanguages({std::move(language)});
    }
};

}  // namespace corvane
