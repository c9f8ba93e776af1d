#!/usr/bin/env bash
# Builds everything and runs every test: unit tests (plain and under the sanitizers, and the
# Windows build's under Wine), then the page's logic tests and the end-to-end tests in the real
# window under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh" --test

jobs=$(nproc)
# Presets are read from the folder cmake runs in: the CMake project lives in host/.
(cd host && cmake --preset dev >/dev/null && cmake --build --preset dev -j"$jobs")
(cd host && cmake --preset asan >/dev/null && cmake --build --preset asan -j"$jobs")

(cd host && ctest --preset asan -j"$jobs")
(cd host && ctest --preset dev -j"$jobs")

# The Windows edition: cross-built with mingw-w64, its unit tests (and the program's resource
# check) run under Wine.
"$root/scripts/test-windows.sh"

# One minute of coverage-guided fuzzing of the command entry and of the JSON and CSV writers,
# after replaying every input that once broke them.
"$root/scripts/fuzz.sh" 60

# The page's logic tests and the end-to-end tests in the real window come last, so the run ends
# with node's own summary. The window needs an X display: a private Xvfb when there is none.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
if [ -z "${DISPLAY:-}" ]; then
  display_file=$(mktemp)
  # -noreset: by default the server resets when its last client leaves, and a program starting
  # during that reset cannot open the display (one start in a dozen right after another ended).
  Xvfb -displayfd 3 -noreset -screen 0 1920x1200x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
  for _ in $(seq 300); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
  DISPLAY=":$(head -n1 "$display_file")"
  export DISPLAY
fi
# The same scenarios in Chromium (the engine of WebView2) with the Windows shell's bridge script,
# on the loopback test host.
node --test --test-concurrency=1 tests/page/ tests/e2e/ tests/chromium/
