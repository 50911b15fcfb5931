#pragma once
// The lowest and highest sample of every channel per block of frames, on
// several levels (kBlock frames, then kFan blocks of the level below), so
// that the extremes of a long range cost a few reads instead of a scan of
// its frames. Exact: every value is a real sample of the buffer.
//
// The summary remembers the buffer it was built from; the buffer stays its
// owner's. Whoever changes samples in place calls Update for the frames it
// touched; whoever replaces the block, the length or the format calls Reset
// (or Build again). Describes() tells whether the summary still fits the
// buffer's layout, as a guard against a missed Reset.
#include <cstdint>
#include <memory>
#include <vector>

class WaveData;

namespace sl {

class PeakSummary {
public:
    static constexpr std::uint32_t kBlock = 256;  // frames per block of the first level
    static constexpr std::uint32_t kFan = 16;     // blocks of one level in a block of the next

    PeakSummary();
    ~PeakSummary();
    PeakSummary(const PeakSummary&) = delete;
    PeakSummary& operator=(const PeakSummary&) = delete;

    // Summarises every frame of w (8 or 16 bits, 1 or 2 channels, data set)
    // and remembers w. False, and empty, for any other buffer or when
    // its memory cannot be had.
    bool Build(const WaveData& w);
    // Reads frames first..last (clamped to the length) of the remembered
    // buffer again after they changed in place. Nothing when empty; a full
    // Build when the buffer's layout no longer fits.
    void Update(std::uint32_t first, std::uint32_t last);
    // Forgets the buffer and frees the summary.
    void Reset();

    bool Empty() const { return source_ == nullptr; }
    // Built from w, and w still has the block, length and format it had.
    bool Describes(const WaveData& w) const;

    // Lowest and highest unsigned sample value (as DataRead gives) of channel
    // ch over frames first..last of the remembered buffer. The caller keeps
    // first <= last < length and ch < channels.
    void MinMax(std::uint16_t ch, std::uint32_t first, std::uint32_t last, std::int32_t& lo, std::int32_t& hi) const;

    // The same by reading every frame of w (8 or 16 bits), merged into lo/hi.
    static void Scan(const WaveData& w, std::uint16_t ch, std::uint32_t first, std::uint32_t last, std::int32_t& lo,
                     std::int32_t& hi);

    // Bytes held by the summary (for the benchmarks).
    std::size_t Bytes() const;

private:
    struct Peak {
        std::uint16_t lo, hi;
    };
    struct Level {
        std::unique_ptr<Peak[]> peaks;  // block i, channel c at [i * channels + c]
        std::uint32_t count = 0;        // blocks
    };
    // Blocks first..last of level l again from the level below (or the frames).
    void Refresh(std::size_t l, std::uint32_t first, std::uint32_t last);
    // Merges entries [p, q) of level l into lo/hi; climbs where that is shorter.
    void MergeBlocks(std::size_t l, std::uint32_t p, std::uint32_t q, std::uint16_t ch, std::int32_t& lo,
                     std::int32_t& hi) const;

    const WaveData* source_ = nullptr;
    const std::uint8_t* data_ = nullptr;
    std::uint32_t length_ = 0;
    std::uint16_t channels_ = 0;
    std::uint16_t bits_ = 0;
    std::vector<Level> levels_;
};

}  // namespace sl
