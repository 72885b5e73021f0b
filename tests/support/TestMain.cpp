#include <gtest/gtest.h>

#include <clocale>

// The tests run on the process's main thread, which is what the library calls the main thread.
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
