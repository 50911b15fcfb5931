// The time ruler as a function: the ticks and labels of each kind of view,
// worked out by hand from its rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/TimeRuler.h"

namespace sl {
void PrintTo(const RulerTick& t, std::ostream* os) { *os << "{x " << t.x << ", " << t.length << " px}"; }
void PrintTo(const RulerLabel& l, std::ostream* os) { *os << "{x " << l.x << ", " << l.value << "}"; }
}  // namespace sl

namespace {

using sl::RulerLabel;
using sl::RulerTick;

sl::RulerView View(std::uint32_t first, std::uint32_t end, int firstX, double zoom, std::uint32_t rate, bool inMs,
                   int labelWidth, int decades) {
    sl::RulerView v;
    v.first = first;
    v.end = end;
    v.firstX = firstX;
    v.zoom = zoom;
    v.rate = rate;
    v.inMs = inMs;
    v.labelWidth = labelWidth;
    v.decades = decades;
    return v;
}

// Views whose every tick and label are listed.
TEST(TimeRuler, EachMarkOfASmallView) {
    struct Case {
        std::string name;
        sl::RulerView view;
        std::vector<RulerTick> ticks;
        std::vector<RulerLabel> labels;
    };
    const std::vector<Case> cases = {
        // Frames, a mark every 100 frames one pixel each: every mark labelled.
        {"frames_at_zoom_1",
         View(0, 400, 17, 1.0, 11025, false, 20, 3),
         {{17, 7}, {117, 3}, {217, 3}, {317, 3}},
         {{17, 0}, {117, 100}, {217, 200}, {317, 300}}},
        // From frame 150 on: the first mark is the first multiple of 100;
        // 1000 is a multiple of 10 marks (6 pixels).
        {"from_the_middle",
         View(150, 1250, 0, 1.0, 11025, false, 20, 4),
         {{50, 3}, {150, 3}, {250, 3}, {350, 3}, {450, 3}, {550, 3}, {650, 3}, {750, 3}, {850, 6}, {950, 3}, {1050, 3}},
         {{50, 200},
          {150, 300},
          {250, 400},
          {350, 500},
          {450, 600},
          {550, 700},
          {650, 800},
          {750, 900},
          {850, 1000},
          {950, 1100},
          {1050, 1200}}},
        // Ten marks in each column: the longest tick shows; labels only a
        // decade apart wide enough (10^3 marks, 100 pixels).
        {"ten_marks_a_column",
         View(0, 20000, 0, 0.001, 11025, false, 30, 5),
         {{0, 7},  {1, 6},  {2, 6},  {3, 6},  {4, 6},  {5, 6},  {6, 6},  {7, 6},  {8, 6},  {9, 6},
          {10, 7}, {11, 6}, {12, 6}, {13, 6}, {14, 6}, {15, 6}, {16, 6}, {17, 6}, {18, 6}, {19, 6}},
         {{0, 0}}},
        // Nothing to mark.
        {"one_frame", View(0, 1, 0, 1.0, 11025, true, 20, 1), {}, {}},
        {"first_beyond_the_end", View(500, 400, 0, 1.0, 11025, true, 20, 3), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sl::Ruler r = sl::TimeRuler(c.view);
        EXPECT_EQ(r.ticks, c.ticks);
        EXPECT_EQ(r.labels, c.labels);
    }
}

// Milliseconds at 1000 Hz: a mark every 10 ms (10 frames), 6 pixels every
// 100 ms, 7 every second; labels 30 pixels wide need the decade of 100 ms.
TEST(TimeRuler, MillisecondsAndTheirDecades) {
    const sl::Ruler r = sl::TimeRuler(View(0, 2100, 0, 1.0, 1000, true, 30, 4));
    ASSERT_EQ(r.ticks.size(), 210u);
    for (std::size_t i = 0; i < r.ticks.size(); ++i) {
        const int ms = int(i) * 10;
        EXPECT_EQ(r.ticks[i], (RulerTick{ms, ms % 1000 == 0 ? 7 : ms % 100 == 0 ? 6 : 3})) << i;
    }
    ASSERT_EQ(r.labels.size(), 21u);
    for (std::size_t i = 0; i < r.labels.size(); ++i)
        EXPECT_EQ(r.labels[i], (RulerLabel{int(i) * 100, (long long)(i)*100})) << i;
}

// At 1 Hz a column of 100 frames holds 10000 marks of 10 ms: each column
// shows the longest, counted in bulk; no decade leaves room for a label.
TEST(TimeRuler, ThousandsOfMarksInAColumnAtAFewHertz) {
    const sl::Ruler r = sl::TimeRuler(View(0, 1000, 0, 0.01, 1, true, 30, 3));
    std::vector<RulerTick> want;
    for (int x = 0; x < 10; ++x) want.push_back({x, 7});
    EXPECT_EQ(r.ticks, want);
    EXPECT_TRUE(r.labels.empty());
}

}  // namespace
