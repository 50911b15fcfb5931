#pragma once
// sl::DocumentPair: Window1's and Window2's documents and every rule that
// concerns both. It knows which one is active, keeps the program's one undo
// copy and performs the undo command, and performs the operations over both
// documents (delete and the delete of a cut, insert, the arithmetic, the
// wavelength change, the format and length changes) with the range they
// share. Plain C++. The documents are not owned (the views are documents);
// they report every change, these included, through their own OnChanged.
//
// Undo. Every undo copy either document takes is announced to the pair
// first (TakeUndo, called by the documents themselves), and the undo command
// is the pair's (Undo): these are the two entry points of the undo. An
// operation over both documents holds a Step, so that the copies it takes
// in both are one step; each operation of one document is a step of its own.
// With one level (the default) the rules are: a range undo (or fresh data)
// in one document discards the other's undo copy and makes it the undo
// owner; a whole-buffer undo discards nothing; Undo undoes both documents
// when both hold a whole-buffer undo, else the owner's undo, and undoing
// again redoes. With more levels (SetHistory) the steps go into an
// sl::UndoHistory (document/UndoHistory.h): Undo takes the latest step of
// either document back, Redo takes the latest undone step forward again, a
// new step drops what could be redone, and the modified flags follow.
//
// Units: positions are frame indices (ranges include both ends); factors
// are plain real numbers; memory is in bytes.
#include <cstdint>
#include <functional>
#include <memory>

#include "document/Document.h"

namespace sl {

class UndoHistory;

class DocumentPair : public UndoKeeper {
public:
    // Window1 and Window2 (not owned; they must outlive the pair). Both are
    // given to the pair as their undo keeper; Window1 is active.
    DocumentPair(Document& window1, Document& window2);
    ~DocumentPair();
    DocumentPair(const DocumentPair&) = delete;
    DocumentPair& operator=(const DocumentPair&) = delete;

    Document& Window(int number) { return number == 2 ? w2_ : w1_; }  // 1 or 2
    const Document& Window(int number) const { return number == 2 ? w2_ : w1_; }
    Document& Window1() { return w1_; }
    Document& Window2() { return w2_; }
    // 1 or 2 of the document the editing commands act on (the active view).
    int ActiveNumber() const { return active_; }
    void SetActive(int number) { active_ = number == 2 ? 2 : 1; }
    Document& Active() { return Window(active_); }
    Document& Other() { return Window(3 - active_); }
    // 1 or 2 of a document of the pair, 0 for any other.
    int NumberOf(const Document& d) const;

    // ---- undo -------------------------------------------------------------------

    // The documents' own announcement that `d` is about to replace its undo copy.
    void TakeUndo(Document& d, UndoKind kind) override;
    // The undo command (with one level a toggle: undoing again redoes).
    void Undo();
    // Whether the undo command has something to undo.
    bool CanUndo() const;
    // The redo command: the latest step undone forward again (nothing with one level).
    void Redo();
    bool CanRedo() const;

    // Levels of undo (1: the one toggling copy; more: a history of that many
    // steps) and the most bytes the history's copies may hold (0: no
    // limit; the latest step always keeps its copies). Going to one level
    // keeps the copies of the latest step done.
    void SetHistory(int levels, std::uint64_t bytes);
    int Levels() const { return levels_; }
    // Steps the undo and redo commands can take (with one level: 1 or 0, and 0),
    // and the bytes of the history's copies (0 with one level).
    std::size_t UndoSteps() const;
    std::size_t RedoSteps() const;
    std::uint64_t HistoryBytes() const;

    // Both documents were written (the save writes Window1; both count as
    // saved): unmodified from now on, and, with a history, whenever undo or
    // redo brings them back to this state.
    void MarkSaved();
    // Whether either document is modified (Document::Modified).
    bool Modified() const { return w1_.Modified() || w2_.Modified(); }
    // The document (1 or 2) that took the last range undo; 0 before any.
    int UndoOwner() const { return owner_; }
    // The documents (bit 1: Window1, bit 2: Window2) whose copies the last
    // finished step took; 0 before any.
    int LastStep() const { return lastStep_; }

