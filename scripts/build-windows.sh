#!/usr/bin/env bash
# Cross-builds the Windows edition on this Debian machine and puts what ships into
# build/windows/dist/: parvella-expenses.exe with WebView2Loader.dll beside it, expenses-cmd.exe
# (the C and C++ runtimes are linked in), libcsv-3.dll, libheif.dll and libde265.dll beside both
# (LGPL: the user may replace them), third-party-notices.txt and the per-user installer parvella-expenses-0.1.0-setup.exe.
# Installs what the cross-build needs first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-windows-deps.sh"

if ! "$root/scripts/restore-webview2.sh" >/dev/null 2>&1; then
  echo "build-windows: the window (parvella-expenses.exe) and its installer need the .NET SDK to restore Microsoft.Web.WebView2 (see README); building everything else"
fi

jobs=$(nproc)
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
rm -rf build/windows/dist
cmake --install build/windows --prefix build/windows/dist --strip >/dev/null
echo "Windows build in build/windows/dist:"
ls -l build/windows/dist
