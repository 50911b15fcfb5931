// FLAC through libFLAC, on every core. A FLAC stream is a run of independent
// frames, each header carrying its own number and checksum: the file is cut
// at frame starts (found through the seek table, or by their headers), and
// each section is decoded by a decoder of its own, fed a STREAMINFO block and
// then the section's bytes, straight into its place in the block.
//
// The block is made for the frames STREAMINFO declares only when the file
// could hold them and they fit in memory, and the frames decoded must then
// be exactly those; a stream of unknown or implausible length is decoded
// from its start into a block that grows as frames arrive.
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Parallel.h"
#include "core/WavFile.h"
#include "core/WaveData.h"
#include "import/Decode.h"
#include "import/FlacFormat.h"
#include "platform/Progress.h"

namespace sl::import {
namespace {

using wav::ReadAt;

inline std::uint32_t Be24(const std::uint8_t* p) { return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]; }
inline std::uint64_t Be64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

struct StreamInfo {
    std::uint8_t raw[34];
    std::uint32_t rate = 0;
    int channels = 0, bits = 0;
    std::uint64_t total = 0;  // 0: not stated
};

struct SeekPoint {
    std::uint64_t sample, offset;  // offset from the first frame
};

struct Head {
    StreamInfo info;
    std::vector<SeekPoint> points;
    std::uint64_t firstFrame = 0;  // byte offset
};

enum class HeadResult { Flac, NotFlac, Broken };

// The metadata blocks, after an ID3v2 tag where there is one.
HeadResult ReadHead(int fd, std::uint64_t size, Head& h) {
    std::uint64_t pos = 0;
    std::uint8_t b[10];
    if (size >= 10 && ReadAt(fd, b, 10, 0) && std::memcmp(b, "ID3", 3) == 0 && !((b[6] | b[7] | b[8] | b[9]) & 0x80)) {
        pos = 10 + (std::uint64_t(b[6]) << 21 | std::uint64_t(b[7]) << 14 | std::uint64_t(b[8]) << 7 | b[9]);
        if (b[5] & 0x10) pos += 10;  // footer
    }
    if (pos + 4 > size || !ReadAt(fd, b, 4, pos) || std::memcmp(b, "fLaC", 4) != 0) return HeadResult::NotFlac;
    pos += 4;
    for (bool first = true;; first = false) {
        if (pos + 4 > size || !ReadAt(fd, b, 4, pos)) return HeadResult::Broken;
        const bool last = b[0] & 0x80;
        const unsigned type = b[0] & 0x7F;
        const std::uint32_t length = Be24(b + 1);
        if (type == 127 || first != (type == 0) || pos + 4 + length > size) return HeadResult::Broken;
        if (type == 0) {
            if (length != 34 || !ReadAt(fd, h.info.raw, 34, pos + 4)) return HeadResult::Broken;
            const std::uint8_t* s = h.info.raw;
            h.info.rate = std::uint32_t(s[10]) << 12 | std::uint32_t(s[11]) << 4 | s[12] >> 4;
            h.info.channels = ((s[12] >> 1) & 7) + 1;
            h.info.bits = ((s[12] & 1) << 4 | s[13] >> 4) + 1;
            h.info.total = std::uint64_t(s[13] & 15) << 32 | std::uint64_t(s[14]) << 24 | std::uint64_t(s[15]) << 16 |
                           std::uint64_t(s[16]) << 8 | s[17];
        } else if (type == 3 && length % 18 == 0 && length <= (1u << 20)) {
            std::vector<std::uint8_t> table(length);
            if (!ReadAt(fd, table.data(), length, pos + 4)) return HeadResult::Broken;
            for (std::size_t i = 0; i < length; i += 18) {
                const std::uint64_t sample = Be64(&table[i]);
                if (sample != ~std::uint64_t(0)) h.points.push_back({sample, Be64(&table[i + 8])});
            }
        }
        pos += 4 + length;
        if (last) break;
    }
    h.firstFrame = pos;
    return HeadResult::Flac;
}

// What every frame of the stream shares with its first.
struct Stream {
    const Head* head;
    bool variable;
    std::uint32_t nominal;  // block size of every frame but the last (fixed blocking)
    std::uint64_t SampleOf(const flac::FrameHeader& f) const { return variable ? f.number : f.number * nominal; }
    bool Fits(const flac::FrameHeader& f) const {
        return f.variable == variable && f.channels == head->info.channels &&
               (f.bits == 0 || f.bits == head->info.bits) && (f.rate == 0 || f.rate == head->info.rate);
    }
};

// The first frame header at or after `from` (within `span` bytes) that fits
// the stream; its offset in `at`.
bool FindFrame(int fd, std::uint64_t size, const Stream& s, std::uint64_t from, std::uint64_t span,
               flac::FrameHeader& f, std::uint64_t& at) {
    constexpr std::size_t kWindow = 64 << 10;
    std::vector<std::uint8_t> buf(kWindow + flac::kMostHeaderBytes);
    const std::uint64_t end = std::min(size, from + span);
    for (std::uint64_t base = from; base < end; base += kWindow) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(buf.size(), size - base));
        if (!ReadAt(fd, buf.data(), n, base)) return false;
        const std::size_t scan = std::min<std::size_t>(n, std::size_t(std::min<std::uint64_t>(kWindow, end - base)));
        for (std::size_t i = 0; i < scan; ++i) {
            if (buf[i] != 0xFF) continue;
            if (flac::ParseFrameHeader(&buf[i], n - i, f) && s.Fits(f)) {
                at = base + i;
                return true;
            }
        }
    }
    return false;
}

