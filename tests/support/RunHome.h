#pragma once

// The client's own files (history, transcripts, settings, layout, maps) of a test or benchmark run
// go to a folder of the run, removed at its end, never to the user's: XDG_STATE_HOME,
// XDG_CONFIG_HOME and XDG_DATA_HOME point into it while this object lives. A test that looks at
// the files points the variables at a folder of its own.
#include <stdlib.h>

#include "support/TempDir.h"

namespace orbitra_test {

class RunHome {
public:
    RunHome() {
        setenv("XDG_STATE_HOME", (home_.path() / "state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    }

private:
    TempDir home_;
};

}  // namespace orbitra_test
