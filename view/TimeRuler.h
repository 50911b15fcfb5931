#pragma once
// The time ruler along the top and bottom edges of a view: which pixel
// columns carry a tick of which length, and which a label of which value.
// A pure function of the mapping and the unit; the view draws its result.
//
// Marks fall on multiples of 10 ms (times in milliseconds) or of 100 frames
// (sample frames); of the marks in one pixel column only the longest tick
// shows: 7 pixels on a multiple of 100 units, 6 on one of 10, else 3. A mark
// is labelled when the spacing of its decade leaves room for a label: the
// first decade i (from 0) whose marks 10^i units apart lie more than
// `labelWidth` pixels apart, every mark of that decade (units of 10 ms or
// 100 frames times 10^i).
//
// Units: frames are indices, x pixel columns of the view's client area,
// zoom pixels per frame, the rate Hz.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sl {

struct RulerView {
    std::uint32_t first = 0;  // the first visible frame
    std::uint32_t end = 0;    // the frame at the right edge; marks lie below end - 1
    int firstX = 0;           // x of `first`
    double zoom = 1.0;
    std::uint32_t rate = 0;  // of the buffer; 0 counts times as 0
    bool inMs = true;        // times in milliseconds, else sample frames
    int labelWidth = 0;      // pixels a label needs (the widest, plus its gap)
    int decades = 0;         // decades a label may come from, 0..10 (the digits of the last frame)
};

struct RulerTick {
    int x;
    int length;  // 3, 6 or 7 pixels
    bool operator==(const RulerTick&) const = default;
};
struct RulerLabel {
    int x;            // of the mark; the text starts 2 pixels right of it
    long long value;  // milliseconds or frames
    bool operator==(const RulerLabel&) const = default;
};
struct Ruler {
    std::vector<RulerTick> ticks;    // left to right, one per column at most
    std::vector<RulerLabel> labels;  // likewise
};

// Calls tick(x, length) and label(x, value) for the columns left to right
// (the drawing's own loop: no list is made).
template <typename TickFn, typename LabelFn>
void ForEachRulerMark(const RulerView& view, TickFn&& tick, LabelFn&& label);

// The same as lists.
Ruler TimeRuler(const RulerView& view);

template <typename TickFn, typename LabelFn>
void ForEachRulerMark(const RulerView& view, TickFn&& tick, LabelFn&& label) {
    const std::uint32_t F = view.first, E = view.end;
    const double z = view.zoom;
    const int X0 = view.firstX;
    const bool ms = view.inMs;
    const long long D = ms ? 10 : 100;
    const int decades = std::clamp(view.decades, 0, 10);
    const int lw = view.labelWidth;
    if (E < 2 || F > E - 1) return;
    auto frameTime = [&](std::uint32_t s) { return view.rate ? double(s) * 10000.0 / double(view.rate) : 0.0; };
    // The spacing g[i] = 10^i s zoom grows with the decade i and so does the
    // level a decade requires (0, then i + 5); the level of a mark is its
    // tick length, or i + 5 for the largest decade i >= 3 whose unit 10^i D
    // divides M. So a mark is labelled exactly when the first decade i0 with
    // room (lw < g[i0]) exists and, for i0 > 0, M is a multiple of 10^i0 D.
    int firstRoom = decades;  // i0; `decades`: no decade has room
    long long labelUnit = D;
    const long long unit10 = 10 * D, unit100 = 100 * D;
    long long rest10 = 0, rest100 = 0, restLabel = 0;
    double j = F, s = 1, prev = -1;
    long long M = 0;
    bool found = false;
    // The first mark: a label value that is a multiple of D.
    while (j <= double(E) - 1) {
        const double L = ms ? frameTime(std::uint32_t(j)) * 0.1 : j;
        if (static_cast<long long>(L) % D == 0 && L != prev) {
            found = true;
            s = ms ? double(D) * view.rate * 0.001 : double(D);
            M = static_cast<long long>(L);
            prev = L;
            for (int i = 0; i < decades; ++i)
                if (lw < std::pow(10.0, i) * s * z) {
                    firstRoom = i;
                    labelUnit = static_cast<long long>(std::trunc(std::pow(10.0, i) * double(D)));
                    break;
                }
            rest10 = M % unit10;
            rest100 = M % unit100;
            restLabel = M % labelUnit;
            break;
        }
        j += s;
    }
    // From there on every step lands on a mark. The marks are taken a pixel
    // column at a time: of those in one column only the longest tick shows,
    // and at most one of them is labelled (labelled marks are more than lw
    // pixels apart). M grows by D from mark to mark.
    // As FrameToX: toward zero.
    auto xOf = [&](double frame) { return static_cast<int>(double(X0) + double(float((frame - F) * z))); };
    auto marksBefore = [D](long long rest, long long unit) { return ((unit - rest) % unit) / D; };
    const double jEnd = double(E) - 1;
    while (found && s > 0 && j <= jEnd) {
        const double jf = std::trunc(j);
        const int x = xOf(jf);
        // The first frame right of column x.
        double next = std::max(jf + 1, std::ceil(double(F) + (double(x) + 1 - X0) / z));
        while (next - 1 > jf && xOf(next - 1) > x) next -= 1;
        while (xOf(next) <= x) next += 1;
        long long t = 0;  // marks in this column
        // Marks are summed up one by one, as the fraction of a step adds up.
        // Only where thousands fall into one column (a sampling rate of a few
        // Hz) they are counted in one go, so drawing stays quick.
        const double span = std::min(next, jEnd + 1) - j;
        if (span > 4096 * s) {
            const double bulk = std::floor(span / s) - 2;
            t += static_cast<long long>(bulk);
            j += bulk * s;
        }
        do {
            ++t;
            j += s;
        } while (j <= jEnd && j < next);
        const int k = marksBefore(rest100, unit100) < t ? 7 : marksBefore(rest10, unit10) < t ? 6 : 3;
        tick(x, k);
        if (firstRoom < decades) {
            const long long first = firstRoom == 0 ? 0 : marksBefore(restLabel, labelUnit);
            if (first < t) label(x, M + first * D);
        }
        M += t * D;
        rest10 = (rest10 + t * D) % unit10;
        rest100 = (rest100 + t * D) % unit100;
        restLabel = (restLabel + t * D) % labelUnit;
    }
}

}  // namespace sl
