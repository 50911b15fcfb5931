#!/usr/bin/env bash
# check_version.sh VERSION CMAKE_VERSION PROGRAM CHANGELOG METAINFO MAN_PAGE HELP_PAGE PC... -- DESKTOP_ENTRY
# Every place that states the release's version states VERSION (CMake's own
# takes its numeric part), and the desktop entry and the metainfo declare the
# same MIME types. Prints each disagreement; fails when there is one.
set -uo pipefail
version=$1 cmake_version=$2 program=$3 changelog=$4 metainfo=$5 man=$6 help=$7
shift 7
pcs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do pcs+=("$1"); shift; done
desktop=${2:?desktop entry}

status=0
# expect WHAT EXPECTED ACTUAL
expect() {
    if [ "$2" != "$3" ]; then
        echo "$1: '$3', expected '$2'"
        status=1
    fi
}

expect "CMake's version" "$cmake_version" "$(grep -oE '^[0-9]+(\.[0-9]+)*' <<<"$version")"
expect "sonolith --version" "sonolith Version $version" "$(QT_QPA_PLATFORM=offscreen "$program" --version)"
# The first entry's upstream part: no epoch, no Debian revision.
expect "debian/changelog" "$version" "$(sed -n '1s/^[^ ]* (\([0-9]*:\)\{0,1\}\([^)]*\)-[^-)]*).*/\2/p' "$changelog")"
expect "metainfo release" "$version" "$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)"
expect "man page" "Sonolith $version" "$(sed -n '1s/^\.TH [^"]*"[^"]*" "\([^"]*\)".*/\1/p' "$man")"
expect "help page" "Version $version" "$(grep -o 'Version [0-9][0-9.a-z]*' "$help" | sort -u)"
for pc in "${pcs[@]}"; do
    expect "$(basename "$pc")" "$version" "$(sed -n 's/^Version: //p' "$pc")"
done

desktop_types=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
metainfo_types=$(grep -o '<mediatype>[^<]*</mediatype>' "$metainfo" | sed 's/<[^>]*>//g' | sort)
expect "MIME types (desktop entry, metainfo)" "$desktop_types" "$metainfo_types"
[ -n "$desktop_types" ] || { echo "the desktop entry declares no MIME type"; status=1; }
exit $status
