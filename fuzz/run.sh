#!/usr/bin/env bash
# Builds a fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# it. Not part of the normal build or of CTest.
#   fuzz/run.sh [runs]                    the payload decoder, default 10000000 executions
#   FUZZ_TARGET=recording fuzz/run.sh ... the session recording reader (.orbrec files)
#   FUZZ_JOBS=N fuzz/run.sh ...           N parallel fuzzing processes sharing the corpus (default 1)
# The corpus grows in build-fuzz/corpus (decoder) or build-fuzz/corpus-recording (starting from
# fuzz/seeds or fuzz/recording-seeds); crashes land in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build-fuzz"
runs=${1:-10000000}
target=${FUZZ_TARGET:-decoder}

case "$target" in
decoder)
  sources=("$root/shared/TextArchive.cpp" "$root/fuzz/decoder_fuzz.cpp")
  includes=(-I "$root" -I "$root/tests/protocol")
  seeds="$root/fuzz/seeds"
  corpus="$out/corpus"
  args=(-dict="$root/fuzz/archive.dict" -max_len=4096)
  ;;
recording)
  sources=("$root/client/Replay/Recording.cpp" "$root/client/Replay/RecordingReader.cpp" "$root/shared/TextArchive.cpp" "$root/client/Console/LogEscape.cpp"
    "$root/client/Console/StateFiles.cpp" "$root/fuzz/recording_fuzz.cpp")
  includes=(-I "$root" -I "$root/client" -I "$root/tests/replay")
  seeds="$root/fuzz/recording-seeds"
  corpus="$out/corpus-recording"
  args=(-max_len=8192)
  ;;
*)
  echo "unknown FUZZ_TARGET $target (decoder or recording)" >&2
  exit 2
  ;;
esac
mkdir -p "$corpus"

clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -Werror \
  "${includes[@]}" "${sources[@]}" \
  -o "$out/${target}_fuzz"

cp -n "$seeds"/* "$corpus/" 2>/dev/null || true

cd "$out"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
args+=(-runs="$runs" -print_final_stats=1 "$corpus")
if [ "${FUZZ_JOBS:-1}" -gt 1 ]; then
  "./${target}_fuzz" -jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS" "${args[@]}"
else
  "./${target}_fuzz" "${args[@]}"
fi
echo "corpus: $(ls "$corpus" | wc -l) inputs"
