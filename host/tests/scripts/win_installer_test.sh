#!/usr/bin/env bash
# The installer under Wine, in a Wine prefix of its own: a silent install puts the program, its
# loader, the LGPL DLLs (libcsv's, libheif's and libde265's), the third-party notices, the OCR's language data (tessdata\LANGUAGE.traineddata)
# and the uninstaller into the user's local Programs folder, a Start-menu entry and the uninstall
# entry under HKCU; a silent uninstall removes them and the web view's local folder, and keeps the
# data folder.
#   win_installer_test.sh parvella-expenses-setup.exe WINE64 LANGUAGE...
set -euo pipefail
installer=$1
wine=$2
languages=("${@:3}")
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w

user_dir="$WINEPREFIX/drive_c/users/$(id -un)/AppData"
program_dir="$user_dir/Local/Programs/Parvella Expenses"
shortcut="$user_dir/Roaming/Microsoft/Windows/Start Menu/Programs/Parvella Expenses.lnk"
data_dir="$user_dir/Roaming/com.parvella.expenses"
webview_dir="$user_dir/Local/com.parvella.expenses"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.parvella.expenses'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A data folder from earlier use, which the uninstaller must leave alone.
mkdir -p "$data_dir"
printf 'not a real database' >"$data_dir/expenses.db"
# The web view's own folder from earlier use, which the uninstaller removes.
mkdir -p "$webview_dir/EBWebView/Default"
printf 'cache' >"$webview_dir/EBWebView/Default/Preferences"

"$wine" "$installer" /S
"$wineserver" -w
for f in parvella-expenses.exe WebView2Loader.dll third-party-notices.txt uninstall.exe; do
  [ -f "$program_dir/$f" ] || fail "not installed: $f"
done
# libcsv and the HEIC decoder (LGPL) as DLLs of their own beside the program.
compgen -G "$program_dir/libcsv-*.dll" >/dev/null || fail "not installed: libcsv's DLL"
for f in libheif.dll libde265.dll; do
  [ -f "$program_dir/$f" ] || fail "not installed: $f"
done
[ ${#languages[@]} -gt 0 ] || fail "no OCR language named to look for"
for language in "${languages[@]}"; do
  [ -s "$program_dir/tessdata/$language.traineddata" ] || fail "not installed: tessdata/$language.traineddata"
done
[ -f "$shortcut" ] || fail "no Start-menu entry"
"$wine" reg query "$key" /v DisplayName 2>/dev/null | grep -q 'Parvella Expenses' || fail "no uninstall entry"
"$wine" reg query "$key" /v UninstallString 2>/dev/null | grep -q 'uninstall.exe' || fail "no uninstall command"

# The uninstaller copies itself away and returns at once: wait (bounded) for its work.
"$wine" "$program_dir/uninstall.exe" /S
"$wineserver" -w
for _ in $(seq 300); do [ -e "$program_dir" ] || [ -e "$shortcut" ] || break; sleep 0.1; done
[ ! -e "$program_dir/tessdata" ] || fail "language data left: $(ls "$program_dir/tessdata")"
[ ! -e "$program_dir" ] || fail "program folder left: $(ls "$program_dir")"
[ ! -e "$shortcut" ] || fail "Start-menu entry left"
if "$wine" reg query "$key" >/dev/null 2>&1; then fail "uninstall entry left"; fi
[ "$(cat "$data_dir/expenses.db" 2>/dev/null)" = 'not a real database' ] || fail "the data folder was touched"
[ ! -e "$webview_dir" ] || fail "the web view's folder was left: $(ls -R "$webview_dir")"

[ "$failures" = 0 ] || exit 1
echo "ok: installed with its language data, listed, uninstalled; the web view folder removed, the data folder kept"