struct Section {
    std::uint64_t begin, end;   // bytes of the file
    std::uint64_t first, last;  // samples: [first, last); last kOpen when not known
};
constexpr std::uint64_t kOpen = ~std::uint64_t(0);

// Where the decoded frames go: the block made for the declared length, or a
// growing one.
class Sink {
public:
    Sink(WaveData& w, GrowingBlock* growing) : w_(w), growing_(growing) {}
    std::uint8_t* Room(std::uint64_t at, std::uint64_t n) {
        if (growing_) return growing_->Room(at, n);
        return at + n <= w_.length ? w_.data + at * w_.channels * (w_.bits / 8) : nullptr;
    }
    // What a refused room means.
    Outcome Refusal() const { return growing_ ? Outcome::NoMemory : Outcome::Damaged; }

private:
    WaveData& w_;
    GrowingBlock* growing_;
};

// One section through a decoder of its own.
class SectionDecoder {
public:
    SectionDecoder(int fd, const Stream& s, const Section& sec, Sink& sink, const Run& run, std::uint16_t bits,
                   std::uint16_t keep, bool report)
        : fd_(fd),
          sec_(sec),
          sink_(sink),
          run_(run),
          bits_(bits),
          keep_(keep),
          report_(report),
          fileBits_(s.head->info.bits),
          next_(sec.first),
          pos_(sec.begin) {
        // The stream's own STREAMINFO, alone, with the length left open (the
        // section holds part of it) and a fixed stream's block size as both
        // bounds, so that frame numbers become sample numbers.
        std::memcpy(prefix_, "fLaC\x80\x00\x00\x22", 8);
        std::memcpy(prefix_ + 8, s.head->info.raw, 34);
        std::uint8_t* info = prefix_ + 8;
        if (!s.variable) {
            info[0] = info[2] = std::uint8_t(s.nominal >> 8);
            info[1] = info[3] = std::uint8_t(s.nominal);
        }
        info[13] &= 0xF0;
        info[14] = info[15] = info[16] = info[17] = 0;
        std::memset(info + 18, 0, 16);
    }

