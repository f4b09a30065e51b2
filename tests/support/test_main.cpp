// Shared main of the test executables.
#include <gtest/gtest.h>

#include "support/HeadlessDrivers.h"
#include "support/TempDir.h"

// Read by LeakSanitizer in the AddressSanitizer build (an unused function otherwise). libspeechd
// leaks a string it copies with GLib when it cannot reach a speech server (spd_open2, 19 bytes per
// failed attempt); GLib's frames stop the fast unwinder, so the leak is matched by GLib's library.
// Nothing of the client's own allocates through GLib.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }

int main(int argc, char** argv) {
    orbitra_test::useHeadlessDrivers();
    // The client's own files (history, transcripts, settings, maps) go to a folder of this run, never to
    // the user's; a test that looks at them points the variables at a folder of its own.
    orbitra_test::TempDir home;
    setenv("XDG_STATE_HOME", (home.path() / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
