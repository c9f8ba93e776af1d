#!/usr/bin/env bash
# Builds everything and runs every test: unit tests (plain and under the sanitizers, and the
# Windows build's under Wine), then the page's logic tests and the end-to-end tests in the real
# window under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh" --test

jobs=$(nproc)
cmake --preset dev >/dev/null
cmake --build --preset dev -j"$jobs"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"

ctest --preset asan -j"$jobs"
ctest --preset dev -j"$jobs"

# The Windows edition: cross-built with mingw-w64, its unit tests (and the program's resource
# check) run under Wine.
"$root/scripts/test-windows.sh"

# One minute of coverage-guided fuzzing of the command entry, the JSON and CSV writers and the
# statement readers (CSV, OFX, QIF, CAMT.053, MT940), after replaying every input that once broke them.
"$root/scripts/fuzz.sh" 60

# The page's logic tests and the end-to-end tests in the real window come last, so the run ends
# with node's own summary. The window needs an X display: a private Xvfb when there is none.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
if [ -z "${DISPLAY:-}" ]; then
  xvfb_pid=""
  trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
  source "$root/host/tests/scripts/private_xvfb.sh"
  start_private_xvfb 1920x1200
fi
# The same scenarios in Chromium (the engine of WebView2) with the Windows shell's bridge script,
# on the loopback test host.
node --test --test-concurrency=1 tests/page/ tests/e2e/ tests/chromium/
