// Shared main of the test executables.
#include <gtest/gtest.h>

#include "support/HeadlessDrivers.h"

int main(int argc, char** argv) {
    orbitra_test::useHeadlessDrivers();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
