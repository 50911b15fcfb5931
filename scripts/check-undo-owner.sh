#!/bin/sh
# The document layer owns the undo state and the selection: no product
# source outside document/ assigns an undo flag, the undo range, a
# document's buffer pointers (wave, waveUndo, or the block pointer inside
# them) or its selection (selStart, selEnd, selAnchor). Two records outside
# the documents carry a selection of their own and may be written: the
# shared CurrentDataInfo (view/Shared.h) and a plug-in's PluginWaveInfo, both
# named `info` where they are filled, or declared with a default. Prints the
# offending lines and fails when there are any.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fields='fUndo|fUndoSwap|fUndoBlock|fEditChange|undoStart|undoEnd|undoChannel|undoOwner'
# An assignment (=, not ==), also chained ("a = b = false") and compound.
assign='[[:space:]]*([-+|&^]?=)([^=]|$)'
pattern="(^|[^[:alnum:]_])(${fields})${assign}|(->|\.|^[[:space:]]*)(wave|waveUndo)${assign}|(wave|waveUndo)->data${assign}"
selection="(^|[^[:alnum:]_])(selStart|selEnd|selAnchor)${assign}"
records='(CurrentDataInfo|info)\.sel(Start|End)|std::uint32_t sel(Start|End) = 0;'

dirs="audio core dialogs panels platform plugin shell view mixing slfunc shellrun"
found=$(for d in $dirs; do
    [ -d "$d" ] || continue
    grep -rnE --include='*.cpp' --include='*.h' "$pattern" "$d" || true
    grep -rnE --include='*.cpp' --include='*.h' "$selection" "$d" | grep -vE "^[^:]*:[0-9]+:[[:space:]]*(${records})" || true
done)
if [ -n "$found" ]; then
    echo "Undo state, buffer pointers or a selection written outside document/:" >&2
    echo "$found" >&2
    exit 1
fi
echo "undo owner: only document/ writes the undo state and the selection"
