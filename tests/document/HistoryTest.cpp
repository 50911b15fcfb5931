// The undo history of the pair (more than one level): random sequences of
// every editing operation over both documents, undone all the way back and
// redone all the way forward, in every sample format; and the rules of the
// history one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "RandomEdits.h"
#include "core/WaveData.h"
#include "document/Arithmetic.h"
#include "document/Document.h"
#include "document/DocumentPair.h"
#include "support/ParallelGrain.h"

namespace {

using doctest::Doc;
using doctest::Fresh;
using doctest::Randomise;
using doctest::Snapshot;
using doctest::Take;

// Two documents in a pair with a history, and the states the undo and redo
// commands must reach: states[at] is the present one, states[floor] as far
// back as the history goes.
struct History {
    std::mt19937 random;
    std::uint64_t cap;
    Doc a, b;
    sl::DocumentPair pair{a, b};
    std::vector<Snapshot> states;
    std::size_t at = 0, floor = 0;
    std::size_t saved = SIZE_MAX;  // the state last saved, while it can still be reached
    Snapshot savedBytes;

    History(unsigned seed, std::uint16_t bits, std::uint16_t channels, int levels, std::uint64_t cap)
        : random(seed), cap(cap) {
        Fresh(a, 40 + random() % 40, bits, channels, random);
        Fresh(b, a.wave->length, bits, 1, random);
        pair.SetHistory(levels, cap);
        states = {Take(a, b)};
    }

    std::uint32_t Pick(std::uint32_t n) { return n ? std::uint32_t(random() % n) : 0; }
    bool Operate(std::string& what) { return doctest::RandomEditor{random, pair, a, b}.Operate(what); }

    void Expect(const std::string& where) {
        SCOPED_TRACE(where);
        ASSERT_TRUE(Take(a, b) == states[at]) << "state " << at << " of " << states.size();
        ASSERT_EQ(pair.UndoSteps(), at - floor);
        ASSERT_EQ(pair.RedoSteps(), states.size() - 1 - at);
        ASSERT_EQ(pair.CanUndo(), at > floor);
        ASSERT_EQ(pair.CanRedo(), at + 1 < states.size());
        // Back in the state saved: unmodified. Bytes not as saved: modified.
        if (at == saved) {
            EXPECT_FALSE(pair.Modified());
        }
        const Snapshot now = Take(a, b);
        for (int k = 0; k < 2; ++k)
            if (saved != SIZE_MAX && !(now.d[k] == savedBytes.d[k])) {
                EXPECT_TRUE(pair.Window(k + 1).Modified()) << k;
            }
    }

