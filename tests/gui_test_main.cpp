// SPDX-License-Identifier: MIT
// Test main for tests that need the Qt application; they run on the offscreen platform.
#include <gtest/gtest.h>

#include "toolkit/toolkit.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    tk::Toolkit::InitApplication(argv[0]);
    return RUN_ALL_TESTS();
}
