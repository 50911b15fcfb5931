// The pair of documents: the active one, the one undo copy and the undo
// command, the common range. The operations over both live beside the
// single-document ones they use: DocumentEdit.cpp (delete, cut, length and
// format), DocumentPaste.cpp (insert), Arithmetic.cpp (combine, wavelength).
#include "document/DocumentPair.h"

#include <algorithm>

namespace sl {

DocumentPair::DocumentPair(Document& window1, Document& window2) : w1_(window1), w2_(window2) {
    w1_.SetUndoKeeper(this);
    w2_.SetUndoKeeper(this);
}

DocumentPair::~DocumentPair() {
    for (Document* d : {&w1_, &w2_})
        if (d->Keeper() == this) d->SetUndoKeeper(nullptr);
}

int DocumentPair::NumberOf(const Document& d) const { return &d == &w1_ ? 1 : &d == &w2_ ? 2 : 0; }

void DocumentPair::TakeUndo(Document& d, UndoKind kind) {
    const int n = NumberOf(d);
    if (n == 0) return;
    stepTook_ |= n;
    // Only one range undo in the program: the other document lets go of its copy.
    if (kind != UndoKind::Whole) {
        owner_ = n;
        Window(3 - n).DiscardUndo();
    }
    if (stepDepth_ == 0) EndStep();  // a copy outside a step is a step of its own
}

void DocumentPair::EndStep() {
    if (stepTook_) lastStep_ = stepTook_;
    stepTook_ = 0;
}

DocumentPair::Step::Step(DocumentPair& pair) : pair_(pair) { ++pair_.stepDepth_; }

DocumentPair::Step::~Step() {
    if (--pair_.stepDepth_ == 0) pair_.EndStep();
}

void DocumentPair::Undo() {
    if (w1_.fUndoSwap && w2_.fUndoSwap) {
        for (Document* d : {&w1_, &w2_}) {
            if (d->waveUndo->channels < d->wave->channels) d->channel = 0;
            d->Undo();
        }
        return;
    }
    if (owner_ == 1 && w1_.fUndo)
        w1_.Undo();
    else if (owner_ == 2 && w2_.fUndo)
        w2_.Undo();
}

bool DocumentPair::CommonRange(RangeKind activeKind, std::uint32_t& lo, std::uint32_t& hi) const {
    const Document& active = Window(active_);
    const Document& other = Window(3 - active_);
    std::uint32_t a0, a1, b0, b1;
    if (!active.RangeOf(activeKind, a0, a1) || !other.RangeOf(RangeKind::Span, b0, b1)) return false;
    lo = std::max(a0, b0);
    hi = std::min(a1, b1);
    return lo <= hi;
}

}  // namespace sl
