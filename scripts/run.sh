#!/usr/bin/env bash
# Builds the release program and opens its window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target parvella-expenses
exec "$root/build/release/app/parvella-expenses"
