#!/usr/bin/env bash
# Installs the dependencies (when missing), builds from scratch and runs every test:
#   1. the normal build             (build/), then the benchmarks' and the soak's smoke runs
#   2. AddressSanitizer + UBSan     (build-asan/: the test executables and what they run; Clang)
#   3. ThreadSanitizer, network tests only (build-tsan/; Clang)
# Usage: scripts/test.sh [--quick]   --quick: only the normal build, reusing build/
# At the end (also after a failure) it prints the wall-clock and CPU time (user+sys, the compilers
# and tests included) of every stage, the tests each ctest ran, and the ten slowest translation
# units and tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "$(id -u)" = 0 ]; then ./scripts/install-deps.sh; else sudo ./scripts/install-deps.sh; fi

quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=$(nproc)
timings=$(mktemp)
trap 'status=$?; report || true; rm -f "$timings"; exit $status' EXIT

# stage <name> <command...>: runs the command and records its wall-clock and CPU seconds.
stage() {
  local name=$1; shift
  local out rc=0 TIMEFORMAT='%R %U %S'
  out=$(mktemp)
  { time "$@" 2>&3; } 3>&2 2>"$out" || rc=$?
  read -r wall user sys <"$out" || true
  rm -f "$out"
  echo "$name ${wall:-0} ${user:-0} ${sys:-0}" >>"$timings"
  return $rc
}

configure() {  # <dir> <extra cmake args...>
  local dir=$1; shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
}
build() {  # <dir> <targets...>
  local dir=$1; shift
  cmake --build "$root/$dir" -j "$jobs" --target "$@"
}
in_dir() {  # <dir> <command...>
  local dir=$1; shift
  (cd "$root/$dir" && "$@")
}
# The tests ctest ran last in <dir>.
tests_run() {
  local log=$root/$1/Testing/Temporary/LastTest.log
  if [ -f "$log" ]; then grep -c '^[0-9]*/[0-9]* Test: ' "$log" || true; else echo "-"; fi
}

report() {
  [ -s "$timings" ] || return 0
  echo
  echo "== stages                          wall s    CPU s (user+sys)"
  awk '{ printf "   %-30s %8.1f %8.1f\n", $1, $2, $3 + $4; w += $2; c += $3 + $4 }
       END { printf "   %-30s %8.1f %8.1f\n", "total", w, c }' "$timings"
  local dirs=build
  [ $quick = 1 ] || dirs="build build-asan build-tsan"
  echo -n "== tests run:"
  for dir in $dirs; do echo -n "  $dir $(tests_run "$dir")"; done
  echo
  echo "== ten slowest translation units (s, from .ninja_log; a compiler cache hit is fast)"
  for dir in $dirs; do
    [ -f "$root/$dir/.ninja_log" ] || continue
    # Last entry per output: a rebuild supersedes the earlier one.
    awk -v dir="$dir" '!/^#/ && ($4 ~ /\.(o|gch)$/) { t[$4] = ($2 - $1) / 1000 }
      END { for (o in t) printf "%.1f %s/%s\n", t[o], dir, o }' "$root/$dir/.ninja_log"
  done | sort -rn | awk 'NR <= 10 { printf "   %6.1f  %s\n", $1, $2 }'
  echo "== ten slowest tests (s, from each ctest's LastTest.log)"
  for dir in $dirs; do
    local log=$root/$dir/Testing/Temporary/LastTest.log
    [ -f "$log" ] || continue
    awk -v dir="$dir" '/^[0-9]+\/[0-9]+ Test: / { name = $3 } /Test time =/ { printf "%s %s %s\n", $4, dir, name }' "$log"
  done | sort -rn | awk 'NR <= 10 { printf "   %6.1f  %-11s %s\n", $1, $2, $3 }'
}


if [ $quick = 0 ]; then rm -rf build build-asan build-tsan; fi

# Every tree links with lld. The normal tree keeps the default build type's -O2 with line tables and
# function names only (-g1): what a backtrace needs, at three quarters of the full debug
# information's compile time and a third of its size.
linker=(-DORBITRA_LINKER=lld)
normal_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
echo "== normal build"
stage normal-configure configure build -DORBITRA_UNITY=ON "${linker[@]}" "${normal_flags[@]}"
stage normal-build build build all
stage normal-test in_dir build ctest --output-on-failure -j "$jobs" --timeout 600
echo "== benchmarks, smoke runs (they must still run; no thresholds)"
# bench-idle, then every benchmark the build lists with its short run (build/benchmarks-smoke.txt).
smoke_benchmarks() {
  ./scripts/bench-idle.sh --smoke build || return
  local exe args
  while read -r exe args; do
    [ -n "$exe" ] || continue
    echo "-- $(basename "$exe") $args"
    # shellcheck disable=SC2086  # the arguments are words
    "$exe" $args </dev/null || { echo "benchmark failed: $exe" >&2; return 1; }
  done <build/benchmarks-smoke.txt
}
stage benchmarks-smoke smoke_benchmarks
echo "== soak (smoke: a few seconds of the long run)"
stage soak-smoke in_dir build ./tests/soak/soak --smoke
[ $quick = 1 ] && exit 0

# The sanitizer trees build at -O1 (set by ORBITRA_SANITIZE) and only what their tests run, with
# Clang: a third of GCC's time for the same instrumented code, and a second compiler's warnings.
sanitizer_compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${linker[@]}")
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
stage asan-configure configure build-asan "${sanitizer_compiler[@]}" -DORBITRA_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug -DORBITRA_BENCHMARKS=OFF
stage asan-build build build-asan orbitra_all_tests
stage asan-test in_dir build-asan env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" --timeout 900

echo "== ThreadSanitizer (network)"
stage tsan-configure configure build-tsan "${sanitizer_compiler[@]}" -DORBITRA_UNITY=ON -DORBITRA_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug -DORBITRA_BENCHMARKS=OFF
stage tsan-build build build-tsan orbitra_network_tests
stage tsan-test in_dir build-tsan env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -j "$jobs" --timeout 900 -L network
echo "== all tests passed"
