#!/usr/bin/env bash
# The long fuzzing run, outside the test command:
#   scripts/fuzz-long.sh [SECONDS]      default one hour
# Inputs may grow to 64 KiB here (16 KiB in the short run). What it learns stays in
# build/fuzz/found and seeds every later run, the short one in the test command included.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$root/scripts/fuzz.sh" "${1:-3600}" -max_len=65536
