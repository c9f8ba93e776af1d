#!/usr/bin/env bash
# Cross-builds the Windows edition on this Debian machine and puts what ships into
# build/windows/dist/: parvella-expenses.exe and expenses-cmd.exe (the C and C++ runtimes are
# linked in; no DLL is needed beside them). Installs what the cross-build needs first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-windows-deps.sh"

jobs=$(nproc)
# Presets are read from the folder cmake runs in: the CMake project lives in host/.
(cd host && cmake --preset windows >/dev/null && cmake --build --preset windows -j"$jobs")
rm -rf build/windows/dist
cmake --install build/windows --prefix build/windows/dist --strip >/dev/null
echo "Windows build in build/windows/dist:"
ls -l build/windows/dist
