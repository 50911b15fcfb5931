#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest,
# then builds the unit tests with AddressSanitizer + UBSan and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
JOBS=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
# Audio tests need a sound server; with-pulse.sh starts a private one (PulseAudio
# where installed), then the audio tests run again against a private PipeWire,
# reached through its own ALSA plug-in and through the pulse one.
scripts/with-pulse.sh ctest --test-dir build --output-on-failure -j "$JOBS"
if command -v pulseaudio >/dev/null 2>&1; then
  SONOLITH_SOUND_SERVER=pipewire scripts/with-pulse.sh ctest --test-dir build -L audio --output-on-failure -j "$JOBS"
fi
SONOLITH_SOUND_SERVER=pipewire SONOLITH_PIPEWIRE_ALSA=none \
  scripts/with-pulse.sh ctest --test-dir build -L audio --output-on-failure -j "$JOBS"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONOLITH_SANITIZE=ON \
      -DSONOLITH_GUI=OFF -DSONOLITH_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
ctest --test-dir build-asan -L unit --output-on-failure -j "$JOBS"
