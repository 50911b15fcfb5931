#!/bin/sh
# The document layer owns the undo state: no product source outside
# document/ assigns an undo flag, the undo range or a document's buffer
# pointers (wave, waveUndo, or the block pointer inside them). Prints the
# offending lines and fails when there are any.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fields='fUndo|fUndoSwap|fUndoBlock|fEditChange|undoStart|undoEnd|undoChannel'
# An assignment (=, not ==), also chained ("a = b = false") and compound.
assign='[[:space:]]*([-+|&^]?=)([^=]|$)'
pattern="(^|[^[:alnum:]_])(${fields})${assign}|(->|\.|^[[:space:]]*)(wave|waveUndo)${assign}|(wave|waveUndo)->data${assign}"

dirs="audio core dialogs panels platform plugin shell view mixing slfunc shellrun"
found=$(for d in $dirs; do
    [ -d "$d" ] && grep -rnE --include='*.cpp' --include='*.h' "$pattern" "$d" || true
done)
if [ -n "$found" ]; then
    echo "Undo state or buffer pointers written outside document/:" >&2
    echo "$found" >&2
    exit 1
fi
echo "undo owner: only document/ writes the undo state"
