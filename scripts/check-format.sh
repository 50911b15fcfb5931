#!/bin/bash
# The C and C++ sources are formatted as .clang-format says. Prints the files
# that are not and fails when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fmt=${CLANG_FORMAT:-clang-format}
mapfile -d '' files < <(git ls-files -z '*.cpp' '*.h' '*.c')
# One run over all of them: it goes on past a file that is not formatted.
report=$("$fmt" --dry-run -Werror "${files[@]}" 2>&1) && exit 0
mapfile -t bad < <(printf '%s\n' "$report" | sed -n 's/^\([^ :][^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ ${#bad[@]} -eq 0 ]; then
    printf '%s\n' "$report" >&2  # clang-format itself failed
    exit 1
fi
printf 'not formatted (run %s -i on it):\n' "$fmt" >&2
printf '  %s\n' "${bad[@]}" >&2
exit 1