    Outcome Decode() {
        std::unique_ptr<FLAC__StreamDecoder, decltype(&FLAC__stream_decoder_delete)> d(FLAC__stream_decoder_new(),
                                                                                       &FLAC__stream_decoder_delete);
        if (!d) return Outcome::NoMemory;
        FLAC__stream_decoder_set_md5_checking(d.get(), false);
        if (FLAC__stream_decoder_init_stream(d.get(), &ReadCb, nullptr, nullptr, nullptr, nullptr, &WriteCb, nullptr,
                                             &ErrorCb, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return Outcome::NoMemory;
        FLAC__stream_decoder_process_until_end_of_stream(d.get());
        FLAC__stream_decoder_finish(d.get());
        if (outcome_ != Outcome::Loaded) return outcome_;
        if (readFailed_ || next_ == sec_.first || (sec_.last != kOpen && next_ != sec_.last)) return Outcome::Damaged;
        return Outcome::Loaded;
    }

    std::uint64_t End() const { return next_; }

private:
    static FLAC__StreamDecoderReadStatus ReadCb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                void* c) {
        auto* self = static_cast<SectionDecoder*>(c);
        std::size_t n = 0;
        if (self->prefixDone_ < sizeof self->prefix_) {
            n = std::min(*bytes, sizeof self->prefix_ - self->prefixDone_);
            std::memcpy(buffer, self->prefix_ + self->prefixDone_, n);
            self->prefixDone_ += n;
        } else {
            n = std::size_t(std::min<std::uint64_t>(*bytes, self->sec_.end - self->pos_));
            if (n == 0) {
                *bytes = 0;
                return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
            }
            if (!ReadAt(self->fd_, buffer, n, self->pos_)) {
                self->readFailed_ = true;
                return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
            }
            self->pos_ += n;
            if (self->report_) ReportProgress(self->pos_ - self->sec_.begin, self->sec_.end - self->sec_.begin);
        }
        *bytes = n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderWriteStatus WriteCb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* c) {
        auto* self = static_cast<SectionDecoder*>(c);
        return self->Write(frame, buffer) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                          : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    bool Write(const FLAC__Frame* frame, const FLAC__int32* const buffer[]) {
        if (run_.Cancelled()) return Stop(Outcome::Cancelled);
        // libFLAC stands in silence for a frame it could not decode.
        if (skipped_) return Stop(Outcome::Damaged);
        const FLAC__FrameHeader& h = frame->header;
        const std::uint64_t n = h.blocksize;
        if (h.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER || h.number.sample_number != next_ ||
            int(h.bits_per_sample) != fileBits_ || (sec_.last != kOpen && next_ + n > sec_.last))
            return Stop(Outcome::Damaged);
        std::uint8_t* out = sink_.Room(next_, n);
        if (!out) return Stop(sink_.Refusal());
        const int shift = 32 - fileBits_;
        if (bits_ == 16) {
            for (std::uint64_t i = 0; i < n; ++i)
                for (unsigned c = 0; c < keep_; ++c, out += 2)
                    Store16(out, Wide16(std::int32_t(std::uint32_t(buffer[c][i]) << shift)));
        } else {
            for (std::uint64_t i = 0; i < n; ++i)
                for (unsigned c = 0; c < keep_; ++c)
                    *out++ = Narrow8(std::int32_t(std::uint32_t(buffer[c][i]) << shift));
        }
        next_ += n;
        return true;
    }

    bool Stop(Outcome o) {
        if (outcome_ == Outcome::Loaded) outcome_ = o;
        return false;
    }

    // Bytes skipped in search of a frame are damage when a frame follows
    // them, and only junk after the stream when none does.
    static void ErrorCb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* c) {
        auto* self = static_cast<SectionDecoder*>(c);
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC ||
            status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER)
            self->skipped_ = true;
        else
            self->Stop(Outcome::Damaged);
    }

    int fd_;
    Section sec_;
    Sink& sink_;
    const Run& run_;
    std::uint16_t bits_, keep_;
    bool report_;
    int fileBits_;
    std::uint64_t next_, pos_;
    std::uint8_t prefix_[42];
    std::size_t prefixDone_ = 0;
    bool readFailed_ = false, skipped_ = false;
    Outcome outcome_ = Outcome::Loaded;
};

