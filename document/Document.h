#pragma once
// sl::Document: what a waveform view shows and edits, without the picture:
// the buffer and its undo buffer, the selection and cursor, the shown
// channel, the flags fUndo, fUndoSwap and fEditChange and the undo range,
// and every editing operation on them. Plain C++ (no Qt): the view derives
// from it and draws what it is told has changed.
//
// One owner for the undo state: only the operations below write the flags,
// the undo range, the buffer pointers and the selection. Each of them tells
// its undo keeper before it takes the undo copy it needs, sets the changed
// flag and then reports the change through OnChanged, the one notification
// point of a document. The operations over both documents are the pair's
// (document/DocumentPair.h).
//
// Units: positions are frame indices (unsigned 32 bits, ranges include both
// ends unless said otherwise); sample values use the unsigned convention of
// WaveData (0..255 / 0..65535).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/WaveData.h"

namespace sl {

// What an operation changed.
struct DocChange {
    enum Kind : int {
        Frames,     // the samples of frames [first, end) changed; length and format kept
        Whole,      // the buffer was replaced: length, format and every sample may differ
        Selection,  // only the selection (or cursor) moved
    };
    Kind kind = Frames;
    std::uint32_t first = 0;
    std::uint32_t end = 0;  // one past the last frame changed
};

// How a document is about to replace its undo copy (UndoKeeper::TakeUndo).
enum class UndoKind : int {
    Range,  // a range copy (one channel or all, also when the old buffer becomes the copy)
    Whole,  // a whole-buffer undo: the old buffer is kept whole
    Fresh,  // fresh data: the copy is remade for it, with nothing to undo
};

// Which range of a document: the selection, or without one from the cursor
// to the last frame (Edit) or the whole buffer (Span).
enum class RangeKind : int { Edit, Span };

class Document;

// Who keeps the undo copies: told by a document before it replaces its own.
// The pair of documents is the program's keeper (document/DocumentPair.h).
class UndoKeeper {
public:
    virtual void TakeUndo(Document& d, UndoKind kind) = 0;
    // The copies announced between BeginStep and its EndStep are one step
    // (steps nest; the outermost counts). Every operation of a document
    // holds one around its copies and its change.
    virtual void BeginStep() {}
    virtual void EndStep() {}
    // Others changed d's samples in place (a plug-in), or replaced its
    // buffer's block or fields (`replaced`), after d set its changed flag.
    virtual void ChangedOutside(Document& d, bool replaced) {
        (void)d;
        (void)replaced;
    }

protected:
    ~UndoKeeper() = default;
};

// Modes of a paste.
enum PasteMode : int { PASTE_OVERWRITE = 0, PASTE_REPEAT = 1, PASTE_INSERT = 2 };

// Why an insert was refused before anything was allocated.
enum class InsertRefusal : int {
    None,
    TooLong,   // the new length would not fit a 32-bit frame count
    NoMemory,  // the new buffers (and the converted clip) would not fit the memory there is
};

class Document {
public:
    // undoChannel of an undo copy that holds every channel.
    static constexpr std::int16_t UNDO_ALL_CHANNELS = 0x7FFF;

    // An empty buffer and an empty undo buffer.
    Document();
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The keeper told before each undo copy (not owned; null: none).
    void SetUndoKeeper(UndoKeeper* keeper) { keeper_ = keeper; }
    UndoKeeper* Keeper() const { return keeper_; }

    // ---- selection and range (Document.cpp) ----------------------------------

    // The range of an editing command: the selection, or cursor..last frame.
    void GetRange(std::uint32_t& start, std::uint32_t& end) const;
    // GetRange ordered and within the buffer (which must have frames).
    void EditRange(std::uint32_t& start, std::uint32_t& end) const;
    // The range of `kind`, ordered and within the buffer; false without frames.
    bool RangeOf(RangeKind kind, std::uint32_t& lo, std::uint32_t& hi) const;
    // start..end becomes the selection (equal: the cursor), as given.
    void SetSelection(std::uint32_t start, std::uint32_t end);
    // The anchor rule of the mouse (the view and the overview bar). A press
    // at `frame` puts the cursor there and anchors a drag at it; with
    // `extend` while there is only a cursor, the frames between the cursor
    // and `frame` are selected instead and the drag is anchored at the
    // cursor. A drag to `frame` selects the anchor..frame in order.
    void PressSelection(std::uint32_t frame, bool extend);
    void DragSelection(std::uint32_t frame);
    // Shows channel 1 for a non-zero ch when the buffer has two, else channel 0.
    void SelectChannel(int ch);
    bool HasSelection() const { return selStart != selEnd; }
    // frame < length and (no selection or inside it).
    bool CanWrite(std::uint32_t frame) const;
    void WriteIfAllowed(std::uint32_t frame, std::uint16_t ch, std::int32_t value);

