#!/usr/bin/env bash
# The Windows program where no WebView2 Runtime is installed (Wine), on a private Xvfb: it makes
# its window, fails to create the web view, and ends with status 101 and the reason on standard
# error. Standard error is redirected here, so no message box may wait for a click: the bounded
# wait would end first and fail the test.
#   win_window_test.sh parvella-expenses.exe WINE64
set -euo pipefail
program=$1
wine=$2
expected="Failed to setup app: the Microsoft Edge WebView2 Runtime is not installed; get the Evergreen WebView2 Runtime from https://developer.microsoft.com/microsoft-edge/webview2/ and start the program again"
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/private_xvfb.sh"
start_private_xvfb 1280x1024

status=0
timeout 120 "$wine" "$program" >"$work/out" 2>"$work/err" || status=$?
# Wine may say something of its own first (a new prefix): the program's line is the last.
last=$(tail -n1 "$work/err" | tr -d '\r')
failures=0
[ "$status" = 101 ] || { echo "FAIL: status $status, not 101 (124: it did not end)"; failures=$((failures + 1)); }
[ "$last" = "$expected" ] || { echo "FAIL: standard error ends with"; echo "  $last"; failures=$((failures + 1)); }
[ "$(grep -c 'Failed to setup app' "$work/err")" = 1 ] || { echo "FAIL: the reason is not there exactly once"; failures=$((failures + 1)); }
[ ! -s "$work/out" ] || { echo "FAIL: something on standard output"; failures=$((failures + 1)); }
[ "$failures" = 0 ] || { cat "$work/err"; exit 1; }
echo "ok: exit 101, $last"
