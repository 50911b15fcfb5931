// The pair of documents: the active one, the one undo copy and the undo
// command, the common range. The operations over both live beside the
// single-document ones they use: DocumentEdit.cpp (delete, cut, length and
// format), DocumentPaste.cpp (insert), Arithmetic.cpp (combine, wavelength).
#include "document/DocumentPair.h"

#include <algorithm>

#include "document/UndoHistory.h"

namespace sl {

DocumentPair::DocumentPair(Document& window1, Document& window2) : w1_(window1), w2_(window2) {
    w1_.SetUndoKeeper(this);
    w2_.SetUndoKeeper(this);
}

DocumentPair::~DocumentPair() {
    history_.reset();
    for (Document* d : {&w1_, &w2_})
        if (d->Keeper() == this) d->SetUndoKeeper(nullptr);
}

int DocumentPair::NumberOf(const Document& d) const { return &d == &w1_ ? 1 : &d == &w2_ ? 2 : 0; }

void DocumentPair::TakeUndo(Document& d, UndoKind kind) {
    const int n = NumberOf(d);
    if (n == 0) return;
    stepTook_ |= n;
    if (kind != UndoKind::Whole) owner_ = n;
    if (history_)
        history_->Taking(n, kind);
    else if (kind != UndoKind::Whole)
        Window(3 - n).DiscardUndo();   // only one range undo in the program: the other lets go of its copy
    if (stepDepth_ == 0) CloseStep();  // a copy outside a step is a step of its own
}

void DocumentPair::EndStep() {
    if (stepDepth_ > 0 && --stepDepth_ == 0) CloseStep();
}

void DocumentPair::CloseStep() {
    if (stepTook_) lastStep_ = stepTook_;
    stepTook_ = 0;
    if (history_) history_->StepEnded();
}

void DocumentPair::ChangedOutside(Document& d, bool replaced) {
    const int n = NumberOf(d);
    if (n != 0 && history_) history_->ChangedOutside(n, replaced);
}

DocumentPair::Step::Step(DocumentPair& pair) : pair_(pair) { pair_.BeginStep(); }

DocumentPair::Step::~Step() { pair_.EndStep(); }

bool DocumentPair::CanUndo() const { return history_ ? history_->CanUndo() : w1_.fUndo || w2_.fUndo; }
bool DocumentPair::CanRedo() const { return history_ && history_->CanRedo(); }

void DocumentPair::Redo() {
    if (history_) history_->Redo();
}

std::size_t DocumentPair::UndoSteps() const { return history_ ? history_->UndoSteps() : CanUndo() ? 1 : 0; }
std::size_t DocumentPair::RedoSteps() const { return history_ ? history_->RedoSteps() : 0; }
std::uint64_t DocumentPair::HistoryBytes() const { return history_ ? history_->Bytes() : 0; }

void DocumentPair::SetHistory(int levels, std::uint64_t bytes) {
    levels_ = std::max(levels, 1);
    if (levels_ > 1) {
        if (history_)
            history_->SetLimits(std::size_t(levels_), bytes);
        else
            history_ = std::make_unique<UndoHistory>(w1_, w2_, std::size_t(levels_), bytes);
        return;
    }
    if (!history_) return;
    history_->Collapse();
    history_.reset();
    // One range undo in the program: the owner's.
    if (w1_.fUndo && w2_.fUndo && !w1_.fUndoSwap && !w2_.fUndoSwap) Window(3 - (owner_ == 2 ? 2 : 1)).DiscardUndo();
}

void DocumentPair::MarkSaved() {
    w1_.MarkSaved();
    w2_.MarkSaved();
    if (history_) history_->MarkSaved();
}

void DocumentPair::Undo() {
    if (history_) {
        history_->Undo();
        return;
    }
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
