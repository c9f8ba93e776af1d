#!/usr/bin/env bash
# The Windows save and open dialogs (Wine's, on a private Xvfb) driven as a user would with
# xdotool: Enter keeps the save dialog's preset name, a typed name replaces it (".csv" added when
# it has no extension), Escape cancels; the open dialog takes a typed path of an existing file, and
# the one for several receipts opens in the Pictures folder and takes several quoted names.
#   win_save_dialog_test.sh save_dialog_probe.exe WINE64
set -euo pipefail
probe=$1
wine=$2
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  # The Wine prefix of the receipts' runs, when they made it.
  [ -d "$work/prefix" ] && WINEPREFIX="$work/prefix" "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/private_xvfb.sh"
source "$(dirname "$0")/window_wait.sh"
start_private_xvfb 1280x1024

failures=0
# run NAME EXPECTED KEYS...: opens the save dialog offering NAME (or the open dialog when NAME is
# --open), sends KEYS once it shows, and compares the probe's answer with EXPECTED
# ("PATH *\<name>" as a glob, or CANCELLED).
run() {
  local offered=$1 expected=$2
  shift 2
  local title='^Open'
  [[ $offered == --open* ]] || title='^Save'
  "$wine" "$probe" "$offered" >"$work/out" 2>"$work/err" &
  local pid=$!
  # The dialog's window, once viewable.
  local window
  window=$(wait_for_window "$title" "$pid")
  if [ -z "$window" ]; then
    if kill -0 "$pid" 2>/dev/null; then
      echo "FAIL ($offered): the dialog did not show"
    else
      echo "FAIL ($offered): the probe ended without showing the dialog: $(cat "$work/out")"
    fi
    cat "$work/err"
    kill "$pid" 2>/dev/null || true
    failures=$((failures + 1))
    return
  fi
  if ! press_keys "$window" "$@"; then
    echo "FAIL ($offered): the dialog went away before the keys"
    kill "$pid" 2>/dev/null || true
    failures=$((failures + 1))
    return
  fi
  # The dialog returns once closed; bounded, so a dialog that stays open fails instead of hanging.
  if ! timeout 60 tail --pid="$pid" -f /dev/null; then
    echo "FAIL ($offered): the dialog did not close"
    kill "$pid" 2>/dev/null || true
    failures=$((failures + 1))
    return
  fi
  # The closed dialog's window may outlive the probe a moment: the next run must not take it.
  wait_for_window_gone "$window" || true
  local got
  got=$(cat "$work/out")
  # shellcheck disable=SC2053
  if [[ $got == $expected ]]; then
    echo "ok: offered '$offered', keys '$*': $got"
  else
    echo "FAIL: offered '$offered', keys '$*': got '$got', want '$expected'"
    cat "$work/err"
    failures=$((failures + 1))
  fi
}

run 'dépenses 日本.csv' 'PATH *\\dépenses 日本.csv' Return
run 'expenses_2024-01-31.csv' 'PATH *\\typed-name.csv' Home shift+End 'type:typed-name.csv' Return
# A name typed without an extension gets the filter's.
run 'expenses_2024-01-31.csv' 'PATH *\\typed-bare.csv' Home shift+End 'type:typed-bare' Return
run 'expenses_2024-01-31.csv' 'CANCELLED' Escape

# The open dialog: a file typed by its whole path (Wine's Z: drive is the Unix root).
printf 'Date,Vendor,Amount\n2024-01-02,A,-1\n' >"$work/Kontoauszug.csv"
run --open 'PATH *\\Kontoauszug.csv' "type:Z:${work//\//\\}\\Kontoauszug.csv" Return
run --open 'CANCELLED' Escape

# The dialog for several receipts, in a Wine prefix made for a home of its own, whose Pictures
# folder Wine links to the one xdg-user-dirs names there: the test's, not the user's.
export HOME="$work/home" WINEPREFIX="$work/prefix"
mkdir -p "$HOME/.config" "$HOME/Pictures"
printf 'XDG_PICTURES_DIR="%s/Pictures"\n' "$HOME" >"$HOME/.config/user-dirs.dirs"
for name in acme.xml 'bolt 2.xml' notes.txt; do printf 'receipt' >"$HOME/Pictures/$name"; done
"$wine" wineboot --init >/dev/null 2>&1
"$(dirname "$wine")/wineserver" -w
# Names relative to the folder it opens in (the probe runs elsewhere), answered in their order.
run --open-receipts 'PATH C:\\users\\*\\Pictures\\acme.xml
PATH C:\\users\\*\\Pictures\\bolt 2.xml' 'type:"acme.xml" "bolt 2.xml"' Return
run --open-receipts 'CANCELLED' Escape
exit $((failures > 0))
