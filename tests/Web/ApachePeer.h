#pragma once

#include "support/PythonPeer.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

/// The web server (package apache2-bin), run from a scratch folder and never installed as a service.
/// Tests that cannot have it are skipped for an ordinary user and fail under CI=true.

/// "/usr/sbin/apache2" when it can run; none otherwise.
std::optional<std::filesystem::path> apacheBinary();

/// Debian's apache2 package unpacked (its etc/apache2 with the main file and the sample sites, and
/// usr/share/apache2), fetched into the build folder by scripts/fetch-apache2-package on first use;
/// none when that cannot be done.
std::optional<std::filesystem::path> debianApacheTree();

struct ApacheRun {
    int status = -1;
    std::string output;
    std::string errors;
};

/// Runs the web server with `args` and waits for it.
ApacheRun runApache(const std::vector<std::string>& args);

/// The arguments that let the web server read Debian's main file in `serverRoot` without its envvars
/// script: the server root, the main file and the variables that the file expects, all under `scratch`.
std::vector<std::string> debianServerArguments(const std::filesystem::path& serverRoot,
                                               const std::filesystem::path& scratch);

}  // namespace corvane::testing

/// Skips the test when `found` is empty, or fails it under CI=true.
#define CORVANE_REQUIRE_PEER(found, what)                                                      \
    do {                                                                                       \
        if (!(found)) {                                                                        \
            if (::corvane::testing::peerMissingIsFailure()) FAIL() << (what) << " is missing"; \
            GTEST_SKIP() << (what) << " is missing";                                           \
        }                                                                                      \
    } while (false)
