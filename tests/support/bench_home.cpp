// Linked into every benchmark, whatever its main: the run's own home, set up before main runs.
#include "support/RunHome.h"

namespace {
const orbitra_test::RunHome home;
}  // namespace
