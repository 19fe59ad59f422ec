/*
 * Sets up Qt's GUI runtime, then GoogleTest, and returns the tests' result.
 */
#include <gtest/gtest.h>

#include "platform/qt/qt_runtime.h"

int main(int argc, char** argv) {
    korvani::qt::initGuiRuntime(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
