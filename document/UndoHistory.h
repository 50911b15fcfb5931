#pragma once
// sl::UndoHistory: the undo of several levels behind a DocumentPair. Plain
// C++; the pair makes one when asked for more than one level and forwards
// its two undo entry points (the announcement of a copy, the undo command)
// and the redo command to it.
//
// A step is what one operation over one or both documents took: one undo
// copy per document, each exactly what the documents' one-level undo keeps
// (a range copy, the old buffer of a whole-buffer change, the old block of an
// edit of every frame). The copies of the latest step done stay where the
// operation put them, in the documents (waveUndo and the undo fields); those
// of every older step and of the steps undone are held here. Taking a step
// back is the documents' own exchange (Document::TakeBack), so taking it
// forward again is the same exchange: an undone step, with its copies as the
// exchange left them, is the step to redo.
//
//   call                 | what happens
//   Taking (first copy   | the steps undone are dropped; the latest step's
//     of a step)         | copies move out of the documents; a new step opens
//   Taking (fresh data)  | everything is dropped: nothing to undo
//   StepEnded            | a document that took no copy while it changed drops
//                        | every older step; then the oldest steps go while
//                        | there are more than `levels` or their copies hold
//                        | more than `bytes` (never the latest; after an
//                        | undo, the steps to redo go last, but never the
//                        | one just undone)
//   ChangedOutside       | a change no copy of the open step can take back
//                        | (a plug-in without an undo request) drops everything
//   Undo / Redo          | the latest step back / the latest undone forward
//
// The modified flag follows the steps: each document remembers the step it
// was saved after, and an undo or redo that brings it back there leaves it
// unmodified (fEditChange off), any other state modified.
//
// Units: bytes are the sizes of the copies' blocks (WaveData::ByteSize).
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/WaveData.h"
#include "document/Document.h"

namespace sl {

class UndoHistory {
public:
    // Takes the copies the documents hold now (fUndo) as the latest step:
    // the undo that would have toggled them takes them back. Each document
    // counts as saved in its present state unless it is modified.
    UndoHistory(Document& window1, Document& window2, std::size_t levels, std::uint64_t bytes);
    ~UndoHistory();
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // At least 2 levels; bytes 0: no limit. Applied at once.
    void SetLimits(std::size_t levels, std::uint64_t bytes);

    // Document n (1 or 2) is about to take a copy of `kind` (the pair's TakeUndo).
    void Taking(int n, UndoKind kind);
    // The outermost step closed.
    void StepEnded();
    // Document n was changed by others (UndoKeeper::ChangedOutside).
    void ChangedOutside(int n, bool replaced);

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // False when there was nothing to take back or forward. A copy that no
    // longer fits its buffer (which only a change outside every step could
    // cause) drops the whole history.
    bool Undo();
    bool Redo();

    // Both documents were saved in their present state.
    void MarkSaved();

    // Drops every step but the copies of the latest one done, which stay in
    // the documents (the one-level undo takes over from here).
    void Collapse();

    std::size_t UndoSteps() const { return undo_.size(); }
    std::size_t RedoSteps() const { return redo_.size(); }
    // Bytes of every copy held: in the steps, in the documents for the latest
    // step done, and the blocks kept for reuse.
    std::uint64_t Bytes() const;

private:
    // One document's copy, out of its document.
    struct Copy {
        std::unique_ptr<WaveData> block;  // what waveUndo held
        bool swap = false;                // fUndoSwap
        bool blocks = false;              // fUndoBlock
        std::uint32_t start = 0, end = 0;
        std::int16_t channel = 0;
        // A range copy kept as its frames alone: block frame 0 is frame
        // `start`, the document's undo block had `length` frames.
        bool compact = false;
        std::uint32_t length = 0;
    };
    struct Step {
        std::uint64_t id = 0;  // unique; the documents' states are named by it
        bool has[2] = {false, false};
        Copy copy[2];
    };
    static constexpr std::uint64_t kNever = ~std::uint64_t(0);

    Document& Doc(int k) { return k == 0 ? w1_ : w2_; }
    const Document& Doc(int k) const { return k == 0 ? w1_ : w2_; }
    // The latest step's copies out of / into the documents.
    void Detach(Step& s);
    bool Attach(Step& s);
    // A block no copy of document k needs any more: kept for its next copy
    // (an undo block in memory already costs no page faults), the last one
    // released only.
    void Release(int k, std::unique_ptr<WaveData> block);
    void DropSpares();
    void DropRedo();
    void DropOldest();
    void DropAll();
    void Enforce();
    // The step (its id) document k's data is in.
    std::uint64_t State(int k) const;
    void FollowSaved();

    Document& w1_;
    Document& w2_;
    std::size_t levels_;
    std::uint64_t bytes_;
    std::deque<Step> undo_;               // oldest first; the last one's copies are in the documents
    std::vector<Step> redo_;              // the next to redo last
    bool open_ = false;                   // undo_.back() is the step being taken
    bool ranged_[2] = {false, false};     // a range copy was announced in the open step
    std::unique_ptr<WaveData> spare_[2];  // per document
    std::uint64_t serial_ = 0;
    std::uint64_t base_[2] = {0, 0};   // state of a document without a step in undo_
    std::uint64_t saved_[2] = {0, 0};  // state it was saved in (kNever: none reachable)
};

}  // namespace sl
