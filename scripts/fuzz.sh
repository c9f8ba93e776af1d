#!/usr/bin/env bash
# Builds the libFuzzer target over the command entry (clang, ASan+UBSan) and fuzzes it.
#   scripts/fuzz.sh [SECONDS] [extra libFuzzer options...]    default 60 seconds
# First every saved regression input is replayed; then the target runs from the seed corpus
# (fuzz/corpus) plus what earlier runs found (build/fuzz/found, outside the repository).
# A crash leaves its input in build/fuzz/artifacts/: copy it into fuzz/regressions/ once fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$root/build/fuzz"
cxx=${FUZZ_CXX:-clang++-19}

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 >/dev/null
fuzzer="$build/dispatch_fuzzer"

mkdir -p "$build/found" "$build/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

regressions=("$root"/fuzz/regressions/*)
if [ -e "${regressions[0]}" ]; then
  echo "fuzz: replaying ${#regressions[@]} regression inputs"
  "$fuzzer" "${regressions[@]}" >"$build/replay.log" 2>&1 || { cat "$build/replay.log"; exit 1; }
fi

log="$build/fuzz.log"
echo "fuzz: running dispatch_fuzzer for ${seconds}s"
if ! "$fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=4096 \
     -dict="$root/fuzz/dispatch.dict" -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
     "$@" "$build/found" "$root/fuzz/corpus" >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "fuzz: FAILED; the input is in $build/artifacts/"
  exit 1
fi
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
cov=$(grep -a -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/coverage \1 edges, \2 features/' || true)
echo "fuzz: ok, ${execs:-?} executions in ${seconds}s, ${cov:-coverage unknown}, nothing found"