    // State for fresh data: channel 0, cursor 0, not modified, no undo (the
    // undo copy is remade for the new buffer first, which reports it).
    // Takes over the silence MakeSilence made just before, if it did.
    void ResetDocument();

    // ---- silence not written yet (DocumentUndo.cpp) ---------------------------

    // Remakes wave as `length` frames of silence (WaveData::Make's result;
    // on a failure wave is as Make leaves it). The 8-bit silence (0x80) of a
    // block of 16 MiB or more is not written: the block stays the system's
    // zero pages, which cost no memory, until the samples are first needed
    // (RealizeSilence). The caller then calls ResetDocument.
    bool MakeSilence(std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate);
    // Whether wave's samples are that silence not yet written: every sample
    // reads as the centre value, and the bytes of the block are not samples.
    // The pictures draw it as it is (a silent channel needs no bytes).
    bool SilenceDeferred() const { return silent_; }
    // Writes the deferred silence into the block. Every operation here does
    // it itself before it reads or writes samples (through TakingUndo);
    // whoever hands the block's bytes on (the clipboard, the save, a
    // plug-in, the audio device, a copy of the data) calls it first.
    void RealizeSilence();
    // For tests: blocks of at least `bytes` defer their silence (0: 16 MiB again).
    static void DeferSilenceFrom(std::uint64_t bytes);

    // ---- undo (DocumentUndo.cpp) --------------------------------------------

    // Remakes waveUndo with the buffer's length, width, rate and n channels;
    // fUndo off. False when its block cannot be allocated.
    bool ResetUndo(std::uint16_t n);
    // Takes a range undo (mode 1: shown channel, else all channels; fUndoSwap
    // off); tells the keeper first. Returns the ordered, clamped start. When the copy
    // cannot be allocated fUndo stays off (the edit goes on without undo).
    std::uint32_t SaveUndoRange(std::uint32_t start, std::uint32_t end, int mode);
    // SaveUndoRange, except that with leaveCopy the copy of the range may be
    // left to the caller, who then writes it in the same pass as the edit
    // (one read of the samples instead of two). True when it was left: the
    // undo block is in place, 8 or 16 bits like the buffer, with one channel
    // (mode 1, the shown channel fits) or the buffer's channels.
    bool TakeUndoRange(std::uint32_t start, std::uint32_t end, int mode, bool leaveCopy);
    // For an edit that rewrites every frame of a one-channel buffer (mode 1)
    // or of all channels (else): the buffer as it is becomes the undo copy,
    // and the buffer a block of the same layout (the undo copy's block when
    // it can be resized) for the caller to write completely. The undo then
    // exchanges the two blocks. False, with nothing changed, when the buffer
    // is not 8 or 16 bits in one or two channels, when mode 1 meets two
    // channels (one channel's copy is half the block: a range undo of it) or
    // the block cannot be had (the caller takes a range undo instead).
    bool TakeUndoBlock(int mode);
    // waveUndo as one channel of the buffer's length, rate and width.
    void PrepareDrawUndo();
    // Undo (a toggle: undoing again redoes).
    void Undo();
    // Undo as the undo history takes a copy back (and forward again): the
    // same exchange, but a one-channel copy goes back into the channel it
    // was taken from, whichever channel is shown. False, with nothing
    // changed, when there is no copy or it no longer fits the buffer.
    bool TakeBack();
    // Whether a range copy (not a whole-buffer one) still fits the buffer
    // as it is: same length and width, its channel still there.
    bool RangeCopyFits() const;
    // Exchanges the wave and waveUndo pointers.
    void SwapBuffers();
    // Discards the undo copy (the other view took one): waveUndo becomes
    // 1 frame 8 bits mono 11025 Hz, fUndo off.
    void DiscardUndo();
    // Tells the keeper that the undo copy is about to be replaced; every
    // operation here does so itself before it touches the copy (or the
    // samples: a copy or a change of the samples needs them written).
    void TakingUndo(UndoKind kind) {
        if (kind != UndoKind::Fresh) RealizeSilence();
        if (keeper_) keeper_->TakeUndo(*this, kind);
    }

