#!/usr/bin/env bash
# The window's tests on the recording WebView2 (win_window_fake_tests.exe) on a private Xvfb:
# they make windows and open the save dialog.
#   win_window_fake_test.sh win_window_fake_tests.exe WINE64 [gtest arguments]
set -euo pipefail
tests=$1
wine=$2
shift 2
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
xvfb_pid=""
cleanup() {
  # Wine's desktop lives on this display: let it end before the display does.
  timeout 60 "$wineserver" -w 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

source "$(dirname "$0")/private_xvfb.sh"
# A desktop left from another test's display would take this test's windows: wait it out.
timeout 60 "$wineserver" -w 2>/dev/null || true
start_private_xvfb 1280x1024
timeout 240 "$wine" "$tests" "$@"
