#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and fuzzes them.
#   scripts/fuzz.sh [SECONDS] [extra libFuzzer options...]    default 60 seconds in all
# text_format_fuzzer (the JSON and CSV writers) and import_fuzzer (the statement readers: CSV, OFX,
# QIF, CAMT.053, MT940) get a sixth of the time each, the receipt scan's three (its text, XML and PDF
# readers) a twelfth each, and dispatch_fuzzer (the command entry) the rest. Each first replays its saved regression inputs (fuzz/regressions/
# TARGET), then runs from its seed corpus plus what earlier runs found (build/fuzz/found-TARGET,
# outside the repository). A crash leaves its input in build/fuzz/artifacts/: once fixed, copy
# it into fuzz/regressions/TARGET/ under a name that says what it broke.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$root/build/fuzz"
cxx=${FUZZ_CXX:-clang++-19}

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"

# fuzz TARGET SEED_CORPUS SECONDS [options...]
fuzz() {
  local target=$1 seeds=$2 time=$3
  shift 3
  local fuzzer="$build/${target}_fuzzer" found="$build/found-$target" log="$build/$target.log"
  mkdir -p "$found"

  local regressions=("$root/fuzz/regressions/$target"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "fuzz: $target: replaying ${#regressions[@]} regression inputs"
    "$fuzzer" "${regressions[@]}" >"$build/$target.replay.log" 2>&1 || { cat "$build/$target.replay.log"; exit 1; }
  fi

  echo "fuzz: $target: running for ${time}s"
  if ! "$fuzzer" -max_total_time="$time" -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$build/artifacts/" \
       -print_final_stats=1 "$@" "$found" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $target FAILED; the input is in $build/artifacts/"
    exit 1
  fi
  local execs cov
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -a -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 |
        sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/coverage \1 edges, \2 features/' || true)
  echo "fuzz: $target: ok, ${execs:-?} executions in ${time}s, ${cov:-coverage unknown}, nothing found"
}

text_seconds=$(( seconds / 6 > 0 ? seconds / 6 : 1 ))
import_seconds=$text_seconds
scan_seconds=$(( seconds / 12 > 0 ? seconds / 12 : 1 ))
fuzz dispatch "$root/fuzz/corpus" $(( seconds - text_seconds - import_seconds - 3 * scan_seconds > 0 ? seconds - text_seconds - import_seconds - 3 * scan_seconds : 1 )) \
     -max_len=16384 -dict="$root/fuzz/dispatch.dict" "$@"
fuzz text_format "$root/fuzz/corpus-text" "$text_seconds" -max_len=4096 "$@"
# A preview holds a few times its file: no single allocation may come near a quarter gigabyte.
fuzz import "$root/fuzz/corpus-import" "$import_seconds" -max_len=16384 -malloc_limit_mb=256 \
     -dict="$root/fuzz/import.dict" "$@"
# The receipt scan's readers: a receipt's text, an e-invoice's XML, a PDF file.
fuzz receipt_text "$root/fuzz/corpus-receipt" "$scan_seconds" -max_len=8192 "$@"
fuzz invoice_xml "$root/fuzz/corpus-invoice" "$scan_seconds" -max_len=16384 "$@"
fuzz pdf_text "$root/fuzz/corpus-pdf" "$scan_seconds" -max_len=65536 -malloc_limit_mb=1024 "$@"
