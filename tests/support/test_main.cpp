// Shared main of the test executables.
#include <gtest/gtest.h>

#include "support/HeadlessDrivers.h"
#include "support/TempDir.h"

int main(int argc, char** argv) {
    orbitra_test::useHeadlessDrivers();
    // The client's own files (history, transcripts, settings) go to a folder of this run, never to
    // the user's; a test that looks at them points the variables at a folder of its own.
    orbitra_test::TempDir home;
    setenv("XDG_STATE_HOME", (home.path() / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