    // The copies taken while a Step lives are one step (steps may nest: the
    // outermost counts).
    class Step {
    public:
        explicit Step(DocumentPair& pair);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        DocumentPair& pair_;
    };

    // ---- ranges -----------------------------------------------------------------

    // The one common-range rule: the intersection [lo, hi] of the active
    // document's range of `activeKind` and the other's span (its selection,
    // or its whole buffer). False when it is empty.
    bool CommonRange(RangeKind activeKind, std::uint32_t& lo, std::uint32_t& hi) const;

    // ---- operations over both documents -------------------------------------------
    // Each builds what it needs before changing anything where it can, so a
    // failed allocation (a beep) leaves both as they were.

    // Delete command: deletes the common range of the active document's
    // editing range (selection, or cursor to the end) from both. False when
    // it is empty or memory is short.
    bool Delete();
    // Deletes lo..hi from both (each by DeleteRange's rules: the first frame
    // survives); both new buffers are made before either changes.
    bool DeleteFromBoth(std::uint32_t lo, std::uint32_t hi);
    // Cut: the range of Delete, handed to `copy` (which puts it on the
    // clipboard) and deleted from both only when the copy succeeded.
    bool Cut(const std::function<bool(Document& active, std::uint32_t lo, std::uint32_t hi)>& copy);
    // Insert: the clip (one channel, any width and rate) into the active
    // document at its cursor, and as many silent frames at the same place
    // into the other, so both keep one length; when the other cannot grow
    // the insert is taken back. The clip's length at the active rate is
    // worked out first: a new length beyond 32-bit frame numbers, or buffers
    // beyond `memory` bytes (0: not known, no limit), are refused at once
    // with a beep and the reason in `why`. True when inserted.
    bool InsertClip(const WaveData& clip, std::uint64_t memory, InsertRefusal* why = nullptr);

    // Combines Window2's shown channel into Window1's over the common span of
    // both (each its selection, or its whole buffer), whichever is active:
    // a range undo on Window1; f1, f2 are the factors of Window1 and
    // Window2. False (nothing changed) when the range is empty or the type
    // is not one of CombineType.
    bool Combine(int type, double f1, double f2);
    // Wavelength change: Window2's channel 0 controls the speed at which
    // Window1's frames run inside the common span (magnitude 1 keeps it, the
    // centre value compresses to nothing, negative values run backwards).
    // Window1 gets the result, Window2 as many silent frames (Window1's
    // width and rate, one channel); both old buffers become whole-buffer
    // undos of one step; the selections move with the frames they marked.
    // False with both unchanged when the range is empty, the result would not
    // fit 32-bit frame numbers or a new buffer cannot be had (a beep).
    bool ChangeWavelength(double f1, double f2);
    // Format change: Window1 to the format, Window2 to its width and rate
    // with one channel; `between` runs after Window1's part (the progress
    // display's next stage).
    void ConvertFormat(std::uint16_t bits, std::uint16_t channels, std::uint32_t rate,
                       const std::function<void()>& between = {});
    // Length change: both to n frames, frames added or removed at the end.
    void ChangeLength(std::uint32_t n);

    // UndoKeeper: a document's steps, and the changes others made.
    void BeginStep() override { ++stepDepth_; }
    void EndStep() override;
    void ChangedOutside(Document& d, bool replaced) override;

private:
    void CloseStep();

    Document& w1_;
    Document& w2_;
    int active_ = 1;
    int owner_ = 0;
    int stepDepth_ = 0;
    int stepTook_ = 0;  // the documents the open step took copies in
    int lastStep_ = 0;
    int levels_ = 1;
    std::unique_ptr<UndoHistory> history_;  // with more than one level
};

}  // namespace sl
