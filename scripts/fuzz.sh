#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while:
#   scripts/fuzz.sh [SECONDS]   (default 120 per target; SONOLITH_FUZZ_BUILD names the build directory)
# Inputs that crash land in tests/core/fixtures (wav-*) and
# tests/settings/fixtures (ini-*), where the unit tests replay them.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
build="${SONOLITH_FUZZ_BUILD:-$here/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONOLITH_FUZZ=ON -DSONOLITH_GUI=OFF -DSONOLITH_BENCH=OFF >/dev/null
cmake --build "$build" --target WavReadFuzzer IniParseFuzzer

# Seeds: small files of every accepted format, written by sox.
wavseeds="$build/corpus/wav"
iniseeds="$build/corpus/ini"
mkdir -p "$wavseeds" "$iniseeds" "$here/tests/settings/fixtures"
for f in "8 1 unsigned" "8 2 unsigned" "16 1 signed" "16 2 signed"; do
  set -- $f
  sox -V1 -n -r 8000 -b "$1" -c "$2" -e "$3" "$wavseeds/seed-$1-$2.wav" synth 0.002 sine 440
done
cp "$here"/tests/core/fixtures/wav-* "$wavseeds/" 2>/dev/null || true
printf '[Window]\nx=1\nw=640\n\n[Color]\nc1=-1\n' > "$iniseeds/seed.ini"
cp "$here"/tests/settings/fixtures/ini-* "$iniseeds/" 2>/dev/null || true

status=0
"$build/fuzz/WavReadFuzzer" -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix="$here/tests/core/fixtures/wav-" "$wavseeds" || status=1
"$build/fuzz/IniParseFuzzer" -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix="$here/tests/settings/fixtures/ini-" "$iniseeds" || status=1
exit $status
