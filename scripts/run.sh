#!/usr/bin/env bash
# Installs what is missing, builds and starts the editor: scripts/run.sh [FILE]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh" run
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(nproc)"
exec "$here/build/shell/sonolith" "$@"