    // ---- changes made by others (DocumentUndo.cpp) ----------------------------

    // Frames [first, last] were changed from outside (a plug-in in place):
    // changed flag on, reported.
    void SamplesChanged(std::uint32_t first, std::uint32_t last);
    // The buffer's fields were replaced from outside: changed flag on, reported as Whole.
    void BufferChanged();
    // Takes a block over as the buffer's own (the old block is not freed: its
    // owner handed it on); channel and selection kept inside the new buffer.
    // Changed flag on; reported as Whole by the caller's BufferChanged.
    void AdoptBlock(std::uint8_t* data, std::uint32_t length, std::uint32_t rate, std::uint16_t channels,
                    std::uint16_t bits, int shownChannel, std::uint32_t start, std::uint32_t end);
    // A whole-buffer undo of every channel (fUndo, fUndoSwap, fEditChange on);
    // false when the copy cannot be made.
    bool SaveWholeUndo();
    // The range undo (SaveUndoRange's modes) of a change others are about to
    // make in place (a plug-in, a recording): changed flag on.
    void SaveUndoForChange(std::uint32_t start, std::uint32_t end, int mode);
    // The data was written to its file.
    void MarkSaved() { fEditChange = false; }
    // The data differs from what was last opened, made or saved.
    bool Modified() const { return fEditChange; }
    // Data put back from a recovery copy: it was never saved (nor can an
    // undo history take it back to a state it counts as saved).
    void MarkModified() {
        fEditChange = true;
        ChangedOutside(false);
    }
    // Counts the changes reported through OnChanged (samples, buffer or
    // selection): equal numbers mean nothing was reported in between.
    std::uint64_t Revision() const { return revision_; }

    // ---- freehand drawing (DocumentUndo.cpp) ----------------------------------

    // A stroke starts at frame s: changed flag on, a fresh one-channel undo
    // copy holding frame s.
    void BeginStroke(std::uint32_t s);
    // The straight segment from (lo, a) to (hi, b), lo <= hi, on the shown
    // channel; the undo copy keeps every frame reached; s extends the undo range.
    void StrokeSegment(std::uint32_t lo, double a, std::uint32_t hi, double b, std::uint32_t s);

    // ---- editing (DocumentEdit.cpp) --------------------------------------------
    // An operation that needs a new buffer builds it completely before
    // changing anything, so a failed allocation (a beep) leaves the document
    // as it was and takes no undo.

    // Delete frames start..end (the first frame survives); whole-buffer undo.
    // False (beep, nothing changed, no undo) when the new buffer cannot be made.
    bool DeleteRange(std::uint32_t start, std::uint32_t end);
    // Erase command: silence the range on the shown channel; range undo.
    void Erase();
    // Reverse frames start..end of one channel; range undo.
    void ReverseRange(std::uint32_t start, std::uint32_t end, std::uint16_t ch);
    // Select all, or collapse to the cursor at 0 when all is selected.
    void SelectAll();
    // Write value(offset from the range's start) of a waveform function into
    // the range on the shown channel; range undo. `value` is called from
    // several threads at once, for the offsets in any order: it may only
    // read.
    void ApplyFunction(const std::function<double(double)>& value);
    // The same with the samples a run at a time: fill(first, count, out)
    // puts into out[0..count) the sample values (0..Top of the buffer's
    // width) of offsets first..first+count-1. Called from several threads at
    // once, for disjoint runs in any order: it may only read.
    using SampleFill = std::function<void(std::uint64_t first, std::size_t count, std::int32_t* out)>;
    void ApplyFill(const SampleFill& fill);
    // Scale the range around the centre (shown channel or all); range undo.
    void ScaleAmplitude(double factor, bool allChannels);
    // New length n, frames inserted at p when growing; whole-buffer undo.
    bool ChangeLength(std::uint32_t n, std::uint32_t p);
    // Resample and convert the whole buffer; whole-buffer undo.
    bool ConvertFormat(std::uint16_t bits, std::uint16_t channels, std::uint32_t rate);
    // Makes `fresh` (owned from now on, in any format) the buffer; the old
    // buffer becomes the whole-buffer undo (the previous undo copy is freed);
    // fUndo, fUndoSwap, fEditChange on. The caller then sets the selection
    // and calls ReportReplaced().
    void InstallBuffer(WaveData* fresh);
    // A buffer of `length` frames for the caller to write completely and
    // then install: built in the undo copy's block when that can be resized
    // (its pages are in memory), else a fresh one; null when neither can be
    // had. Once the undo block is taken the document has no undo until the
    // result is installed (DiscardUndo if it never is).
    std::unique_ptr<WaveData> NewBufferBlock(std::uint32_t length, std::uint16_t bits, std::uint16_t channels,
                                             std::uint32_t rate);
    // ---- clips (DocumentPaste.cpp) -----------------------------------------------

