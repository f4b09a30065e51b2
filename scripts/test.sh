#!/usr/bin/env bash
# Installs the dependencies (when missing), builds from scratch and runs every test:
#   1. the normal build             (build/), then the soak's smoke run
#   2. AddressSanitizer + UBSan     (build-asan/)
#   3. ThreadSanitizer, network tests only (build-tsan/)
# Usage: scripts/test.sh [--quick]   --quick: only the normal build, reusing build/
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "$(id -u)" = 0 ]; then ./scripts/install-deps.sh; else sudo ./scripts/install-deps.sh; fi

jobs=$(nproc)
run_build() {  # <dir> <target> <extra cmake args...>
  local dir=$1 target=$2; shift 2
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs" --target "$target"
}

quick=0
[ "${1:-}" = "--quick" ] && quick=1

if [ $quick = 0 ]; then rm -rf build build-asan build-tsan; fi

echo "== normal build"
run_build build all
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)
echo "== benchmarks, smoke runs (they must still run; no thresholds)"
./scripts/bench-idle.sh --smoke build
if [ -x build/tests/automation/automation_trigger_benchmark ]; then build/tests/automation/automation_trigger_benchmark --smoke; fi
if [ -x build/tests/automation/automation_sandbox_benchmark ]; then build/tests/automation/automation_sandbox_benchmark --smoke; fi
if [ -x build/tests/maps/maps_route_benchmark ]; then build/tests/maps/maps_route_benchmark --benchmark_min_time=0.01; fi
echo "== soak (smoke: a few seconds of the long run)"
(cd build && ./tests/soak/soak --smoke)
[ $quick = 1 ] && exit 0

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
run_build build-asan all -DORBITRA_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug -DORBITRA_BENCHMARKS=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" --timeout 900)

echo "== ThreadSanitizer (network)"
run_build build-tsan orbitra_network_tests -DORBITRA_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug -DORBITRA_BENCHMARKS=OFF
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j "$jobs" --timeout 900 -L network)
echo "== all tests passed"
