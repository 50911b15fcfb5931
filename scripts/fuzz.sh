#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while:
#   scripts/fuzz.sh [SECONDS]   (default 120 per target; SONOLITH_FUZZ_BUILD names the build directory)
# Inputs that crash land in tests/core/fixtures (wav-*),
# tests/settings/fixtures (ini-*) and tests/platform/fixtures (xbel-*), where
# the unit tests replay them.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
build="${SONOLITH_FUZZ_BUILD:-$here/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONOLITH_FUZZ=ON -DSONOLITH_GUI=OFF -DSONOLITH_BENCH=OFF >/dev/null
cmake --build "$build" --target WavReadFuzzer IniParseFuzzer RecentListFuzzer

# Seeds: small files of every accepted format, written by sox.
wavseeds="$build/corpus/wav"
iniseeds="$build/corpus/ini"
xbelseeds="$build/corpus/xbel"
mkdir -p "$wavseeds" "$iniseeds" "$xbelseeds" "$here/tests/settings/fixtures" "$here/tests/platform/fixtures"
for f in "8 1 unsigned" "8 2 unsigned" "16 1 signed" "16 2 signed"; do
  set -- $f
  sox -V1 -n -r 8000 -b "$1" -c "$2" -e "$3" "$wavseeds/seed-$1-$2.wav" synth 0.002 sine 440
done
cp "$here"/tests/core/fixtures/wav-* "$wavseeds/" 2>/dev/null || true
printf '[Window]\nx=1\nw=640\n\n[Color]\nc1=-1\n' > "$iniseeds/seed.ini"
cp "$here"/tests/settings/fixtures/ini-* "$iniseeds/" 2>/dev/null || true
cat > "$xbelseeds/seed.xbel" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file:///a%20b/caf%E9%20&amp;%20%3Cx%3E.wav" added="2024-05-06T07:08:09Z">
    <info><metadata owner="http://freedesktop.org"><mime:mime-type type="audio/wav"/>
      <bookmark:applications><bookmark:application name="Sonolith" exec="&apos;sonolith %u&apos;" count="2"/>
      </bookmark:applications></metadata></info>
  </bookmark>
  <!-- c --><bookmark href="https://example.org/"/>
</xbel>
EOF
cp "$here"/tests/platform/fixtures/xbel-* "$xbelseeds/" 2>/dev/null || true

status=0
"$build/fuzz/WavReadFuzzer" -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix="$here/tests/core/fixtures/wav-" "$wavseeds" || status=1
"$build/fuzz/IniParseFuzzer" -max_total_time="$seconds" -max_len=4096 \
  -artifact_prefix="$here/tests/settings/fixtures/ini-" "$iniseeds" || status=1
"$build/fuzz/RecentListFuzzer" -max_total_time="$seconds" -max_len=8192 \
  -artifact_prefix="$here/tests/platform/fixtures/xbel-" "$xbelseeds" || status=1
exit $status
