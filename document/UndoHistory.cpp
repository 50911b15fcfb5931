/*
 * Gives two documents a shared list of undo and redo steps by moving undo copies in and out of the
 * single waveUndo slot each document has. Taking opens a step before a copy is made and StepEnded
 * closes it; between operations the newest step's copies lie in the documents, and Detach and
 * Attach carry them out and back. Release keeps a block given up in spare_, where Taking and
 * Attach look for one to reuse. Each step's id also names the state it leaves a document in, and
 * comparing that with saved_ decides the modified flag after an undo or redo.
 */
#include "document/UndoHistory.h"

#include <cstring>
#include <utility>

#include "core/Block.h"

namespace sl {
namespace {

std::size_t FrameBytes(const WaveData& w) { return std::size_t(w.channels) * (w.bits / 8); }

// A range copy that holds little of its block keeps its frames alone: the
// copy of a few frames of an hour then costs their bytes, not the hour's.
constexpr std::uint64_t kCompactShare = 16;

}  // namespace

// The two base states get ids 1 and 2, so a step adopted from the documents here gets id 3.
UndoHistory::UndoHistory(Document& window1, Document& window2, std::size_t levels, std::uint64_t bytes)
    : w1_(window1), w2_(window2), levels_(levels < 2 ? 2 : levels), bytes_(bytes) {
    for (int k = 0; k < 2; ++k) base_[k] = ++serial_;
    if (w1_.fUndo || w2_.fUndo) {
        Step s;
        s.id = ++serial_;
        for (int k = 0; k < 2; ++k) s.has[k] = Doc(k).fUndo;
        undo_.push_back(std::move(s));
    }
    // Ids count up from 1 and do not reach kNever, so a modified document matches no state until
    // saved_ is set anew.
    for (int k = 0; k < 2; ++k) saved_[k] = Doc(k).Modified() ? kNever : State(k);
    Enforce();
}

UndoHistory::~UndoHistory() = default;

void UndoHistory::SetLimits(std::size_t levels, std::uint64_t bytes) {
    levels_ = levels < 2 ? 2 : levels;
    bytes_ = bytes;
    Enforce();
}

// Leaves an empty WaveData in each document it takes from, because the documents dereference
// waveUndo without a null test. Copies that are swapped in as a whole block must stay whole; a
// range copy may shrink to its frames.
void UndoHistory::Detach(Step& s) {
    for (int k = 0; k < 2; ++k) {
        if (!s.has[k]) continue;
        Document& d = Doc(k);
        Copy& c = s.copy[k];
        c.block.reset(d.waveUndo);
        d.waveUndo = new WaveData;
        c.swap = d.fUndoSwap;
        c.blocks = d.fUndoBlock;
        c.start = d.undoStart;
        c.end = d.undoEnd;
        c.channel = d.undoChannel;
        c.compact = false;
        d.fUndo = d.fUndoSwap = d.fUndoBlock = false;
        const WaveData& b = *c.block;
        if (c.swap || c.blocks || !b.data || (b.bits != 8 && b.bits != 16) || c.start > c.end || c.end >= b.length)
            continue;
        const std::uint64_t part = (std::uint64_t(c.end) - c.start + 1) * FrameBytes(b);
        // For 1,000,000 frames of 16-bit mono (2,000,000 bytes), a range of 62,500 frames is
        // 125,000 bytes, times 16 exactly the block, and is made compact; one frame more stays
        // whole.
        if (part * kCompactShare > b.ByteSize()) continue;
        auto small = std::make_unique<WaveData>();
        small->data = AllocateBlock(part);
        if (!small->data) continue;  // kept whole
        std::memcpy(small->data, b.data + std::size_t(c.start) * FrameBytes(b), std::size_t(part));
        small->length = c.end - c.start + 1;
        small->bits = b.bits;
        small->channels = b.channels;
        small->rate = b.rate;
        // The full length is noted because Attach must rebuild a block as long as the document's
        // buffer, or the exchange refuses it.
        c.length = b.length;
        c.compact = true;
        Release(k, std::exchange(c.block, std::move(small)));
    }
}

bool UndoHistory::Attach(Step& s) {
    // Every compact copy back in a block of its document's layout first, so
    // that a failed allocation leaves the step as it was.
    for (int k = 0; k < 2; ++k) {
        Copy& c = s.copy[k];
        if (!c.block || !c.compact) continue;
        const WaveData& small = *c.block;
        const std::uint64_t size = std::uint64_t(c.length) * FrameBytes(small);
        std::unique_ptr<WaveData> full;
        // Only the byte size has to agree, as the layout fields are all set again below.
        if (spare_[k] && spare_[k]->ByteSize() == size) {
            full = std::move(spare_[k]);
        } else {
            full = std::make_unique<WaveData>();
            full->data = AllocateBlock(size);  // only the copy's frames are ever read
            if (!full->data) return false;
        }
        full->length = c.length;
        full->bits = small.bits;
        full->channels = small.channels;
        full->rate = small.rate;
        // Frame 0 of the compact copy returns to frame c.start: with 16-bit stereo and start 500,
        // that is byte 2000.
        std::memcpy(full->data + std::size_t(c.start) * FrameBytes(small), small.data,
                    std::size_t(small.length) * FrameBytes(small));
        c.block = std::move(full);
        c.compact = false;
    }
    for (int k = 0; k < 2; ++k) {
        if (!s.has[k]) continue;
        Document& d = Doc(k);
        Copy& c = s.copy[k];
        Release(k, std::unique_ptr<WaveData>(d.waveUndo));
        d.waveUndo = c.block.release();
        d.undoStart = c.start;
        d.undoEnd = c.end;
        d.undoChannel = c.channel;
        d.fUndo = true;
        d.fUndoSwap = c.swap;
        d.fUndoBlock = c.blocks;
    }
    return true;
}

// Holds one spare per document, the newest replacing the one before. A block without data is freed
// and leaves the present spare alone.
void UndoHistory::Release(int k, std::unique_ptr<WaveData> block) {
    if (block && block->data) spare_[k] = std::move(block);
}

void UndoHistory::DropSpares() {
    for (auto& spare : spare_) spare.reset();
}

// Runs from front to back, so the blocks of the step undone last are released last and remain as
// the spares.
void UndoHistory::DropRedo() {
    for (Step& s : redo_)
        for (int k = 0; k < 2; ++k) Release(k, std::move(s.copy[k].block));
    redo_.clear();
}

// Needs more than one step in undo_, since the newest step's copies are in the documents and would
// not be released here. With base 1 and steps 3 and 5, dropping 3 makes the base 3: undoing 5 then
// gives state 3, and a save made in state 1 no longer matches.
void UndoHistory::DropOldest() {
    Step& s = undo_.front();
    for (int k = 0; k < 2; ++k)
        if (s.has[k]) base_[k] = s.id;  // the state it left behind is now as far back as undo goes
    for (int k = 0; k < 2; ++k) Release(k, std::move(s.copy[k].block));
    undo_.pop_front();
}

// New base ids keep states saved earlier from matching again. An unmodified document counts as
// saved in its new base, which is why ResetDocument clears fEditChange before it announces fresh
// data.
void UndoHistory::DropAll() {
    if (!undo_.empty())
        for (int k = 0; k < 2; ++k)
            if (undo_.back().has[k]) Doc(k).DiscardUndo();
    undo_.clear();
    redo_.clear();
    DropSpares();
    open_ = false;
    for (int k = 0; k < 2; ++k) {
        base_[k] = ++serial_;
        saved_[k] = Doc(k).Modified() ? kNever : base_[k];
    }
}

void UndoHistory::Enforce() {
    // An open step may still be writing its copies; StepEnded calls again once it is closed.
    if (open_) return;
    while (undo_.size() > levels_) DropOldest();
    while (bytes_ && Bytes() > bytes_) {
        if (spare_[0] || spare_[1]) {
            DropSpares();
        } else if (undo_.size() > 1) {
            DropOldest();
            // DropOldest has just turned the step's blocks into spares, so without this the sum
            // would not fall.
            DropSpares();
        } else if (redo_.size() > 1) {
            redo_.erase(redo_.begin());  // the last to redo goes first
        } else {
            break;  // the latest step keeps its undo, the one just undone its redo
        }
    }
}

std::uint64_t UndoHistory::Bytes() const {
    std::uint64_t sum = 0;
    for (const auto& spare : spare_)
        if (spare) sum += spare->ByteSize();
    for (std::size_t i = 0; i < undo_.size(); ++i)
        for (int k = 0; k < 2; ++k) {
            if (!undo_[i].has[k]) continue;
            // The newest step's own block pointers are empty while the document holds its copies.
            const WaveData* b = i + 1 == undo_.size() ? Doc(k).waveUndo : undo_[i].copy[k].block.get();
            if (b && b->data) sum += b->ByteSize();
        }
    for (const Step& s : redo_)
        for (const Copy& c : s.copy)
            if (c.block && c.block->data) sum += c.block->ByteSize();
    return sum;
}

// Called before the document writes its copy, so the older copy can be moved out first. Further
// copies in the same operation, from either document, join the open step.
void UndoHistory::Taking(int n, UndoKind kind) {
    const int k = n - 1;
    if (kind == UndoKind::Fresh) {
        DropAll();  // fresh data: nothing before it can be undone
        return;
    }
    if (!open_) {
        // The copies of the step undone last go after the latest step's:
        // their blocks are the ones kept for reuse, as a change like the
        // one taken back needs the same again.
        if (!undo_.empty()) Detach(undo_.back());
        DropRedo();
        Step s;
        s.id = ++serial_;
        undo_.push_back(std::move(s));
        open_ = true;
    }
    Step& s = undo_.back();
    if (kind == UndoKind::Range) ranged_[k] = true;
    if (s.has[k]) return;
    s.has[k] = true;
    Document& d = Doc(k);
    // Handing over the spare lets the document's undo copy reuse it when the byte size fits.
    if (!d.waveUndo->data && spare_[k]) {
        delete d.waveUndo;
        d.waveUndo = spare_[k].release();
    }
}

void UndoHistory::StepEnded() {
    if (!open_) {
        Enforce();
        return;
    }
    open_ = false;
    Step& s = undo_.back();
    bool lost[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        if (s.has[k] && !Doc(k).fUndo) {
            // Without its copy: a range change went on in place (the older
            // steps no longer fit), a whole-buffer change changed nothing.
            lost[k] = ranged_[k];
            s.has[k] = false;
            Doc(k).DiscardUndo();
        }
        ranged_[k] = false;
    }
    // Steps span both documents, so the older ones go for both. The new base id differs from any
    // saved state, so the document that lost its copy is not taken for saved.
    if (lost[0] || lost[1]) {
        while (undo_.size() > 1) DropOldest();
        for (int k = 0; k < 2; ++k)
            if (lost[k]) base_[k] = ++serial_;
    }
    if (!s.has[0] && !s.has[1]) {
        undo_.pop_back();
        // Taking moved the previous step's copies out when this step opened; they go back now that
        // it came to nothing.
        if (!undo_.empty() && !Attach(undo_.back())) DropAll();
    }
    Enforce();
}

void UndoHistory::ChangedOutside(int n, bool replaced) {
    const int k = n - 1;
    const Document& d = Doc(k);
    // A swap copy brings back the whole old buffer whatever was done to the present one; a range
    // copy survives a replaced buffer only if the layout still fits.
    const bool covered = open_ && undo_.back().has[k] && d.fUndo && (d.fUndoSwap || !replaced || d.RangeCopyFits());
    if (!covered) DropAll();
}

bool UndoHistory::Undo() {
    if (open_ || undo_.empty()) return false;
    bool ok = true;
    // TakeBack stands before ok so that the second document is exchanged even if the first one
    // failed.
    for (int k = 0; k < 2; ++k)
        if (undo_.back().has[k]) ok = Doc(k).TakeBack() && ok;
    // After the exchange the copies hold the changed samples, which is what a redo needs.
    Detach(undo_.back());
    redo_.push_back(std::move(undo_.back()));
    undo_.pop_back();
    if (!undo_.empty()) ok = Attach(undo_.back()) && ok;
    // Must follow the exchanges, which set fEditChange whatever state they lead to.
    FollowSaved();
    if (!ok) DropAll();
    Enforce();  // a copy back in its block may hold more
    return true;
}

bool UndoHistory::Redo() {
    if (open_ || redo_.empty()) return false;
    // Each document has one undo slot, so the newest step has to leave it before the redone step
    // moves in.
    if (!undo_.empty()) Detach(undo_.back());
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
    bool ok = Attach(undo_.back());
    for (int k = 0; k < 2 && ok; ++k)
        if (undo_.back().has[k]) ok = Doc(k).TakeBack() && ok;
    FollowSaved();
    if (!ok) DropAll();
    Enforce();
    return true;
}

// With step 3 on the first document and step 4 on the second, undoing 4 returns the second to its
// base and leaves the first in state 3.
std::uint64_t UndoHistory::State(int k) const {
    for (auto s = undo_.rbegin(); s != undo_.rend(); ++s)
        if (s->has[k]) return s->id;
    return base_[k];
}

void UndoHistory::FollowSaved() {
    for (int k = 0; k < 2; ++k) Doc(k).fEditChange = State(k) != saved_[k];
}

void UndoHistory::MarkSaved() {
    for (int k = 0; k < 2; ++k) saved_[k] = State(k);
}

void UndoHistory::Collapse() {
    DropRedo();
    while (undo_.size() > 1) DropOldest();
    // Comes after the drops above, which fill the spares.
    DropSpares();
    open_ = false;
}

}  // namespace sl
