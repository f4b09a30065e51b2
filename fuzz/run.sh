#!/usr/bin/env bash
# Builds the decoder fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it. Not part of the normal build or of CTest.
#   fuzz/run.sh [runs]            default 10000000 executions
#   FUZZ_JOBS=N fuzz/run.sh ...   N parallel fuzzing processes sharing the corpus (default 1)
# The corpus grows in build-fuzz/corpus (starting from fuzz/seeds); crashes land in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build-fuzz"
runs=${1:-10000000}
mkdir -p "$out/corpus"

clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -Werror \
  -I "$root" -I "$root/tests/protocol" \
  "$root/shared/TextArchive.cpp" "$root/fuzz/decoder_fuzz.cpp" \
  -o "$out/decoder_fuzz"

cp -n "$root"/fuzz/seeds/* "$out/corpus/" 2>/dev/null || true

cd "$out"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
args=(-dict="$root/fuzz/archive.dict" -max_len=4096 -runs="$runs" -print_final_stats=1 corpus)
if [ "${FUZZ_JOBS:-1}" -gt 1 ]; then
  ./decoder_fuzz -jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS" "${args[@]}"
else
  ./decoder_fuzz "${args[@]}"
fi
echo "corpus: $(ls corpus | wc -l) inputs"
