// The one-step undo of a view: range copies, whole-buffer swaps, the toggle.
#include <gtest/gtest.h>

#include "ViewTestSupport.h"

namespace {

// Each test starts from a 20-frame stereo buffer whose samples name their own position, so a
// restored sample can be told from a scribbled one.
class ViewUndo : public ::testing::Test {
protected:
    void SetUp() override {
        h.SetClient(400, 200);
        // Frame i, channel c holds 10 * i + c.
        h.Fill(20, 16, 2, 11025, [](std::uint32_t i, std::uint16_t c) { return std::int32_t(10 * i + c); });
        h.main.sent.clear();
        // The partner holds the undo first, so ViewTookUndo turns true only when the view's own
        // save takes it over.
        h.PartnerTakesUndo();
    }
    // Both ends are included. 50000 fits 16 bits and lies far above the largest filled value, 10 *
    // 19 + 1 = 191.
    void Scribble(std::uint32_t from, std::uint32_t to, std::uint16_t ch) {
        for (std::uint32_t i = from; i <= to; ++i) h.view->wave->DataWrite(i, ch, 50000);
    }
    std::uint32_t At(std::uint32_t i, std::uint16_t c) { return h.view->wave->DataRead(i, c); }
    ViewHarness h;
};

TEST_F(ViewUndo, RangeUndoOfTheShownChannelToggles) {
    h.view->SetChannel(1);
    // The last argument 1 saves just the shown channel, 0 saves all of them. The ends come
    // reversed here, and the return value is the lower one.
    EXPECT_EQ(h.view->SaveUndoRange(12, 5, 1), 5u) << "ordered start";
    EXPECT_TRUE(h.ViewTookUndo());
    EXPECT_TRUE(h.view->fUndo);
    EXPECT_EQ(h.view->undoChannel, 1);
    EXPECT_EQ(h.view->waveUndo->channels, 1);
    Scribble(0, 19, 1);
    Scribble(0, 19, 0);
    // Cleared so that a true flag afterwards can only come from Undo.
    h.view->fEditChange = false;
    h.view->Undo();
    EXPECT_TRUE(h.view->fEditChange) << "an undo is a change";
    for (std::uint32_t i = 0; i < 20; ++i) {
        // Frame 7 returns to 71, while frame 4 lies outside 5..12 and keeps 50000.
        EXPECT_EQ(At(i, 1), i >= 5 && i <= 12 ? 10 * i + 1 : 50000u) << i;
        EXPECT_EQ(At(i, 0), 50000u) << "the other channel is not in the copy";
    }
    // Undo exchanges the copy with the buffer, so the copy now holds the scribbled samples and
    // fUndo stays set.
    h.view->Undo();
    EXPECT_EQ(At(7, 1), 50000u) << "undoing again restores the undone state";
    EXPECT_TRUE(h.view->fUndo);
}

TEST_F(ViewUndo, RangeUndoOfAllChannels) {
    EXPECT_EQ(h.view->SaveUndoRange(3, 30, 0), 3u);
    EXPECT_EQ(h.view->undoEnd, 19u) << "clamped to the last frame";
    EXPECT_EQ(h.view->undoChannel, TWnd1::UNDO_ALL_CHANNELS);
    Scribble(0, 19, 0);
    Scribble(0, 19, 1);
    h.view->Undo();
    for (std::uint32_t i = 0; i < 20; ++i)
        for (std::uint16_t c = 0; c < 2; ++c) EXPECT_EQ(At(i, c), i >= 3 ? 10 * i + c : 50000u) << i << "/" << c;
}

TEST_F(ViewUndo, RangeUndoNoLongerFittingDoesNothing) {
    struct Change {
        const char* what;
        void (*apply)(TWnd1&);
    };
    for (const Change& change : {Change{"shown channel", [](TWnd1& v) { v.SetChannel(1); }},
                                 Change{"length", [](TWnd1& v) { v.wave->Make(30, 16, 2, 11025); }}}) {
        // The framework ran SetUp once already; running it again gives the second change a fresh
        // 20-frame buffer and undo owner.
        SetUp();
        h.view->SaveUndoRange(0, 19, 1);
        change.apply(*h.view);
        Scribble(0, 9, 0);
        Scribble(0, 9, 1);
        h.view->Undo();
        // Frame 4 was saved and then scribbled, so an undo that ran would show here, as 40 in
        // channel 0 or as that value written into channel 1.
        EXPECT_EQ(At(4, 0), 50000u) << change.what;
        EXPECT_EQ(At(4, 1), 50000u) << change.what;
    }
}

TEST_F(ViewUndo, DiscardedUndoCannotBeUndone) {
    h.view->SaveUndoRange(0, 19, 0);
    Scribble(0, 19, 0);
    h.view->DiscardUndo();  // the other view took an undo copy
    EXPECT_FALSE(h.view->fUndo);
    EXPECT_EQ(h.view->waveUndo->length, 1u);
    EXPECT_EQ(h.view->waveUndo->bits, 8);
    EXPECT_EQ(h.view->waveUndo->rate, 11025u);
    // With fUndo false the buffers must not be exchanged, or wave would become the one-frame
    // placeholder.
    h.view->Undo();
    EXPECT_EQ(At(4, 0), 50000u);
    EXPECT_EQ(h.view->wave->length, 20u);
}

// What an operation with a whole-buffer undo leaves behind: the new buffer
// built in waveUndo, then the two pointers exchanged.
void ReplaceWholeBuffer(TWnd1& v, std::uint32_t length, std::uint16_t channels) {
    // The new buffer takes its bits and rate from wave, so it is built before the swap, which
    // leaves the old buffer in waveUndo. fUndoSwap then marks the undo as an exchange of buffers
    // instead of a range copy.
    v.waveUndo->Make(length, v.wave->bits, channels, v.wave->rate);
    v.SwapBuffers();
    v.fUndo = v.fUndoSwap = v.fEditChange = true;
    v.UpdateScrollRange();
    v.Redraw();
}

TEST_F(ViewUndo, WholeBufferUndoSwapsBackAndForth) {
    // Comparing pointers shows that the buffer itself comes back, not a copy of it.
    WaveData* old = h.view->wave;
    ReplaceWholeBuffer(*h.view, 500, 2);
    h.view->selStart = 3;
    // Frame 300 exists in the 500-frame buffer but not in the 20-frame one, so the undo has to
    // reset the selection.
    h.view->selEnd = 300;
    h.view->Undo();
    EXPECT_EQ(h.view->wave, old);
    EXPECT_EQ(h.view->wave->length, 20u);
    EXPECT_EQ(h.view->selStart, 0u);
    EXPECT_EQ(h.view->selEnd, 0u);
    EXPECT_EQ(At(7, 1), 71u);
    h.view->Undo();
    EXPECT_EQ(h.view->wave->length, 500u);
}

TEST(ViewUndoCommand, BothWholeBufferUndosTogetherAndChannelReset) {
    ViewHarness h1(1), h2(2);
    h1.view->NewData(40, 8, 1, 11025);
    h2.view->NewData(40, 8, 1, 11025);
    ReplaceWholeBuffer(*h1.view, 80, 2);  // e.g. a format change to stereo
    ReplaceWholeBuffer(*h2.view, 80, 1);
    // Channel 1 exists only in the stereo buffer, which the undo takes away.
    h1.view->SetChannel(1);
    sl::DocumentPair pair(*h1.view, *h2.view);
    pair.Undo();
    EXPECT_EQ(h1.view->wave->length, 40u);
    EXPECT_EQ(h1.view->channel, 0) << "the restored buffer is mono";
    EXPECT_EQ(h2.view->wave->length, 40u);
    pair.Undo();
    EXPECT_EQ(h1.view->wave->length, 80u);
    EXPECT_EQ(h2.view->wave->length, 80u);
}

TEST(ViewUndoCommand, OnlyTheOwnersRangeUndo) {
    ViewHarness h1(1), h2(2);
    // The pair is made before the saves so that it learns of each one; the last to save, view 2,
    // becomes the owner.
    sl::DocumentPair pair(*h1.view, *h2.view);
    for (ViewHarness* h : {&h1, &h2}) {
        h->view->NewData(10, 8, 1, 11025);
        h->view->SaveUndoRange(0, 9, 1);
        h->view->wave->DataWrite(5, 0, 7);
    }
    ASSERT_EQ(pair.UndoOwner(), 2);
    pair.Undo();
    EXPECT_EQ(h1.view->wave->DataRead(5, 0), 7u);
    // 128 is the silent midpoint of unsigned 8-bit samples, which frame 5 held before 7 was
    // written.
    EXPECT_EQ(h2.view->wave->DataRead(5, 0), 128u);
    h2.view->DiscardUndo();
    // A toggle would bring back the 7 in view 2, and falling back to view 1 would change its 7 to
    // 128.
    pair.Undo();
    EXPECT_EQ(h2.view->wave->DataRead(5, 0), 128u) << "the owner holds no undo any more";
    EXPECT_EQ(h1.view->wave->DataRead(5, 0), 7u);
}

}  // namespace