// Sections starting at frames near even shares of the file: at seek points
// where the table names one, else at the first frame header found.
std::vector<Section> Plan(int fd, std::uint64_t size, const Stream& s, std::uint64_t total) {
    const Head& h = *s.head;
    const std::uint64_t bytes = size - h.firstFrame;
    // One thread decodes the stream in one piece; more take several sections
    // each, so that a slow one does not hold up the end.
    const unsigned threads = ParallelThreads();
    const std::uint64_t count =
        threads == 1 ? 1
                     : std::clamp<std::uint64_t>(bytes / std::max<std::uint64_t>(ParallelGrainFor(kSectionBytes), 1), 1,
                                                 std::uint64_t(threads) * 8);
    std::vector<Section> plan{{h.firstFrame, size, 0, total}};
    for (std::uint64_t k = 1; k < count; ++k) {
        const std::uint64_t target = h.firstFrame + bytes / count * k;
        const Section& prev = plan.back();
        flac::FrameHeader f;
        std::uint64_t at = 0;
        bool found = false;
        auto point = std::lower_bound(h.points.begin(), h.points.end(), target - h.firstFrame,
                                      [](const SeekPoint& p, std::uint64_t off) { return p.offset < off; });
        if (point != h.points.end() && point->offset < bytes) {
            std::uint8_t buf[flac::kMostHeaderBytes];
            at = h.firstFrame + point->offset;
            const std::size_t n = std::size_t(std::min<std::uint64_t>(sizeof buf, size - at));
            found = ReadAt(fd, buf, n, at) && flac::ParseFrameHeader(buf, n, f) && s.Fits(f) &&
                    s.SampleOf(f) == point->sample;
        }
        if (!found) found = FindFrame(fd, size, s, target, bytes / count, f, at);
        const std::uint64_t sample = found ? s.SampleOf(f) : 0;
        if (!found || at <= prev.begin || sample <= prev.first || sample >= total) continue;
        plan.back().end = at;
        plan.back().last = sample;
        plan.push_back({at, size, sample, total});
    }
    return plan;
}

}  // namespace

Outcome ReadFlac(const Source& src, WaveData& out, const Run& run, bool& exact) {
    Head head;
    const HeadResult r = ReadHead(src.fd, src.size, head);
    if (r == HeadResult::NotFlac) return Outcome::NotMine;
    const StreamInfo& info = head.info;
    if (r == HeadResult::Broken || info.rate == 0 || info.bits < 4) return Outcome::Damaged;

    // The first frame gives the blocking of all.
    std::uint8_t buf[flac::kMostHeaderBytes];
    flac::FrameHeader f0;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(sizeof buf, src.size - head.firstFrame));
    if (n == 0 || !ReadAt(src.fd, buf, n, head.firstFrame) || !flac::ParseFrameHeader(buf, n, f0))
        return Outcome::Damaged;
    const Stream stream{&head, f0.variable, f0.blocksize};
    if (!stream.Fits(f0)) return Outcome::Damaged;

    const std::uint16_t bits = BufferBits(info.bits), channels = BufferChannels(info.channels);
    exact = info.bits <= 16 && info.channels <= 2;

    const std::uint64_t plausible = Plausible(info.total, std::uint64_t(channels) * (bits / 8), src.size);
    if (plausible > 0 && MakeExact(out, plausible, bits, channels, info.rate)) {
        const std::vector<Section> plan = Plan(src.fd, src.size, stream, info.total);
        Sink sink(out, nullptr);
        std::vector<Outcome> results(plan.size(), Outcome::Loaded);
        const bool one = plan.size() == 1;
        ParallelFor(
            plan.size(), 1,
            [&](std::uint64_t b, std::uint64_t e) {
                for (std::uint64_t k = b; k < e; ++k) {
                    if (run.Cancelled()) {
                        results[k] = Outcome::Cancelled;
                        continue;
                    }
                    SectionDecoder d(src.fd, stream, plan[k], sink, run, bits, channels, one && run.control.progress);
                    results[k] = d.Decode();
                }
            },
            run.control.progress && !one);
        const auto failed =
            std::find_if(results.begin(), results.end(), [](Outcome o) { return o != Outcome::Loaded; });
        if (failed == results.end()) return Outcome::Loaded;
        if (std::find(results.begin(), results.end(), Outcome::Cancelled) != results.end()) return Outcome::Cancelled;
        // A section may have started at bytes that only looked like a frame:
        // the stream is decoded from its start before it is called damaged.
        if (one) return *failed;
    }

    // The declared length is not stated, implausible, beyond memory or not the truth.
    GrowingBlock block(out, bits, channels, info.rate, plausible);
    Sink sink(out, &block);
    SectionDecoder d(src.fd, stream, {head.firstFrame, src.size, 0, kOpen}, sink, run, bits, channels,
                     run.control.progress);
    const Outcome o = d.Decode();
    if (o != Outcome::Loaded) return o;
    if (info.total != 0 && d.End() != info.total) return Outcome::Damaged;
    block.Finish(d.End());
    return Outcome::Loaded;
}

}  // namespace sl::import
