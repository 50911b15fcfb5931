#!/usr/bin/env bash
# scripts/test.sh [--all]
# The test command: installs what is missing, builds RelWithDebInfo (build/)
# with warnings as errors and runs every test through CTest, unit, GUI,
# plug-in and audio, the audio tests against three private sound servers in
# turn (PulseAudio; PipeWire through its ALSA plug-in; PipeWire through its
# pulse plug-in).
# --all (CI) adds two more builds with every test, warnings as errors too:
#   build-asan   AddressSanitizer + UndefinedBehaviorSanitizer
#   build-debug  Debug
# and then, in build/, the tests labelled "fresh" (the run command on a fresh
# Debian system) and "package" (the Debian package), which the quick run leaves out.
set -euo pipefail
cd "$(dirname "$0")/.."
all=0
case "${1:-}" in
    "") ;;
    --all) all=1 ;;
    *) echo "usage: $0 [--all]" >&2; exit 2 ;;
esac
scripts/install-deps.sh "$([ "$all" -eq 1 ] && echo all || echo test)"
JOBS=$(nproc)
ctest_in() { scripts/with-pulse.sh ctest --test-dir "$@" --output-on-failure --timeout 600; }

# build_and_test DIR LEFT-OUT CMAKE-ARGS...: every test but those whose
# labels match the regular expression LEFT-OUT.
build_and_test() {
  local dir=$1 left_out=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DSONOLITH_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  # with-pulse.sh starts a private sound server (PulseAudio where installed).
  # The audio tests run after the rest, on a machine no other test loads: they
  # check for drop-outs, which a starved sound server makes.
  ctest_in "$dir" -j "$JOBS" -LE "^(audio|fresh|package$left_out)\$"
  ctest_in "$dir" -j "$JOBS" -L '^audio$'
}

build_and_test build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The audio tests again against a private PipeWire, reached through its own
# ALSA plug-in (as on a GNOME desktop) and through the pulse one.
if command -v pulseaudio >/dev/null 2>&1; then
  SONOLITH_SOUND_SERVER=pipewire ctest_in build -j "$JOBS" -L '^audio$'
fi
SONOLITH_SOUND_SERVER=pipewire SONOLITH_PIPEWIRE_ALSA=none ctest_in build -j "$JOBS" -L '^audio$'
[ "$all" -eq 1 ] || exit 0

# The checks of the sources and scripts (label "script") ran in build.
build_and_test build-asan "|script" -DCMAKE_BUILD_TYPE=Debug -DSONOLITH_SANITIZE=ON -DSONOLITH_BENCH=OFF
build_and_test build-debug "|script" -DCMAKE_BUILD_TYPE=Debug -DSONOLITH_BENCH=OFF
# One at a time: each of these builds the project again with every core.
ctest_in build -L '^(fresh|package)$'
