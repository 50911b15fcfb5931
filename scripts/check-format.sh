#!/bin/bash
# The C and C++ sources are formatted as .clang-format says. Prints the files
# that are not and fails when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fmt=${CLANG_FORMAT:-clang-format}
bad=()
while IFS= read -r f; do
    "$fmt" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files '*.cpp' '*.h' '*.c')
if [ ${#bad[@]} -gt 0 ]; then
    printf 'not formatted (run %s -i on it):\n' "$fmt" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
