#!/usr/bin/env bash
# Builds the release program and opens its window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake --preset release -S "$root/host" >/dev/null
cmake --build --preset release -j"$(nproc)" --target parvella-expenses
exec "$root/build/release/app/parvella-expenses"
