#pragma once
// TFx: the waveform generator. Turns a sample offset into a signal value for
// one of seven kinds. All generator state is process-wide (static members):
// the drawing pad's and both views' objects read and write the same state, an
// object carries nothing but its identity. Pure arithmetic, no windows.
//
// Units: positions and `period` are samples (offsets >= 0 from the start of
// the range being generated); values are doubles with nominal full scale
// -1..+1 (amplitude and offset may carry them beyond; consumers clamp);
// freehand points are -32768..32767 (full scale 32768). The rate used for
// milliseconds is sl::generatorRate (view/Shared.h).
// Single UI thread; no locking.
#include <cstddef>
#include <cstdint>
#include <vector>

class TFx {
public:
    enum Kind : std::int32_t { Freehand = 0, Sine = 1, Square = 2, Triangle = 3, Noise = 4, Line = 5, Curve = 6 };
    static constexpr int kKindCount = 7;
    static constexpr int kNoiseSize = 100000;

    // n > 0 sizes the shared point list (both users pass 0). Refills the noise table.
    explicit TFx(std::int32_t n = 0);
    // Frees the shared point list.
    virtual ~TFx();
    TFx(const TFx&) = delete;
    TFx& operator=(const TFx&) = delete;

    // The value at offset x for the current kind; 0 where the arithmetic
    // gives no finite number.
    double Value(double x) const;

    // The current state made ready to write samples of `bits` (8 or 16) at
    // offsets below `limit`: Fill gives the samples (0..Top, as
    // sl::sample::FromSignal makes them) of Value, bit for bit, a run at a
    // time. Made on the UI thread; Fill only reads, so several threads may
    // fill disjoint runs at once. The state must not change while it is used.
    class Plan {
    public:
        Plan(std::uint16_t bits, std::uint64_t limit);
        // Samples of offsets first..first+count-1 (below the limit) into out[0..count).
        void Fill(std::uint64_t first, std::size_t count, std::int32_t* out) const;

    private:
        enum class Way { Plain, Table, SineTable, SineKernel, Remainders, Noise };
        Way way_ = Way::Plain;
        std::uint16_t bits_;
        bool exact_ = false;                  // Table, Remainders: the phase shifts offsets exactly
        std::int64_t shift_ = 0;              // offset + shift_ counts through the period (exact_, SineTable)
        std::vector<std::int32_t> table_;     // one period of samples
        std::vector<std::int64_t> doubtful_;  // SineTable: entries left to the plain formula
        void FillTable(std::uint64_t first, std::size_t count, std::int32_t* out) const;
    };
    // Stores the kind (noise refills the table); amplitude 1, phase 0,
    // offset 0, control point (0.5, 0.7). Period and points stay.
    void SetKind(std::int32_t k);
    // inMs: ceil(generatorRate * value * 0.001); else floor(value). At least 1.
    void SetPeriod(double value, bool inMs);
    std::uint32_t GetPeriod() const;
    // Frees the list, then allocates n zero entries. 1 on success; 0 for
    // n <= 0 or a failed allocation (no list then).
    int SetPointCount(std::int32_t n);
    // Entry i, or 0 outside the list.
    std::int32_t GetPoint(std::int32_t i) const;
    // Stores v unchanged inside the list, else nothing. Returns i.
    std::int32_t SetPoint(std::int32_t i, std::int32_t v);
    // Nudges of the panel's arrow buttons; on freehand they act on the points.
    void ChangeAmplitude(double d);
    void ChangePhase(double d);
    void ChangeOffset(double d);
    static std::int32_t ClampSample(std::int32_t v);

    // The start values the main window sets: sine, period 20, amplitude 0.5,
    // phase 0, offset 0, control point (0.5, 0.7), no point list.
    static void ResetState();

    // ---- class-wide state --------------------------------------------------
    static std::int32_t kind;
    static double period;         // samples, whole and >= 1 once set through SetPeriod
    static double amplitude;      // may be negative
    static double phase;          // samples added to the position
    static double offset;         // added to the value
    static double curveX;         // control point, fraction of the period
    static double curveY;         // control point, fraction of the amplitude
    static std::int32_t* points;  // heap (malloc), pointCount entries; null when none
    static std::int32_t pointCount;
    static std::int32_t noiseTable[kNoiseSize];  // levels 0..65535

private:
    static double Generate(double x);
    static void FillNoise();
    static double CurveValue(double r);
    // The formulas of the periodic kinds, from ri = the offset (with the
    // phase) truncated, remainder by the period p as C's % gives it.
    static double FreehandValue(std::int64_t ri);
    static double SquareValue(std::int64_t ri);
    static double TriangleValue(std::int64_t ri);
    static double LineValue(std::int64_t ri);
    // Noise at the quotient q = the offset over the period, truncated.
    static double NoiseValue(std::int64_t q);
    // FromSignal of the periodic kind's value at remainder ri.
    static std::int32_t PeriodicSample(std::int64_t ri, std::uint16_t bits);
    // The samples of Value, one at a time.
    static void FillPlain(std::uint64_t first, std::size_t count, std::uint16_t bits, std::int32_t* out);
    static void RotatePoints(bool left);
};
