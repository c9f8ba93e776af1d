#!/usr/bin/env bash
# Cross-builds the Windows unit tests and runs them under Wine (64-bit), in a Wine prefix of
# their own under build/, and shuts that prefix's wineserver down afterwards, whatever happened.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-windows-deps.sh"

jobs=$(nproc)
cmake --preset windows-tests >/dev/null
cmake --build --preset windows-tests -j"$jobs"

# The same prefix and settings as the windows-tests test preset.
export WINEPREFIX="$root/build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# A first run makes the prefix; do it once here rather than inside the first tests. No display is
# needed: without one, Wine's window parts stay unused.
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w
# Under load, Wine's server now and then drops a process that starts while other tests start or
# end ("wine client error:0: recvmsg: Connection reset by peer", or CreateProcess failing with
# 1359): such a test runs once more (the test preset's repeat). A fault of ours fails both times.
ctest --preset windows-tests -j"$jobs"
