// The document layer without a display: the flags and the undo range after
// each kind of change, what each change reports, and the undo of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/Signal.h"
#include "core/WaveData.h"
#include "document/Arithmetic.h"
#include "document/Document.h"
#include "document/DocumentPair.h"
#include "support/ParallelGrain.h"

namespace {

using sl::DocChange;

// A document that records what it reports, and keeps its own undo: it
// counts the announcements of the copies that would make the other
// document of a pair let go of its own (all but whole-buffer undos).
struct Doc : sl::Document, sl::UndoKeeper {
    int undoTaken = 0;
    std::vector<DocChange> changes;
    Doc() { SetUndoKeeper(this); }
    void TakeUndo(sl::Document&, sl::UndoKind kind) override { undoTaken += kind != sl::UndoKind::Whole; }
    void OnChanged(const DocChange& c) override { changes.push_back(c); }

    // n frames of 8-bit mono at 11025 Hz holding 0, 1, 2, ...; fresh state.
    void Load(std::uint32_t n, std::uint16_t channels = 1) {
        wave->Make(n, 8, channels, 11025);
        for (std::uint32_t i = 0; i < n; ++i)
            for (std::uint16_t c = 0; c < channels; ++c) wave->DataWrite(i, c, std::int32_t((i + 50 * c) % 256));
        ResetDocument();
        undoTaken = 0;
        changes.clear();
    }
    std::vector<std::uint32_t> Samples(std::uint16_t ch = 0) const {
        std::vector<std::uint32_t> v(wave->length);
        for (std::uint32_t i = 0; i < wave->length; ++i) v[i] = wave->DataRead(i, ch);
        return v;
    }
};

struct Flags {
    bool undo, swap, changed;
    bool operator==(const Flags&) const = default;
};
Flags Of(const sl::Document& d) { return {d.fUndo, d.fUndoSwap, d.fEditChange}; }

void PrintTo(const Flags& f, std::ostream* os) {
    *os << "fUndo " << f.undo << " fUndoSwap " << f.swap << " fEditChange " << f.changed;
}

// One document: each kind of change, the flags after it, what it reported,
// and that one undo gives the samples back.
TEST(DocumentChange, FlagsReportAndUndoOfEachKind) {
    struct Case {
        std::string name;
        std::function<void(Doc&)> change;
        Flags flags;
        DocChange::Kind reported;
        int undoTaken;      // reports to the owner of the program's one undo copy
        bool undoRestores;  // a following Undo gives the old samples back
    };
    const std::vector<Case> cases = {
        {"erase_range",
         [](Doc& d) {
             d.selStart = 10, d.selEnd = 19;
             d.Erase();
         },
         {true, false, true},
         DocChange::Frames,
         1,
         true},
        {"reverse_range", [](Doc& d) { d.ReverseRange(5, 30, 0); }, {true, false, true}, DocChange::Frames, 1, true},
        {"amplitude", [](Doc& d) { d.ScaleAmplitude(0.5, false); }, {true, false, true}, DocChange::Frames, 1, true},
        {"waveform",
         [](Doc& d) { d.ApplyFunction([](double) { return 0.25; }); },
         {true, false, true},
         DocChange::Frames,
         1,
         true},
        {"delete_whole_buffer_undo",
         [](Doc& d) { d.DeleteRange(10, 19); },
         {true, true, true},
         DocChange::Whole,
         0,
         true},
        {"length", [](Doc& d) { d.ChangeLength(150, 40); }, {true, true, true}, DocChange::Whole, 0, true},
        {"format", [](Doc& d) { d.ConvertFormat(16, 2, 22050); }, {true, true, true}, DocChange::Whole, 0, true},
        {"plugin_in_place_with_undo_request",
         [](Doc& d) {
             d.SaveUndoForChange(0, 99, 1);
             d.wave->DataWrite(3, 0, 200);
             d.SamplesChanged(0, 99);
         },
         {true, false, true},
         DocChange::Frames,
         1,
         true},
        {"plugin_in_place_without_undo_request",
         [](Doc& d) {
             d.wave->DataWrite(3, 0, 200);
             d.SamplesChanged(0, 99);
         },
         {false, false, true},
         DocChange::Frames,
         0,
         false},
        {"plugin_whole_undo_request",
         [](Doc& d) {
             d.SaveWholeUndo();
             d.wave->DataWrite(3, 0, 200);
             d.BufferChanged();
         },
         {true, true, true},
         DocChange::Whole,
         0,
         true},
        {"plugin_new_buffer",
         [](Doc& d) {
             WaveData fresh;
             fresh.Make(7, 16, 2, 8000);
             std::uint8_t* block = fresh.data;
             fresh.data = d.wave->data;  // the plug-in frees the old block (here: fresh does)
             d.AdoptBlock(block, 7, 8000, 2, 16, 1, 2, 40);
             d.BufferChanged();
         },
         {false, false, true},
         DocChange::Whole,
         0,
         false},
        {"recording", [](Doc& d) { d.SaveUndoForChange(20, 60, 0); }, {true, false, true}, DocChange::Frames, 1, true},
        {"select_all_is_no_change",
         [](Doc& d) { d.SelectAll(); },
         {false, false, false},
         DocChange::Selection,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        d.Load(100);
        const auto before = d.Samples();
        c.change(d);
        EXPECT_EQ(Of(d), c.flags);
        EXPECT_EQ(d.undoTaken, c.undoTaken);
        if (c.name != "recording") {  // the recording's samples come later, from the device
            ASSERT_FALSE(d.changes.empty());
            EXPECT_EQ(d.changes.back().kind, c.reported);
        }
        if (c.undoRestores) {
            d.Undo();
            EXPECT_EQ(d.Samples(), before);
            EXPECT_TRUE(d.fUndo);  // the undo itself can be undone
        }
    }
}

TEST(DocumentChange, FramesReportedAreTheFramesWritten) {
    Doc d;
    d.Load(100);
    d.selStart = 10, d.selEnd = 19;
    d.Erase();
    ASSERT_EQ(d.changes.size(), 1u);
    EXPECT_EQ(d.changes[0].first, 10u);
    EXPECT_EQ(d.changes[0].end, 20u);  // one past the last
    EXPECT_EQ(d.undoStart, 10u);
    EXPECT_EQ(d.undoEnd, 19u);
    d.changes.clear();
    d.Undo();
    ASSERT_EQ(d.changes.size(), 1u);
    EXPECT_EQ(d.changes[0].first, 10u);
    EXPECT_EQ(d.changes[0].end, 20u);
}

// Whatever function writes the waveform, a value that is not finite writes
// the centre, as the generator and its pad treat it.
TEST(DocumentChange, AWaveformValueThatIsNotFiniteWritesTheCentre) {
    for (const double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        for (const std::uint16_t bits : {8, 16}) {
            Doc d;
            d.wave->Make(20, bits, 1, 11025);
            d.ResetDocument();
            d.selStart = 5, d.selEnd = 9;
            d.ApplyFunction([v](double) { return v; });
            const std::uint32_t centre = bits == 8 ? 128 : 32768;
            for (std::uint32_t i = 5; i <= 9; ++i) EXPECT_EQ(d.wave->DataRead(i, 0), centre) << v << " " << bits;
        }
    }
}

TEST(DocumentChange, SavingKeepsTheUndoAndClearsOnlyTheChangedFlag) {
    Doc d;
    d.Load(100);
    d.Erase();
    d.MarkSaved();
    EXPECT_EQ(Of(d), (Flags{true, false, false}));
}

// A range undo of a buffer without frames (a plug-in's or a recording's
// request) copies nothing, takes no undo, and the undo then does nothing.
TEST(DocumentChange, AnUndoRangeOfAnEmptyBufferCopiesNothing) {
    for (const std::uint16_t channels : {1, 2})
        for (const int mode : {0, 1}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, mode " + std::to_string(mode));
            Doc d;
            d.Load(10, channels);
            ASSERT_TRUE(d.wave->Make(0, 16, channels, 11025));
            d.changes.clear();
            d.SaveUndoForChange(0, 5, mode);
            EXPECT_FALSE(d.fUndo);
            EXPECT_TRUE(d.fEditChange);
            d.Undo();
            EXPECT_EQ(d.wave->length, 0u);
            EXPECT_TRUE(d.changes.empty());
        }
}

// Window1 and Window2 of 100 frames in a pair: Window1 reversed them, then
// Window2 erased its frames 0..9, so the program's one undo copy is Window2's.
struct ErasedPair {
    Doc a, b;
    sl::DocumentPair pair{a, b};
    ErasedPair() {
        a.Load(100);
        b.Load(100);
        a.ReverseRange(0, 99, 0);
        b.selStart = 0, b.selEnd = 9;
        b.Erase();
        EXPECT_FALSE(a.fUndo);
        EXPECT_EQ(pair.UndoOwner(), 2);
    }
};

// Both documents together: one undo command restores both, and the
// operation is one step of the pair's undo.
TEST(DocumentPair, TwoDocumentChangesAndTheirUndo) {
    struct Case {
        std::string name;
        std::function<bool(sl::DocumentPair&)> change;
    };
    const std::vector<Case> cases = {
        {"delete_from_both", [](sl::DocumentPair& p) { return p.DeleteFromBoth(10, 29); }},
        {"wavelength", [](sl::DocumentPair& p) { return p.ChangeWavelength(1.0, 2.0); }},
        {"length", [](sl::DocumentPair& p) { return p.ChangeLength(150), true; }},
        {"format", [](sl::DocumentPair& p) { return p.ConvertFormat(16, 2, 22050), true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErasedPair p;
        Doc &a = p.a, &b = p.b;
        sl::DocumentPair& pair = p.pair;
        const auto oldA = a.Samples(), oldB = b.Samples();
        ASSERT_TRUE(c.change(pair));
        EXPECT_EQ(pair.LastStep(), 3);
        for (const Doc* d : {&a, &b}) {
            EXPECT_EQ(Of(*d), (Flags{true, true, true}));
            ASSERT_FALSE(d->changes.empty());
            EXPECT_EQ(d->changes.back().kind, DocChange::Whole);
        }
        pair.Undo();
        EXPECT_EQ(a.Samples(), oldA);
        EXPECT_EQ(b.Samples(), oldB);
    }
}

// The one undo copy of the program: a range undo (or fresh data) in one
// document discards the other's copy and makes it the owner; a whole-buffer
// undo discards nothing. The undo command takes back both whole-buffer
// undos, else the owner's undo.
TEST(DocumentPair, OneUndoCopyAndTheUndoCommand) {
    struct Case {
        std::string name;
        std::function<void(Doc& w1, Doc& w2)> change;  // after Window2 erased its frames 0..9
        int owner, step;
        bool keeps2;  // Window2 still holds its undo
        int undone;   // the document whose samples the undo command gives back (0: none)
    };
    const std::vector<Case> cases = {
        {"range_undo", [](Doc& w1, Doc&) { w1.ReverseRange(0, 49, 0); }, 1, 1, false, 1},
        {"stroke",
         [](Doc& w1, Doc&) {
             w1.BeginStroke(5);
             w1.StrokeSegment(5, 0, 9, 0, 9);
         },
         1, 1, false, 1},
        {"fresh_data", [](Doc& w1, Doc&) { w1.ResetDocument(); }, 1, 1, false, 0},
        {"plugin_range",
         [](Doc& w1, Doc&) {
             w1.SaveUndoForChange(0, 9, 1);
             w1.wave->DataWrite(3, 0, 200);
             w1.SamplesChanged(0, 9);
         },
         1, 1, false, 1},
        // Window1's whole-buffer undo leaves Window2's copy, which the undo command takes back.
        {"whole_undo_in_one", [](Doc& w1, Doc&) { w1.DeleteRange(0, 9); }, 2, 1, true, 2},
        {"a_second_range_undo_in_the_owner", [](Doc&, Doc& w2) { w2.ReverseRange(0, 49, 0); }, 2, 2, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErasedPair p;
        Doc &a = p.a, &b = p.b;
        sl::DocumentPair& pair = p.pair;
        c.change(a, b);
        EXPECT_EQ(pair.UndoOwner(), c.owner);
        EXPECT_EQ(pair.LastStep(), c.step);
        EXPECT_EQ(b.fUndo, c.keeps2);
        const auto a1 = a.Samples(), b1 = b.Samples();
        pair.Undo();
        EXPECT_EQ(a.Samples() != a1, c.undone == 1);
        EXPECT_EQ(b.Samples() != b1, c.undone == 2);
    }
}

// A step groups the copies of an operation over both documents, outermost
// step counting; a copy outside a step is a step of its own.
TEST(DocumentPair, StepsGroupTheCopiesOfOneOperation) {
    Doc a, b;
    a.Load(10);
    b.Load(10);
    sl::DocumentPair pair(a, b);
    EXPECT_EQ(pair.LastStep(), 0);
    a.Erase();
    EXPECT_EQ(pair.LastStep(), 1);
    {
        const sl::DocumentPair::Step outer(pair);
        b.SaveWholeUndo();
        {
            const sl::DocumentPair::Step inner(pair);
            a.SaveWholeUndo();
        }
        EXPECT_EQ(pair.LastStep(), 1) << "the step is open";
    }
    EXPECT_EQ(pair.LastStep(), 3);
    { const sl::DocumentPair::Step nothing(pair); }
    EXPECT_EQ(pair.LastStep(), 3) << "a step that took nothing";
}

// The one common-range rule: the active document's range of the kind asked
// for (editing: cursor to the end without a selection; span: the whole
// buffer), within the other's span; which document is active matters only
// for the kind.
TEST(DocumentPair, CommonRangeOfEachKind) {
    struct Case {
        std::string name;
        int active;
        std::uint32_t s1, e1, s2, e2;  // selections; Window1 100 frames, Window2 60
        sl::RangeKind kind;
        bool found;
        std::uint32_t lo, hi;
    };
    const std::vector<Case> cases = {
        {"cursor_and_selection", 1, 30, 30, 10, 50, sl::RangeKind::Edit, true, 30, 50},
        {"cursor_span", 1, 30, 30, 10, 50, sl::RangeKind::Span, true, 10, 50},
        {"other_whole", 1, 20, 80, 0, 0, sl::RangeKind::Edit, true, 20, 59},
        {"window2_active", 2, 20, 80, 40, 40, sl::RangeKind::Edit, true, 40, 59},
        {"reversed_selection", 1, 80, 20, 0, 0, sl::RangeKind::Span, true, 20, 59},
        {"beyond_the_other", 1, 70, 90, 0, 0, sl::RangeKind::Edit, false, 0, 0},
        {"disjoint", 2, 0, 9, 40, 50, sl::RangeKind::Span, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc a, b;
        a.Load(100);
        b.Load(60);
        sl::DocumentPair pair(a, b);
        pair.SetActive(c.active);
        a.selStart = c.s1, a.selEnd = c.e1;
        b.selStart = c.s2, b.selEnd = c.e2;
        std::uint32_t lo = 0, hi = 0;
        ASSERT_EQ(pair.CommonRange(c.kind, lo, hi), c.found);
        if (c.found) {
            EXPECT_EQ(lo, c.lo);
            EXPECT_EQ(hi, c.hi);
        }
    }
}

// The one anchor rule of the mouse, and each selection change is reported.
TEST(DocumentSelection, PressAndDragFollowTheAnchor) {
    struct Case {
        std::string name;
        std::uint32_t s, e;  // before
        std::uint32_t press;
        bool extend;
        std::uint32_t drag;
        std::uint32_t pressedStart, pressedEnd, draggedStart, draggedEnd;
    };
    const std::vector<Case> cases = {
        {"press_and_drag_back", 300, 300, 500, false, 200, 500, 500, 200, 500},
        {"extend_forward", 300, 300, 800, true, 900, 300, 800, 300, 900},
        {"extend_backward", 300, 300, 100, true, 50, 100, 300, 50, 300},
        {"extend_a_selection_places_the_cursor", 300, 800, 500, true, 600, 500, 500, 500, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        d.Load(1000);
        d.selStart = c.s, d.selEnd = c.e;
        d.PressSelection(c.press, c.extend);
        EXPECT_EQ(std::tie(d.selStart, d.selEnd), std::tie(c.pressedStart, c.pressedEnd));
        d.DragSelection(c.drag);
        EXPECT_EQ(std::tie(d.selStart, d.selEnd), std::tie(c.draggedStart, c.draggedEnd));
        d.SetSelection(7, 9);
        EXPECT_EQ(std::tie(d.selStart, d.selEnd), std::make_tuple(7u, 9u));
        ASSERT_EQ(d.changes.size(), 3u);
        for (const DocChange& change : d.changes) EXPECT_EQ(change.kind, DocChange::Selection);
        EXPECT_EQ(Of(d), (Flags{false, false, false}));
    }
}

// Window2 may be longer than Window1 (a plug-in can make it so): a bound of
// its selection past Window1's frames goes to the new end, so the selection
// stays ordered and an Erase there silences it.
TEST(DocumentPair, WavelengthKeepsASelectionPastWindow1InOrder) {
    struct Case {
        std::uint32_t start, end;  // Window2's selection; Window1 has 4 frames, Window2 8
    };
    for (const Case c : {Case{3, 4}, Case{2, 7}, Case{0, 7}, Case{1, 2}}) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        Doc a, b;
        a.Load(4);
        b.Load(8);
        b.selStart = c.start, b.selEnd = c.end;
        sl::DocumentPair pair(a, b);
        ASSERT_TRUE(pair.ChangeWavelength(1.0, 10.0));
        const std::uint32_t last = b.wave->length - 1;
        EXPECT_LE(b.selStart, b.selEnd);
        EXPECT_LE(b.selEnd, last);
        if (c.end >= 4) {
            EXPECT_EQ(b.selEnd, last);
        }
        for (std::uint32_t i = 0; i <= last; ++i) b.wave->DataWrite(i, 0, 7);
        b.Erase();
        std::uint32_t silent = 0;
        for (std::uint32_t i = 0; i <= last; ++i) silent += b.wave->DataRead(i, 0) == 128;
        EXPECT_EQ(silent, b.selEnd - b.selStart + 1);
    }
}

// A deletion from both documents where one has nothing to delete (one
// frame, which always survives): the other still loses the range, and the
// first is left as it was.
TEST(DocumentPair, DeleteFromBothWhereOneHasNothingToDelete) {
    for (bool activeShort : {false, true}) {
        SCOPED_TRACE(activeShort ? "the active document has one frame" : "the other document has one frame");
        Doc a, b;
        a.Load(activeShort ? 1 : 100);
        b.Load(activeShort ? 100 : 1);
        Doc& longer = activeShort ? b : a;
        Doc& shorter = activeShort ? a : b;
        const auto old = longer.Samples();
        sl::DocumentPair pair(a, b);
        ASSERT_TRUE(pair.DeleteFromBoth(10, 29));
        EXPECT_EQ(longer.wave->length, 80u);
        EXPECT_EQ(longer.wave->DataRead(10, 0), old[30]);  // frame 30 follows frame 9
        EXPECT_EQ(Of(longer), (Flags{true, true, true}));
        EXPECT_EQ(shorter.wave->length, 1u);
        EXPECT_EQ(Of(shorter), (Flags{false, false, false}));
        EXPECT_TRUE(shorter.changes.empty());
        longer.Undo();
        EXPECT_EQ(longer.Samples(), old);
    }
}

// The undo of a whole-buffer change back to fewer channels shows channel 1
// again when the channel shown is gone: a mono buffer made stereo, its
// second channel shown, then undone (by the document, and by the undo
// command when only one document has such an undo).
TEST(DocumentUndo, BackToFewerChannelsShowsTheFirstChannel) {
    for (bool command : {false, true}) {
        SCOPED_TRACE(command ? "undo command" : "document undo");
        Doc a, b;
        sl::DocumentPair pair(a, b);
        b.Load(100);
        a.Load(100);  // last fresh data: Window1 owns the undo
        const auto old = a.Samples();
        ASSERT_TRUE(a.ConvertFormat(8, 2, 11025));
        a.channel = 1;
        if (command)
            pair.Undo();
        else
            a.Undo();
        EXPECT_EQ(a.wave->channels, 1);
        EXPECT_EQ(a.channel, 0);
        EXPECT_EQ(a.Samples(), old);
    }
}

// A clip without frames is placed nowhere, in every mode; nor is a clip
// shorter than one frame here inserted (it would insert nothing).
// The arithmetic between the documents and the generator, on threads: the
// samples are those of the plain rule (each frame's value from its own
// samples or its offset alone), the undo puts the buffer back, on random
// data in every format of both documents, every combination type, either
// channel, with and without a selection; factors at random, large enough
// for every result to clamp (products beyond the 32-bit range), and
// infinite (NaN where a sample is at the centre).
TEST(DocumentThreads, ArithmeticAndGeneratorWriteThePlainRulesValues) {
    std::mt19937 random(7);
    const sltest::ParallelGrain grain;
    const std::uint32_t n = std::uint32_t(3 * grain.kItems + 5);
    auto randomised = [&](sl::Document& d, std::uint16_t bits, std::uint16_t channels) {
        d.wave->Make(n, bits, channels, 11025);
        for (std::uint64_t i = 0; i < d.wave->ByteSize(); ++i) d.wave->data[i] = std::uint8_t(random());
        d.ResetDocument();
    };
    auto bytes = [](const WaveData& w) { return std::vector<std::uint8_t>(w.data, w.data + w.ByteSize()); };
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> factors[] = {{0, 0}, {4e4, 7e4}, {-3e9, 0.5}, {inf, -inf}};  // {0, 0}: random
    for (std::uint16_t bits1 : {8, 16})
        for (std::uint16_t channels1 : {1, 2})
            for (std::uint16_t bits2 : {8, 16})
                for (std::uint16_t ch = 0; ch < channels1; ++ch)
                    for (auto [s, e] : {std::pair{0u, 0u}, std::pair{n / 5, n - 9}}) {
                        SCOPED_TRACE(testing::Message() << bits1 << "-bit " << channels1 << " ch, Window2 " << bits2
                                                        << "-bit, channel " << ch << ", " << s << ".." << e);
                        for (int type = sl::COMBINE_OVERWRITE; type <= sl::COMBINE_MULTIPLY; ++type)
                            for (auto [f1, f2] : factors) {
                                Doc a, b;
                                randomised(a, bits1, channels1);
                                const std::uint16_t channels2 = std::uint16_t(1 + random() % 2);
                                randomised(b, bits2, channels2);
                                sl::DocumentPair pair{a, b};
                                a.channel = std::int16_t(ch);
                                b.channel = std::int16_t(channels2 == 1 ? 0 : 1 - ch % 2);
                                a.selStart = s, a.selEnd = e;
                                const std::vector<std::uint8_t> before = bytes(*a.wave);
                                if (f1 == 0 && f2 == 0) {
                                    f1 = std::uniform_real_distribution<double>(-2, 3)(random);
                                    f2 = std::uniform_real_distribution<double>(-2, 3)(random);
                                }
                                SCOPED_TRACE(testing::Message() << "type " << type << ", factors " << f1 << ", " << f2
                                                                << ", Window2 " << channels2 << " ch");
                                ASSERT_TRUE(pair.Combine(type, f1, f2));
                                const std::uint32_t lo = s == e ? 0 : s, hi = s == e ? n - 1 : e;
                                const auto c = std::int32_t(a.wave->Centre());
                                bool same = true;
                                for (std::uint32_t i = 0; i < n && same; ++i)
                                    for (std::uint16_t k = 0; k < channels1; ++k) {
                                        const std::size_t at =
                                            (std::size_t(i) * channels1 + k) * (bits1 / 8);  // the sample's bytes
                                        std::int32_t want = bits1 == 8 ? before[at] : before[at] | before[at + 1] << 8;
                                        if (bits1 == 16) want = std::int32_t(std::uint16_t(want) ^ 0x8000);
                                        if (k == ch && i >= lo && i <= hi)
                                            want = sl::ClampValue(
                                                sl::CombineValue(type, want,
                                                                 std::int32_t(b.wave->DataRead(i, b.channel)), c, f1,
                                                                 f2),
                                                bits1);
                                        same = std::uint32_t(want) == a.wave->DataRead(i, k);
                                    }
                                EXPECT_TRUE(same) << "type " << type;
                                EXPECT_EQ(a.changes.back().kind, DocChange::Frames);
                                EXPECT_EQ(a.changes.back().first, lo);
                                EXPECT_EQ(a.changes.back().end, hi + 1);
                                pair.Undo();
                                EXPECT_EQ(bytes(*a.wave), before) << "type " << type;
                            }
                        // The generator: a value of the offset alone, beyond full scale too.
                        Doc g;
                        randomised(g, bits1, channels1);
                        g.channel = std::int16_t(ch);
                        g.selStart = s, g.selEnd = e;
                        const std::vector<std::uint8_t> before = bytes(*g.wave);
                        auto value = [](double t) { return 1.3 * std::sin(t * 0.01) + (t > 5000 ? 0.1 : 0.0); };
                        g.ApplyFunction(value);
                        const std::uint32_t lo = s == e ? 0 : s, hi = s == e ? n - 1 : e;
                        const double full = bits1 == 8 ? 128 : 32768, top = bits1 == 8 ? 255 : 65535;
                        bool same = true;
                        for (std::uint32_t i = lo; i <= hi && same; ++i)
                            same = g.wave->DataRead(i, ch) ==
                                   std::uint32_t(std::clamp(value(double(i - lo)) * full + full, 0.0, top));
                        EXPECT_TRUE(same);
                        g.Undo();
                        EXPECT_EQ(bytes(*g.wave), before);
                    }
}

TEST(DocumentClip, AnEmptyClipChangesNothing) {
    WaveData empty, shortClip;
    ASSERT_TRUE(empty.Make(1, 8, 1, 11025));
    empty.length = 0;
    ASSERT_TRUE(shortClip.Make(3, 16, 1, 4000000000u));
    const std::pair<const WaveData*, int> cases[] = {{&empty, sl::PASTE_OVERWRITE},
                                                     {&empty, sl::PASTE_REPEAT},
                                                     {&empty, sl::PASTE_INSERT},
                                                     {&shortClip, sl::PASTE_INSERT}};
    for (const auto& [clip, mode] : cases) {
        SCOPED_TRACE(std::to_string(clip->length) + " frames, mode " + std::to_string(mode));
        Doc d;
        d.Load(100);
        EXPECT_EQ(d.PasteClip(*clip, mode), 0u);
        EXPECT_EQ(Of(d), (Flags{false, false, false}));
        EXPECT_EQ(d.undoTaken, 0);
        EXPECT_TRUE(d.changes.empty());
    }
}

// A clip in the buffer's own rate and width goes in as its samples stand,
// the paste's undo copy taken in the same pass: the buffer, what the undo
// puts back and the reports are those of the undo copy followed by the
// general conversion, in every format, on either channel, with and without
// a selection, long enough for the threads; likewise for the insert; and
// undoing twice gives the same buffers.
TEST(DocumentClip, AClipInTheBuffersFormatIsPlacedAsTheConversionWouldPlaceIt) {
    std::mt19937 random(3);
    const sltest::ParallelGrain grain;
    for (std::uint32_t n : {5u, std::uint32_t(3 * grain.kItems + 1)})
        for (std::uint16_t bits : {8, 16})
            for (std::uint16_t channels : {1, 2}) {
                std::vector<std::uint8_t> samples(std::size_t(n) * channels * (bits / 8));
                for (auto& v : samples) v = std::uint8_t(random());
                WaveData clip;
                const std::uint32_t length = n / 2 + 1;
                ASSERT_TRUE(clip.Make(length, bits, 1, 11025));
                for (std::uint64_t i = 0; i < clip.ByteSize(); ++i) clip.data[i] = std::uint8_t(random());
                for (std::uint16_t ch = 0; ch < channels; ++ch)
                    for (auto [s, e] : {std::pair{0u, 0u}, std::pair{n / 3, n / 3}, std::pair{n - 2, n - 2},
                                        std::pair{n / 4, n / 2}, std::pair{n - 1, n / 5}})
                        for (int mode : {sl::PASTE_OVERWRITE, sl::PASTE_INSERT}) {
                            SCOPED_TRACE(std::to_string(n) + " frames " + std::to_string(bits) + "-bit " +
                                         std::to_string(channels) + " ch, channel " + std::to_string(ch) + ", " +
                                         std::to_string(s) + ".." + std::to_string(e) + ", mode " +
                                         std::to_string(mode));
                            Doc a, b;
                            for (Doc* d : {&a, &b}) {
                                d->wave->Make(n, bits, channels, 11025);
                                std::memcpy(d->wave->data, samples.data(), samples.size());
                                d->ResetDocument();
                                d->changes.clear();
                                d->channel = std::int16_t(ch);
                                d->selStart = s, d->selEnd = e;
                            }
                            ASSERT_NE(a.PasteClip(clip, mode), 0u);
                            std::uint32_t start, end;
                            b.EditRange(start, end);
                            if (mode == sl::PASTE_OVERWRITE) {
                                b.fEditChange = true;
                                const std::uint32_t undoEnd =
                                    std::min({start + length, start != end ? end : n - 1, n - 1});
                                b.SaveUndoRange(start, undoEnd, 1);
                                sl::ConvertCopy(b.wave, &clip, start, start, start != end ? end : start, ch, 0);
                                b.ReportFrames(start, end);
                            } else {
                                b.ChangeLength(n + length, start);
                                for (std::uint32_t i = 0; i < length; ++i)
                                    b.wave->DataWrite(start + i, ch, std::int32_t(clip.DataRead(i, 0)));
                                b.selStart = b.selEnd = start;
                                b.ReportFrames(start, start + length - 1);
                            }
                            for (int undo = 0; undo < 3; ++undo) {
                                ASSERT_EQ(a.wave->ByteSize(), b.wave->ByteSize());
                                ASSERT_EQ(0, std::memcmp(a.wave->data, b.wave->data, std::size_t(a.wave->ByteSize())));
                                EXPECT_EQ(Of(a), Of(b));
                                EXPECT_EQ(std::tie(a.undoStart, a.undoEnd, a.selStart, a.selEnd),
                                          std::tie(b.undoStart, b.undoEnd, b.selStart, b.selEnd));
                                ASSERT_EQ(a.changes.size(), b.changes.size());
                                for (std::size_t i = 0; i < a.changes.size(); ++i)
                                    EXPECT_EQ(std::tie(a.changes[i].kind, a.changes[i].first, a.changes[i].end),
                                              std::tie(b.changes[i].kind, b.changes[i].first, b.changes[i].end));
                                if (undo < 2) {
                                    a.Undo();
                                    b.Undo();
                                }
                            }
                            if (::testing::Test::HasFailure()) return;
                        }
            }
}

}  // namespace

// The range edits write their undo copy in the same pass as the edit, and
// over the whole buffer make the buffer itself the undo copy (an undo then
// exchanges the blocks). Each must leave the buffer, what the undo copy
// holds for the undo, the flags, the undo range and the reports exactly as
// the undo copy followed by the edit did, on random data in every format,
// for several ranges and channels, with a fresh undo block and a reused one
// (the second edit), after an undo and after the undo of the undo, also
// when samples were changed from outside between the edit and its undo.
TEST(DocumentFusedUndo, SameAsTheCopyFollowedByTheEdit) {
    struct Op {
        std::string name;
        std::function<void(Doc&)> fused;      // the operation as the program runs it
        std::function<void(Doc&)> twoPasses;  // the undo copy, then the edit
    };
    auto range = [](const Doc& d, std::uint32_t& start, std::uint32_t& end) { d.EditRange(start, end); };
    auto after = [](Doc& d, std::uint32_t start, std::uint32_t end) {
        d.fUndoSwap = false;
        d.fEditChange = true;
        d.ReportFrames(start, end);
    };
    auto reverse = [&](Doc& d, bool shown) {
        std::uint32_t start, end;
        range(d, start, end);
        const std::uint16_t ch = shown ? std::uint16_t(d.channel) : std::uint16_t(d.wave->channels - 1 - d.channel);
        return std::make_tuple(start, end, ch);
    };
    const std::vector<Op> ops = {
        {"erase", [](Doc& d) { d.Erase(); },
         [&](Doc& d) {
             std::uint32_t start, end;
             range(d, start, end);
             d.SaveUndoRange(start, end, 1);
             for (std::uint32_t i = start; i <= end; ++i)
                 d.WriteIfAllowed(i, std::uint16_t(d.channel), std::int32_t(d.wave->Centre()));
             after(d, start, end);
         }},
        {"waveform", [](Doc& d) { d.ApplyFunction([](double x) { return std::sin(x * 0.3) * 1.2; }); },
         [&](Doc& d) {
             std::uint32_t start, end;
             range(d, start, end);
             d.SaveUndoRange(start, end, 1);
             const double full = d.wave->bits == 8 ? 128.0 : 32768.0;
             for (std::uint32_t i = start; i <= end; ++i)
                 d.wave->DataWrite(i, std::uint16_t(d.channel),
                                   std::int32_t(std::clamp(std::sin(double(i - start) * 0.3) * 1.2 * full + full, 0.0,
                                                           2 * full - 1)));
             after(d, start, end);
         }},
    };
    std::vector<Op> all = ops;
    // The shown channel, and the other one (the end and start given the wrong way round).
    for (bool shown : {true, false})
        all.push_back({shown ? "reverse shown channel" : "reverse other channel",
                       [=, &reverse](Doc& d) {
                           auto [start, end, ch] = reverse(d, shown);
                           d.ReverseRange(end, start, ch);
                       },
                       [=, &reverse, &after](Doc& d) {
                           auto [start, end, ch] = reverse(d, shown);
                           d.SaveUndoRange(start, end, 1);
                           sl::ReverseFrames(d.wave, start, end, ch);
                           after(d, start, end);
                       }});
    for (bool allChannels : {false, true})
        for (double factor :
             {0.5, -1.7, 3.0, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()})
            all.push_back({"amplitude x" + std::to_string(factor) + (allChannels ? " all" : " shown"),
                           [=](Doc& d) { d.ScaleAmplitude(factor, allChannels); },
                           [=, &range, &after](Doc& d) {
                               std::uint32_t start, end;
                               range(d, start, end);
                               d.SaveUndoRange(start, end, allChannels ? 0 : 1);
                               sl::ScaleRange(*d.wave, allChannels ? sl::kAllChannels : std::uint16_t(d.channel), start,
                                              end, factor);
                               after(d, start, end);
                           }});

    // The samples an undo would put back: the undo range of the undo channel
    // (or of every channel), wherever the copy keeps them.
    auto undoSamples = [](const Doc& d) {
        const WaveData& u = *d.waveUndo;
        const std::size_t bps = u.bits / 8, frame = bps * u.channels;
        const std::uint32_t end = std::min(d.undoEnd + 1, u.length);
        if (d.undoChannel == sl::Document::UNDO_ALL_CHANNELS || u.channels == 1)
            return std::vector<std::uint8_t>(u.data + d.undoStart * frame, u.data + end * frame);
        const std::size_t ch = u.channels == d.wave->channels ? std::size_t(d.undoChannel) : 0;
        std::vector<std::uint8_t> v;
        for (std::uint32_t i = d.undoStart; i < end; ++i) {
            const std::uint8_t* p = u.data + i * frame + ch * bps;
            v.insert(v.end(), p, p + bps);
        }
        return v;
    };
    auto expectSame = [&](const Doc& a, const Doc& b, const std::string& where) {
        SCOPED_TRACE(where);
        ASSERT_EQ(a.wave->ByteSize(), b.wave->ByteSize());
        EXPECT_EQ(0, std::memcmp(a.wave->data, b.wave->data, std::size_t(a.wave->ByteSize())));
        EXPECT_EQ(a.waveUndo->length, b.waveUndo->length);
        EXPECT_EQ(a.waveUndo->bits, b.waveUndo->bits);
        EXPECT_EQ(a.waveUndo->rate, b.waveUndo->rate);
        if (a.fUndo && !a.fUndoSwap) {
            EXPECT_EQ(undoSamples(a), undoSamples(b));
        }
        EXPECT_EQ(Of(a), Of(b));
        EXPECT_EQ(a.undoStart, b.undoStart);
        EXPECT_EQ(a.undoEnd, b.undoEnd);
        EXPECT_EQ(a.undoChannel, b.undoChannel);
        EXPECT_EQ(a.undoTaken, b.undoTaken);
        ASSERT_EQ(a.changes.size(), b.changes.size());
        for (std::size_t i = 0; i < a.changes.size(); ++i) {
            EXPECT_EQ(a.changes[i].kind, b.changes[i].kind);
            EXPECT_EQ(a.changes[i].first, b.changes[i].first);
            EXPECT_EQ(a.changes[i].end, b.changes[i].end);
        }
    };

    std::mt19937 random(11);
    // Long enough for several pieces on the threads (of the frame pairs too).
    const sltest::ParallelGrain grain;
    for (std::uint32_t n : {1u, 2u, 1001u, std::uint32_t(4 * grain.kItems + 3)})
        for (std::uint16_t bits : {8, 16})
            for (std::uint16_t channels : {1, 2}) {
                std::vector<std::uint8_t> samples(std::size_t(n) * channels * (bits / 8));
                for (auto& s : samples) s = std::uint8_t(random());
                // Cursor and selections: none at 0 (every frame), the cursor
                // inside, a selection inside, one the wrong way round.
                const std::vector<std::pair<std::uint32_t, std::uint32_t>> selections = {
                    {0, 0}, {n / 3, n / 3}, {n / 5, n - n / 4}, {n - 1, n / 2}, {n - 1, 0}};
                for (const Op& op : all)
                    for (std::uint16_t ch = 0; ch < channels; ++ch)
                        for (std::size_t s = 0; s < selections.size(); ++s)
                            for (bool outside : {false, true}) {
                                // What matters there: the second edit took the whole buffer.
                                const auto second = selections[(s + 1) % selections.size()];
                                if (outside && second != std::make_pair(0u, 0u) && second != std::make_pair(n - 1, 0u))
                                    continue;
                                Doc a, b;
                                for (Doc* d : {&a, &b}) {
                                    d->wave->Make(n, bits, channels, 11025);
                                    std::memcpy(d->wave->data, samples.data(), samples.size());
                                    d->ResetDocument();
                                    d->undoTaken = 0;
                                    d->changes.clear();
                                    d->channel = std::int16_t(ch);
                                }
                                const std::string where = op.name + ", " + std::to_string(n) + " frames " +
                                                          std::to_string(bits) + "-bit " + std::to_string(channels) +
                                                          " ch, channel " + std::to_string(ch) + ", selection " +
                                                          std::to_string(s) + (outside ? ", changed from outside" : "");
                                // The first edit, then a second one (another range) into the block of the first.
                                for (std::size_t k : {s, (s + 1) % selections.size()}) {
                                    for (Doc* d : {&a, &b}) std::tie(d->selStart, d->selEnd) = selections[k];
                                    op.fused(a);
                                    op.twoPasses(b);
                                    expectSame(a, b, where + ", edit with selection " + std::to_string(k));
                                }
                                if (outside)  // a plug-in in place without an undo request, in every channel
                                    for (Doc* d : {&a, &b}) {
                                        for (std::uint16_t c = 0; c < channels; ++c)
                                            for (std::uint32_t i : {0u, n / 2, n - 1}) d->wave->DataWrite(i, c, 77);
                                        d->SamplesChanged(0, n - 1);
                                    }
                                for (const char* step : {", undone", ", undone twice"}) {
                                    a.Undo();
                                    b.Undo();
                                    expectSame(a, b, where + step);
                                }
                                if (::testing::Test::HasFailure()) return;
                            }
            }
}