    // With a cap, an undo or redo may leave fewer steps to redo, and a new
    // step fewer to undo, than the levels alone.
    void FollowCap() {
        if (!cap) return;
        floor = std::max(floor, at - std::min(at, pair.UndoSteps()));
        states.resize(std::min(states.size(), at + 1 + pair.RedoSteps()));
        if (saved != SIZE_MAX && (saved < floor || saved >= states.size())) saved = SIZE_MAX;
    }
    void Undo(const std::string& where) {
        pair.Undo();
        if (at > floor) --at;
        FollowCap();
        Expect(where + ", undone");
    }
    void Redo(const std::string& where) {
        pair.Redo();
        if (at + 1 < states.size()) ++at;
        FollowCap();
        Expect(where + ", redone");
    }
};

// Every operation of the program over both documents in random order, with
// undos and redos in between: each undo gives the bytes before its step
// back, each redo those after it, as far back as the levels (and the
// memory cap) reach; a new change drops what could be redone; the cap is
// never exceeded but by the latest step alone.
TEST(UndoHistory, RandomSequencesUndoneAndRedoneInEveryFormat) {
    const sltest::ParallelGrain grain(4, 4);  // a few dozen frames make several pieces
    for (std::uint16_t bits : {8, 16})
        for (std::uint16_t channels : {1, 2})
            for (int levels : {2, 5, 50})
                for (std::uint64_t cap : {std::uint64_t(0), std::uint64_t(1200)})
                    for (unsigned seed = 1; seed <= 6; ++seed) {
                        const std::string config = std::to_string(bits) + "-bit " + std::to_string(channels) + " ch, " +
                                                   std::to_string(levels) + " levels, cap " + std::to_string(cap) +
                                                   ", seed " + std::to_string(seed);
                        SCOPED_TRACE(config);
                        History h(seed * 7919 + bits + channels * 3 + unsigned(levels), bits, channels, levels, cap);
                        const int ops = levels == 50 ? 70 : 4 * levels + 6;
                        for (int i = 0; i < ops; ++i) {
                            std::string what;
                            const Snapshot before = Take(h.a, h.b);
                            const bool step = h.Operate(what);
                            const std::string where = "op " + std::to_string(i) + " " + what;
                            if (step) {
                                h.states.resize(h.at + 1);  // a new change: nothing to redo
                                if (h.saved > h.at) h.saved = SIZE_MAX;
                                h.states.push_back(Take(h.a, h.b));
                                ++h.at;
                                // As far back as the levels allow, or the cap.
                                if (cap == 0 && h.at - h.floor > std::size_t(levels)) h.floor = h.at - levels;
                                h.FollowCap();
                                if (h.saved != SIZE_MAX && h.saved < h.floor) h.saved = SIZE_MAX;
                            } else {
                                ASSERT_TRUE(Take(h.a, h.b) == before) << where << ": refused, yet changed";
                            }
                            if (cap) {
                                ASSERT_TRUE(h.pair.HistoryBytes() <= cap ||
                                            (h.pair.UndoSteps() <= 1 && h.pair.RedoSteps() <= 1))
                                    << where << ": " << h.pair.HistoryBytes() << " bytes";
                            }
                            h.Expect(where);
                            if (::testing::Test::HasFatalFailure()) return;
                            // Now and then a few steps back and forth, or a save.
                            switch (h.Pick(6)) {
                            case 0:
                                for (std::uint32_t n = 1 + h.Pick(3); n > 0; --n) h.Undo(where);
                                break;
                            case 1:
                                h.Undo(where);
                                h.Redo(where);
                                break;
                            case 2:
                                h.pair.MarkSaved();
                                h.saved = h.at;
                                h.savedBytes = Take(h.a, h.b);
                                h.Expect(where + ", saved");
                                break;
                            default: break;
                            }
                            if (::testing::Test::HasFatalFailure()) return;
                        }
                        // All the way back, then all the way forward.
                        while (h.at > h.floor) h.Undo("back");
                        h.pair.Undo();
                        h.Expect("nothing more to undo");
                        while (h.at + 1 < h.states.size()) h.Redo("forward");
                        h.pair.Redo();
                        h.Expect("nothing more to redo");
                        if (::testing::Test::HasFatalFailure()) return;
                    }
}

// Two documents of 100 frames (Window1 8-bit stereo, Window2 8-bit mono)
// with a five-level history.
struct Five {
    std::mt19937 random{5};
    Doc a, b;
    sl::DocumentPair pair{a, b};
    Five(int levels = 5, std::uint64_t cap = 0) {
        Fresh(a, 100, 8, 2, random);
        Fresh(b, 100, 8, 1, random);
        pair.SetHistory(levels, cap);
    }
};

TEST(UndoHistory, TheRulesOfTheHistory) {
    struct Case {
        std::string name;
        std::function<void(Five&)> run;
    };
    const std::vector<Case> cases = {
        {"an operation over both documents is one step",
         [](Five& f) {
             const Snapshot before = Take(f.a, f.b);
             f.a.Erase();
             const Snapshot erased = Take(f.a, f.b);
             ASSERT_TRUE(f.pair.DeleteFromBoth(10, 29));
             EXPECT_EQ(f.pair.UndoSteps(), 2u);
             f.pair.Undo();
             EXPECT_TRUE(Take(f.a, f.b) == erased);
             f.pair.Undo();
             EXPECT_TRUE(Take(f.a, f.b) == before);
         }},
        {"a new change drops what could be redone",
         [](Five& f) {
             f.a.Erase();
             f.b.Erase();
             f.pair.Undo();
             ASSERT_TRUE(f.pair.CanRedo());
             f.b.ReverseRange(0, 50, 0);
             EXPECT_FALSE(f.pair.CanRedo());
             EXPECT_EQ(f.pair.UndoSteps(), 2u);
         }},
        {"the oldest steps go beyond the levels",
         [](Five& f) {
             for (int i = 0; i < 8; ++i) f.a.ReverseRange(std::uint32_t(i), 99, 0);
             EXPECT_EQ(f.pair.UndoSteps(), 5u);
         }},
        {"a plug-in's change with an undo request is one step",
         [](Five& f) {
             f.a.Erase();
             const Snapshot before = Take(f.a, f.b);
             {
                 const sl::DocumentPair::Step run(f.pair);
                 f.b.SaveUndoForChange(0, 9, 1);
                 f.b.wave->DataWrite(3, 0, 7);
                 f.b.SamplesChanged(0, 99);
             }
             EXPECT_EQ(f.pair.UndoSteps(), 2u);
             f.pair.Undo();
             EXPECT_TRUE(Take(f.a, f.b) == before);
         }},
        {"a plug-in's change without one clears the history",
         [](Five& f) {
             f.a.Erase();
             f.b.Erase();
             {
                 const sl::DocumentPair::Step run(f.pair);
                 f.b.wave->DataWrite(3, 0, 7);
                 f.b.SamplesChanged(0, 99);
             }
             EXPECT_FALSE(f.pair.CanUndo());
             EXPECT_FALSE(f.a.fUndo);
             EXPECT_TRUE(f.pair.Modified());
         }},
        {"new buffers from a plug-in over a range copy of another length clear it",
         [](Five& f) {
             f.a.Erase();
             const sl::DocumentPair::Step run(f.pair);
             f.b.SaveUndoForChange(0, 9, 1);
             WaveData fresh;
             fresh.Make(30, 8, 1, 11025);
             std::uint8_t* block = std::exchange(fresh.data, f.b.wave->data);
             f.b.AdoptBlock(block, 30, 11025, 1, 8, 0, 0, 0);
             f.b.BufferChanged();
             EXPECT_FALSE(f.pair.CanUndo());
         }},
        {"fresh data leaves nothing to undo or redo",
         [](Five& f) {
             f.a.Erase();
             f.b.Erase();
             f.pair.Undo();
             Fresh(f.b, 100, 8, 1, f.random);
             EXPECT_FALSE(f.pair.CanUndo());
             EXPECT_FALSE(f.pair.CanRedo());
         }},
        {"a one-channel copy goes back into its channel whichever is shown",
         [](Five& f) {
             const Snapshot before = Take(f.a, f.b);
             f.a.SelectChannel(1);
             f.a.ReverseRange(0, 99, 1);
             f.a.SelectChannel(0);
             f.pair.Undo();
             EXPECT_TRUE(Take(f.a, f.b) == before);
         }},
        {"undoing back to the saved state means unmodified",
         [](Five& f) {
             f.a.Erase();
             f.pair.MarkSaved();
             f.b.Erase();
             EXPECT_TRUE(f.b.Modified());
             EXPECT_FALSE(f.a.Modified());
             f.pair.Undo();
             EXPECT_FALSE(f.pair.Modified());
             f.pair.Undo();
             EXPECT_TRUE(f.a.Modified());
             EXPECT_FALSE(f.b.Modified());
             f.pair.Redo();
             EXPECT_FALSE(f.pair.Modified());
             f.pair.Redo();
             EXPECT_TRUE(f.b.Modified());
         }},
        {"data never saved (put back from a recovery copy) stays modified through undo and redo",
         [](Five& f) {
             Fresh(f.b, 100, 8, 1, f.random);
             f.b.MarkModified();
             f.b.Erase();
             f.pair.Undo();
             EXPECT_TRUE(f.b.Modified());
             f.pair.Redo();
             EXPECT_TRUE(f.b.Modified());
         }},
        {"a step whose copy failed in place takes the older steps with it",
         [](Five& f) {
             f.a.Erase();
             f.b.Erase();
             // A range copy of a buffer without frames: the edit goes on without one.
             f.b.wave->Make(0, 8, 1, 11025);
             f.b.SaveUndoForChange(0, 5, 1);
             EXPECT_FALSE(f.pair.CanUndo());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Five f;
        c.run(f);
    }
}

// The cap counts the blocks the copies hold: a few frames of a long buffer
// keep only their own bytes once an older step; the oldest steps go first
// and the latest keeps its copy even when it alone is larger.
TEST(UndoHistory, TheMemoryCap) {
    std::mt19937 random(9);
    Doc a, b;
    sl::DocumentPair pair(a, b);
    Fresh(a, 100000, 16, 2, random);
    Fresh(b, 100000, 16, 1, random);
    pair.SetHistory(50, 0);
    for (std::uint32_t i = 0; i < 20; ++i) {
        a.SetSelection(i * 100, i * 100 + 9);
        a.Erase();
    }
    EXPECT_EQ(pair.UndoSteps(), 20u);
    // The latest copy is a whole channel of 100000 frames, the older ones ten frames each.
    EXPECT_LT(pair.HistoryBytes(), 2 * 200000u + 19 * 40u + 1000);

    pair.SetHistory(50, 500000);
    a.SetSelection(0, 0);
    a.ScaleAmplitude(0.5, true);  // a copy of every channel, 400000 bytes
    EXPECT_LE(pair.HistoryBytes(), 500000u);
    EXPECT_GE(pair.UndoSteps(), 2u);
    pair.SetHistory(50, 1000);
    EXPECT_EQ(pair.UndoSteps(), 1u) << "the latest step keeps its undo";
    const Snapshot scaled = Take(a, b);
    pair.Undo();
    pair.Redo();
    EXPECT_TRUE(Take(a, b) == scaled);
}

// The number of levels may change at any time: the copies the one-level
// undo holds become the latest step, and back at one level the latest step
// done is the one toggling copy.
TEST(UndoHistory, ChangingTheLevels) {
    std::mt19937 random(4);
    Doc a, b;
    sl::DocumentPair pair(a, b);
    Fresh(a, 50, 16, 1, random);
    Fresh(b, 50, 16, 1, random);
    const Snapshot fresh = Take(a, b);
    a.Erase();
    const Snapshot erased = Take(a, b);
    pair.SetHistory(5, 0);
    EXPECT_EQ(pair.UndoSteps(), 1u);
    b.ReverseRange(0, 49, 0);
    const Snapshot reversed = Take(a, b);
    pair.Undo();
    EXPECT_TRUE(Take(a, b) == erased);
    pair.Redo();
    pair.SetHistory(1, 0);
    EXPECT_FALSE(pair.CanRedo());
    pair.Undo();
    EXPECT_TRUE(Take(a, b) == erased) << "the latest step, now the one copy";
    pair.Undo();
    EXPECT_TRUE(Take(a, b) == reversed) << "which toggles";
    EXPECT_FALSE(a.fUndo) << "the one range copy in the program is Window2's";
    (void)fresh;
}

}  // namespace
