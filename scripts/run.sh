#!/usr/bin/env bash
# Installs what is missing, builds and starts the editor: scripts/run.sh [ARG...]
# (the arguments go to the program: a FILE, --help, --version).
# Its own build tree, build-run, holds the program, the Mixing plug-in,
# the two libraries and the help, and neither tests nor benchmarks; the test
# command's tree (build) is another, so neither makes the other build again.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh" run >&2
cmake -S "$here" -B "$here/build-run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DSONOLITH_TESTS=OFF -DSONOLITH_BENCH=OFF >/dev/null
# Build messages go to stderr: the program's own output (--version) is all
# that standard output shows.
cmake --build "$here/build-run" -j "$(nproc)" >&2
exec "$here/build-run/shell/sonolith" "$@"
