#!/usr/bin/env bash
# Installs what is missing, then builds three configurations with warnings as
# errors and runs every test (unit, GUI, audio, plug-in) of each through CTest:
#   build        RelWithDebInfo (the one the README's commands use)
#   build-asan   AddressSanitizer + UndefinedBehaviorSanitizer
#   build-debug  Debug
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
JOBS=$(nproc)

# build_and_test DIR CMAKE-ARGS...
build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DSONOLITH_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  # with-pulse.sh starts a private sound server (PulseAudio where installed).
  # The audio tests run after the rest, on a machine no other test loads: they
  # check for drop-outs, which a starved sound server makes.
  scripts/with-pulse.sh ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 600 -LE audio
  scripts/with-pulse.sh ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 600 -L audio
}

build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The audio tests again against a private PipeWire, reached through its own
# ALSA plug-in (as on a GNOME desktop) and through the pulse one.
if command -v pulseaudio >/dev/null 2>&1; then
  SONOLITH_SOUND_SERVER=pipewire scripts/with-pulse.sh ctest --test-dir build -L audio --output-on-failure -j "$JOBS"
fi
SONOLITH_SOUND_SERVER=pipewire SONOLITH_PIPEWIRE_ALSA=none \
  scripts/with-pulse.sh ctest --test-dir build -L audio --output-on-failure -j "$JOBS"
build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DSONOLITH_SANITIZE=ON -DSONOLITH_BENCH=OFF
build_and_test build-debug -DCMAKE_BUILD_TYPE=Debug -DSONOLITH_BENCH=OFF
