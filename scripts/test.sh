#!/usr/bin/env bash
# Builds everything and runs every test: unit tests (plain and under the sanitizers), then the
# page's logic tests and the end-to-end tests in the real window under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh" --test

jobs=$(nproc)
cmake --preset dev -S host >/dev/null
cmake --build --preset dev -j"$jobs"
cmake --preset asan -S host >/dev/null
cmake --build --preset asan -j"$jobs"

(cd host && ctest --preset asan -j"$jobs")
(cd host && ctest --preset dev -j"$jobs")

# One minute of coverage-guided fuzzing of the command entry, after replaying every input that
# once broke it.
"$root/scripts/fuzz.sh" 60
