// Shared main of the test executables.
#include <gtest/gtest.h>

#include "support/HeadlessDrivers.h"
#include "support/RunHome.h"

// Read by LeakSanitizer in the AddressSanitizer build (an unused function otherwise). libspeechd
// leaks a string it copies with GLib when it cannot reach a speech server (spd_open2, 19 bytes per
// failed attempt); GLib's frames stop the fast unwinder, so the leak is matched by GLib's library.
// Nothing of the client's own allocates through GLib.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }

int main(int argc, char** argv) {
    orbitra_test::useHeadlessDrivers();
    const orbitra_test::RunHome home;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