    // Places a one-channel clip (any width and rate; the clipboard's block)
    // at the cursor of the shown channel: PASTE_OVERWRITE writes it from the
    // cursor, within the selection when there is one; PASTE_REPEAT lays
    // copies back to back over the range; PASTE_INSERT makes room for it
    // (whole-buffer undo). Returns the length afterwards, 0 when nothing
    // was placed (a clip shorter than one frame here: a beep).
    std::uint32_t PasteClip(const WaveData& clip, int mode);

    // Reports the buffer as replaced (the view recomputes its geometry).
    void ReportReplaced() { Report(DocChange::Whole); }

    // ---- fields (names as the program knows them) -----------------------------
    WaveData* wave = nullptr;      // owned
    WaveData* waveUndo = nullptr;  // owned; exchanged with wave by SwapBuffers
    bool fUndo = false;
    bool fEditChange = false;
    bool fUndoSwap = false;
    // A range undo whose copy is a whole block in the buffer's layout, equal
    // to the buffer outside the undo range and channel: the undo exchanges
    // the blocks (TakeUndoBlock). Changes made from outside clear it.
    bool fUndoBlock = false;
    std::uint32_t selStart = 0;
    std::uint32_t selEnd = 0;
    std::uint32_t selAnchor = 0;  // where a selection drag started (PressSelection)
    std::int16_t channel = 0;
    std::int16_t undoChannel = 0;
    std::uint32_t undoStart = 0;
    std::uint32_t undoEnd = 0;

    // Tell the view what changed (the operations above do this themselves).
    void Report(DocChange::Kind kind, std::uint32_t first = 0, std::uint32_t end = 0) {
        ++revision_;
        OnChanged(DocChange{kind, first, end});
    }
    // Frames first..last inclusive.
    void ReportFrames(std::uint32_t first, std::uint32_t last) { Report(DocChange::Frames, first, last + 1); }

protected:
    // The one notification point: after every change of samples, buffer or
    // selection made through this document.
    virtual void OnChanged(const DocChange&) {}

private:
    // One step of the keeper for the life of the object (see UndoKeeper).
    class StepScope {
    public:
        explicit StepScope(Document& d) : keeper_(d.keeper_) {
            if (keeper_) keeper_->BeginStep();
        }
        ~StepScope() {
            if (keeper_) keeper_->EndStep();
        }
        StepScope(const StepScope&) = delete;
        StepScope& operator=(const StepScope&) = delete;

    private:
        UndoKeeper* keeper_;
    };
    // The exchange of Undo and TakeBack, a one-channel copy going into `shown`.
    bool Exchange(std::int16_t shown);
    void ChangedOutside(bool replaced) {
        if (keeper_) keeper_->ChangedOutside(*this, replaced);
    }

    UndoKeeper* keeper_ = nullptr;
    // The silence MakeSilence left unwritten in `silentBlock_` (silenceMade_
    // until ResetDocument takes it over, then silent_).
    bool silent_ = false;
    bool silenceMade_ = false;
    const std::uint8_t* silentBlock_ = nullptr;
    std::uint64_t revision_ = 0;
};

}  // namespace sl
