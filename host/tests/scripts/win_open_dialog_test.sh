#!/usr/bin/env bash
# The Windows open dialog for several receipts (Wine's, on a private Xvfb), driven as a user would
# with xdotool: it opens in the Pictures folder, takes several quoted names typed in its file-name
# box and answers them in order, and Escape cancels it. In a Wine prefix of its own, made for a home
# of its own, so that its Pictures folder is the test's and not the user's.
#   win_open_dialog_test.sh save_dialog_probe.exe WINE64
set -euo pipefail
probe=$(realpath "$1")
wine=$2
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Wine links the prefix's Pictures to the home's, as xdg-user-dirs names it.
export HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME/.config" "$HOME/Pictures"
printf 'XDG_PICTURES_DIR="%s/Pictures"\n' "$HOME" >"$HOME/.config/user-dirs.dirs"
printf '<Invoice/>' >"$HOME/Pictures/acme.xml"
printf '<Invoice/>' >"$HOME/Pictures/bolt 2.xml"
printf 'not a receipt' >"$HOME/Pictures/notes.txt"
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w

source "$(dirname "$0")/private_xvfb.sh"
source "$(dirname "$0")/window_wait.sh"
start_private_xvfb 1280x1024

# Started outside Pictures, so that names typed relative to any other folder are not found there.
cd "$work"
"$wine" "$probe" --open-receipts 2 >"$work/out" 2>"$work/err" &
pid=$!
failures=0
window=""
# answer KEYS...: waits for the next dialog (not the one just closed), sends KEYS, waits until it is gone.
answer() {
  window=$(wait_for_window '^Open' "$pid" "$window")
  if [ -z "$window" ]; then
    echo "FAIL: no dialog for keys '$*'"
    cat "$work/out" "$work/err"
    return 1
  fi
  if ! press_keys "$window" "$@" || ! wait_for_window_gone "$window"; then
    echo "FAIL: the dialog did not take keys '$*'"
    return 1
  fi
}

if answer 'type:"acme.xml" "bolt 2.xml"' Return && answer Escape; then
  # The probe ends once its second dialog is answered; bounded, so a hang fails instead.
  timeout 60 tail --pid="$pid" -f /dev/null || echo "FAIL: the probe did not end"
  got=$(tr -d '\r' <"$work/out")
  # A doubled backslash is a backslash in the pattern.
  want='PATH C:\\users\\*\\Pictures\\acme.xml
PATH C:\\users\\*\\Pictures\\bolt 2.xml
END
CANCELLED'
  # shellcheck disable=SC2053
  if [[ $got == $want ]]; then
    echo "ok: two quoted names from Pictures, then a cancel"
  else
    echo "FAIL: got '$got', want '$want'"
    cat "$work/err"
    failures=$((failures + 1))
  fi
else
  failures=$((failures + 1))
fi
kill "$pid" 2>/dev/null || true
exit $((failures > 0))
