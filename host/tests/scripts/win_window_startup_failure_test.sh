#!/usr/bin/env bash
# The program with the recording WebView2 loader beside it, on a private Xvfb, where creating
# the web view fails after the window exists (FAKE_WEBVIEW2_FAIL). With standard error
# redirected, the reason goes there and the program ends with 101 at once, no message box. With
# no standard handles at all (started as from its icon, by no_std_handles_launch.exe), the reason
# shows in a message box that stays until OK is pressed (found and pressed here); then the program
# ends with 101 and leaves nothing running. Last, the restore offer for a damaged expenses.db.
#   win_window_startup_failure_test.sh parvella-expenses.exe WebView2Loader.dll no_std_handles_launch.exe WINE64
set -euo pipefail
program=$1
fake=$2
launcher=$3
wine=$4
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  # Wine's desktop lives on this display: let it end before the display does.
  timeout 60 "$wineserver" -w 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The program with the DLLs beside it (the LGPL ones), the recording loader in place of WebView2's.
cp "$program" "$(dirname "$program")"/*.dll "$work/"
cp "$fake" "$work/WebView2Loader.dll"

source "$(dirname "$0")/private_xvfb.sh"
source "$(dirname "$0")/window_wait.sh"
# A desktop left from another test's display would take this test's windows: wait it out.
timeout 60 "$wineserver" -w 2>/dev/null || true
start_private_xvfb 1280x1024

missing="the Microsoft Edge WebView2 Runtime is not installed; get the Evergreen WebView2 Runtime from https://developer.microsoft.com/microsoft-edge/webview2/ and start the program again"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# FAILURES EXPECTED: the last line on standard error matches the glob EXPECTED (the system's
# words are Wine's here)
run_redirected() {
  local status=0 last
  FAKE_WEBVIEW2_FAIL=$1 timeout 120 "$wine" "$work/parvella-expenses.exe" >"$work/out" 2>"$work/err" || status=$?
  last=$(tail -n1 "$work/err" | tr -d '\r')
  [ "$status" = 101 ] || fail "$1: status $status, not 101 (124: it did not end)"
  # shellcheck disable=SC2053
  [[ $last == $2 ]] || fail "$1: standard error ends with '$last'"
  if [ "$status" = 101 ] && [[ $last == $2 ]]; then echo "ok: $1: exit 101, $last"; fi
}

run_redirected "GetAvailableCoreWebView2BrowserVersionString=0x80070002" "Failed to setup app: $missing"
run_redirected "CreateCoreWebView2EnvironmentWithOptions=0x80070005" "Failed to setup app: cannot start WebView2: * (0x80070005)"
run_redirected "environment_completed=0x80070002" "Failed to setup app: $missing"
run_redirected "environment_completed=0x80004005" "Failed to setup app: cannot start WebView2: * (0x80004005)"
run_redirected "controller_completed=0x8007139F" "Failed to setup app: cannot create the web view: *0x8007139F*"
run_redirected "put_IsWebMessageEnabled=0x8000FFFF" "Failed to setup app: cannot set up the web view: web messages: *0x8000FFFF*"

# FAILURES: no standard error, so the box must show and wait for OK. (Under Wine a closed file
# descriptor is not enough: Wine gives the program a handle anyway.)
run_with_box() {
  local pid window="" status=0
  FAKE_WEBVIEW2_FAIL=$1 "$wine" "$launcher" "Z:${work//\//\\}\\parvella-expenses.exe" >/dev/null 2>&1 &
  pid=$!
  window=$(wait_for_window '^Parvella Expenses$' "$pid")
  if [ -z "$window" ]; then
    kill -0 "$pid" 2>/dev/null && { fail "$1: no message box showed"; kill "$pid" 2>/dev/null || true; } \
      || fail "$1: the program ended without a message box that waits"
    wait "$pid" 2>/dev/null || true
    return
  fi
  # The box is there and the program waits for it.
  kill -0 "$pid" 2>/dev/null || fail "$1: the program ended with the box still up"
  press_keys "$window" Return || fail "$1: the box went away before OK"
  timeout 60 tail --pid="$pid" -f /dev/null || { fail "$1: pressing OK did not end the program"; kill "$pid" 2>/dev/null || true; }
  wait "$pid" || status=$?
  [ "$status" = 101 ] || fail "$1: status $status after OK, not 101"
  if pgrep -af "parvella-expenses.exe" | grep -qF -e "$work" -e "${work//\//\\}"; then fail "$1: the program is still running"; fi
  if [ "$status" = 101 ]; then echo "ok: $1: the box waited for OK, then exit 101"; fi
}

run_with_box "environment_completed=0x80070002"
run_with_box "controller_completed=0x80004005"

# A damaged expenses.db beside a good backup, started from the icon: a task dialog offers the
# backup. Enter restores it (the damaged file kept as expenses.db.corrupt-...), and the start goes
# on (to fail at the web view, whose message box then waits for OK); Quit (Tab, then Enter) ends
# the program with nothing changed. (Wine's task dialog ignores Escape.)
data="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/com.parvella.expenses"
damaged_with_backup() {
  rm -rf "$data"
  mkdir -p "$data/backups"
  sqlite3 "$data/backups/expenses-2026-12-16-090807.db" \
    "CREATE TABLE business (id INTEGER PRIMARY KEY, name TEXT, email TEXT, currency TEXT DEFAULT 'USD');
     CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, expense_date TEXT, category TEXT, vendor TEXT,
       amount REAL DEFAULT 0, payment_method TEXT, notes TEXT, created_at TEXT DEFAULT (datetime('now')));
     INSERT INTO expenses (vendor, amount) VALUES ('Backed', 3.5);"
  head -c 4096 /dev/zero | tr '\0' x >"$data/expenses.db"
}
# KEYS: what is typed into the offer, "Return" (restore) or "Tab Return" (Quit)
run_offer() {
  local keys=$1 key=${1// /+} pid offer box status=0
  damaged_with_backup
  FAKE_WEBVIEW2_FAIL="environment_completed=0x80004005" "$wine" "$launcher" "Z:${work//\//\\}\\parvella-expenses.exe" >/dev/null 2>&1 &
  pid=$!
  offer=$(wait_for_window '^Parvella Expenses$' "$pid")
  [ -n "$offer" ] || { fail "$key: no restore offer showed"; kill "$pid" 2>/dev/null || true; wait "$pid" || true; return; }
  # shellcheck disable=SC2086
  press_keys "$offer" $keys || fail "$key: the offer went away before the keys"
  if [ "$key" = Return ]; then
    # The message box has the offer's name: the window named so other than the offer.
    box=$(wait_for_window '^Parvella Expenses$' "$pid" "$offer")
    [ -n "$box" ] || fail "$key: no message box after the restore"
    [ -n "$box" ] && { press_keys "$box" Return || fail "$key: the message box went away before OK"; }
  fi
  timeout 60 tail --pid="$pid" -f /dev/null || { fail "$key: the program did not end"; kill "$pid" 2>/dev/null || true; }
  wait "$pid" || status=$?
  [ "$status" = 101 ] || fail "$key: status $status, not 101"
  local kept
  kept=$(cd "$data" && ls -d expenses.db.corrupt-* 2>/dev/null || true)
  if [ "$key" = Return ]; then
    [[ $kept =~ ^expenses\.db\.corrupt-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}$ ]] || fail "$key: damaged file kept as '$kept'"
    [ "$(sqlite3 "$data/expenses.db" 'SELECT vendor FROM expenses')" = Backed ] || fail "$key: the backup is not in place"
  else
    [ -z "$kept" ] || fail "$key: $kept made"
    [ "$(head -c 8 "$data/expenses.db")" = xxxxxxxx ] || fail "$key: expenses.db changed"
  fi
  if [ "$status" = 101 ]; then echo "ok: the offer answered with $keys: exit 101, damaged file kept as '$kept'"; fi
}
run_offer "Return"
run_offer "Tab Return"
rm -rf "$data"

[ "$failures" = 0 ] || { cat "$work/err"; exit 1; }
