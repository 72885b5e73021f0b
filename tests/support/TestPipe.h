#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace corvane::testing {

/// A non-blocking, close-on-exec pipe that closes both ends when it goes.
struct TestPipe {
    int read = -1, write = -1;
    TestPipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        read = ends[0];
        write = ends[1];
    }
    ~TestPipe() {
        ::close(read);
        ::close(write);
    }
    TestPipe(const TestPipe&) = delete;
    TestPipe& operator=(const TestPipe&) = delete;
};

}  // namespace corvane::testing
