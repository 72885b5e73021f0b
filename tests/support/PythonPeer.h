#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::testing {

/// What a run of python3 left behind.
struct PythonRun {
    int status = -1;       ///< the exit status, or -1 when python3 could not be started
    Bytes output;          ///< what the script wrote to the file named by sys.argv[2]
    std::string messages;  ///< its standard output and error, for failure messages
};

/// Whether python3 can be started. A test without it is skipped for an ordinary user and fails
/// under CI=true (see peerMissing).
bool havePython();

/// Runs `script` with python3 in a scratch folder: sys.argv[1] names a file holding `input`, and the
/// script writes its answer to the file named by sys.argv[2]. Waits for it to end.
PythonRun runPython(std::string_view script, std::span<const std::uint8_t> input = {});

/// True when a missing peer must fail the test rather than skip it (CI=true).
bool peerMissingIsFailure();

}  // namespace corvane::testing

/// Skips the test when python3 is missing, or fails it under CI=true.
#define CORVANE_REQUIRE_PYTHON()                                                                   \
    do {                                                                                           \
        if (!::corvane::testing::havePython()) {                                                   \
            if (::corvane::testing::peerMissingIsFailure()) FAIL() << "python3 cannot be started"; \
            GTEST_SKIP() << "python3 cannot be started";                                           \
        }                                                                                          \
    } while (false)
