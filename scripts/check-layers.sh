#!/bin/bash
# Includes run only downward through the layers of ARCHITECTURE.md, and the
# plain C++ layers include no Qt header. Prints every offending line and
# fails when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Each layer and the folders its files may include (its own among them).
declare -A may=(
    [platform]="platform"
    [core]="core platform"
    [import]="import core platform"
    [document]="document core platform"
    [audio]="audio core platform"
    [view]="view document import core platform"
    [panels]="panels view document core platform"
    [dialogs]="dialogs view audio document core platform"
    [plugin]="plugin dialogs view document core platform"
    [shell]="shell plugin dialogs panels view audio document import core platform resources"
    [slfunc]="slfunc core platform"
    [mixing]="mixing slfunc plugin dialogs audio import core platform"
    [shellrun]="shellrun"
    [resources]="resources platform"
)
# Plain C++: no Qt (platform/qt is the Qt side of platform).
plain="core import document slfunc shellrun"

status=0
for layer in "${!may[@]}"; do
    [ -d "$layer" ] || continue
    while IFS= read -r line; do
        file=${line%%:*}
        target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$line")
        [ -d "$target" ] || continue  # a header of the folder itself, or a generated one
        if [[ " ${may[$layer]} " != *" $target "* ]]; then
            echo "$line  ($layer may not include $target)"
            status=1
        fi
    done < <(grep -rnE --include='*.cpp' --include='*.h' --include='*.c' '^[[:space:]]*#[[:space:]]*include "[a-z]+/' "$layer" || true)
done
for layer in $plain platform; do
    [ -d "$layer" ] || continue
    if [ "$layer" = platform ]; then
        hits=$(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include <Q' platform --exclude-dir=qt || true)
    else
        hits=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.c' '^[[:space:]]*#[[:space:]]*include <Q' "$layer" || true)
    fi
    if [ -n "$hits" ]; then
        echo "$hits  (plain C++ layer includes Qt)"
        status=1
    fi
done
[ $status -eq 0 ] && echo "layers: every include runs downward"
exit $status
