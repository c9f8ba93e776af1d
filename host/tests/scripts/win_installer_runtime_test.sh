#!/usr/bin/env bash
# The installer's check for the WebView2 Runtime, under Wine on a private Xvfb in a Wine prefix of
# its own: installing as a person would (Install, then Close, pressed with xdotool once each page
# shows), it must ask to open Microsoft's download page when the runtime's registered version is
# absent or 0.0.0.0, per machine or per user, and must not ask when a real version is registered.
# The question is answered No: nothing is opened.
#   win_installer_runtime_test.sh parvella-expenses-setup.exe WINE64
set -euo pipefail
installer=$1
wine=$2
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=""
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/private_xvfb.sh"
source "$(dirname "$0")/window_wait.sh"
start_private_xvfb 1280x1024
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w

client='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
machine_key="HKLM\\SOFTWARE\\WOW6432Node\\$client"
user_key="HKCU\\Software\\$client"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# install CASE ASKS(yes|no): runs the installer's pages and reports whether it asked. Each key
# waits for the page it answers: the folder page, the question (a box named just so, which comes
# before "Completed"), then the completed page.
install() {
  local what=$1 want=$2 pid window box asked=no done_window=""
  "$wine" "$installer" >/dev/null 2>&1 &
  pid=$!
  window=$(wait_for_window '^Parvella Expenses Setup: Installation Folder$' "$pid")
  [ -n "$window" ] || { fail "$what: the installer did not show its folder page"; kill "$pid" 2>/dev/null || true; return; }
  press_keys "$window" Return || { fail "$what: the folder page went away before Install"; kill "$pid" 2>/dev/null || true; return; }
  for _ in $(seq "$window_wait_steps"); do
    box=$(find_window '^Parvella Expenses Setup$')
    if [ -n "$box" ]; then
      asked=yes
      press_keys "$box" n && wait_for_window_gone "$box" || { fail "$what: the question was not answered"; break; }
    fi
    done_window=$(find_window '^Parvella Expenses Setup: Completed$')
    [ -n "$done_window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$done_window" ]; then
    fail "$what: the installer did not complete"
    kill "$pid" 2>/dev/null || true
    return
  fi
  press_keys "$done_window" Return || fail "$what: the completed page went away before Close"
  timeout 60 tail --pid="$pid" -f /dev/null || { fail "$what: the installer did not end"; kill "$pid" 2>/dev/null || true; }
  "$wineserver" -w
  if [ "$asked" = "$want" ]; then echo "ok: $what: asked $asked"; else fail "$what: asked $asked, want $want"; fi
}

set_version() {  # KEY VERSION, or KEY "" to remove the value
  if [ -n "$2" ]; then
    "$wine" reg add "$1" /v pv /t REG_SZ /d "$2" /f >/dev/null 2>&1
  else
    "$wine" reg delete "$1" /v pv /f >/dev/null 2>&1 || true
  fi
}

install "no runtime registered" yes
set_version "$machine_key" 0.0.0.0
install "per machine 0.0.0.0" yes
set_version "$machine_key" ""
set_version "$user_key" 0.0.0.0
install "per user 0.0.0.0" yes
set_version "$user_key" 131.0.2903.86
install "per user 131.0.2903.86" no
set_version "$user_key" ""
set_version "$machine_key" 131.0.2903.86
install "per machine 131.0.2903.86" no

[ "$failures" = 0 ]
