// Editing operations of a document: delete, erase, reverse, select all,
// amplitude scaling, length and format change, the waveform write; and the
// pair's delete, cut, length and format change over both documents.
//
// An operation that needs a new buffer builds it completely before touching
// the view, so a failed allocation (a beep) leaves the buffer as it was and
// takes no undo.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#include "core/Block.h"
#include "core/ChannelRun.h"
#include "core/Parallel.h"
#include "core/SampleFormat.h"
#include "core/Signal.h"
#include "core/Simd.h"
#include "document/Document.h"
#include "document/DocumentPair.h"
#include "platform/Beep.h"

namespace sl {
namespace {

std::size_t FrameBytes(const WaveData& w) { return std::size_t(w.channels) * (w.bits / 8); }

// Copies `count` whole frames between buffers of the same format.
void CopyFrames(WaveData& dst, std::uint32_t to, const WaveData& src, std::uint32_t from, std::uint32_t count) {
    if (!dst.data || !src.data || count == 0) return;
    const std::size_t fb = FrameBytes(src);
    sl::ParallelCopy(dst.data + std::size_t(to) * fb, src.data + std::size_t(from) * fb, std::size_t(count) * fb);
}

// Fills `count` frames from `from` with the centre value.
void FillSilence(WaveData& w, std::uint32_t from, std::uint32_t count) {
    if (!w.data || count == 0) return;
    const std::size_t fb = FrameBytes(w);
    sl::ParallelFill(w.data + std::size_t(from) * fb, sample::SilenceByte(w.bits), std::size_t(count) * fb);
}

enum class Content { Silent, Unset };

// A new buffer for view v. It is built in the block of v's undo copy when
// that can be resized (its pages are already in memory, and the old copy is
// about to be replaced anyway); otherwise a fresh one is made. Null when
// neither works (a beep); the undo copy is then as it was. Once the undo
// block has been taken, v has no undo until the caller installs the result.
// Content::Unset leaves the samples to the caller, who writes every frame.
std::unique_ptr<WaveData> NewBuffer(Document& v, std::uint32_t length, std::uint16_t bits, std::uint16_t channels,
                                    std::uint32_t rate, Content content) {
    const std::uint64_t size = std::uint64_t(channels) * length * (bits / 8);
    auto w = std::make_unique<WaveData>();
    WaveData* undo = v.waveUndo;
    if (undo && undo->data && size > 0 && size <= std::uint64_t(PTRDIFF_MAX)) {
        // Growing, realloc keeps the old samples, which nobody reads, and
        // where the block cannot be remapped in one piece (huge pages are
        // asked for inside it) it copies them on this thread: a fresh block
        // then, the old one freed once the new one is had.
        void* block = nullptr;
        if (size > undo->ByteSize() && (block = sl::AllocateBlock(size))) std::free(undo->data);
        if (!block) block = std::realloc(undo->data, std::size_t(size));
        if (block) {
            undo->data = nullptr;
            undo->length = 0;
            v.fUndo = v.fUndoSwap = v.fUndoBlock = false;
            w->data = static_cast<std::uint8_t*>(block);
            w->length = length;
            w->bits = bits;
            w->channels = channels;
            w->rate = rate;
            if (content == Content::Silent) FillSilence(*w, 0, length);
            return w;
        }
    }
    if (!w->Make(length, bits, channels, rate)) return nullptr;
    if (length > 0 && !w->data) return nullptr;
    return w;
}

// The ends of a deletion in `w` after the first-frame rule; false when
// nothing would be deleted.
bool DeletionBounds(const WaveData& w, std::uint32_t& start, std::uint32_t& end) {
    if (w.length == 0) return false;
    start = std::min(start, w.length - 1);
    end = std::min(end, w.length - 1);
    sl::SortPair(start, end);
    if (start == 0 && end == w.length - 1) start = 1;  // the first frame always survives
    return start <= end;
}

// v's buffer without frames start..end (bounds from DeletionBounds).
std::unique_ptr<WaveData> BuildDeleted(Document& v, std::uint32_t start, std::uint32_t end) {
    v.TakingUndo(UndoKind::Whole);  // the undo copy's block may become the new buffer
    const WaveData& w = *v.wave;
    const std::uint32_t c = end - start + 1;
    auto fresh = NewBuffer(v, w.length - c, w.bits, w.channels, w.rate, Content::Unset);
    if (!fresh) return nullptr;
    CopyFrames(*fresh, 0, w, 0, start);
    CopyFrames(*fresh, start, w, end + 1, w.length - end - 1);
    return fresh;
}

void AfterDelete(Document& v, std::unique_ptr<WaveData> fresh) {
    v.InstallBuffer(fresh.release());
    v.selStart = v.selEnd = 0;
    v.ReportReplaced();
}

}  // namespace

void Document::InstallBuffer(WaveData* fresh) {
    const StepScope step(*this);
    TakingUndo(UndoKind::Whole);
    delete waveUndo;
    waveUndo = fresh;
    SwapBuffers();
    fUndo = true;
    fUndoSwap = true;
    fUndoBlock = false;
    fEditChange = true;
}

std::unique_ptr<WaveData> Document::NewBufferBlock(std::uint32_t length, std::uint16_t bits, std::uint16_t channels,
                                                   std::uint32_t rate) {
    TakingUndo(UndoKind::Whole);
    return NewBuffer(*this, length, bits, channels, rate, Content::Unset);
}

bool Document::TakeUndoBlock(int mode) {
    const StepScope step(*this);
    const WaveData& w = *wave;
    // One channel of two keeps a copy of that channel alone: half the memory
    // of the block, written in the same pass as the edit all the same.
    if (!w.data || w.length == 0 || (w.bits != 8 && w.bits != 16) || w.channels < 1 || w.channels > 2 ||
        (mode == 1 && (channel < 0 || channel >= w.channels || w.channels != 1)))
        return false;
    TakingUndo(UndoKind::Range);
    auto fresh = NewBuffer(*this, w.length, w.bits, w.channels, w.rate, Content::Unset);
    if (!fresh) return false;
    delete waveUndo;
    waveUndo = fresh.release();
    SwapBuffers();
    undoStart = 0;
    undoEnd = wave->length - 1;
    undoChannel = mode == 1 ? channel : UNDO_ALL_CHANNELS;
    fUndo = true;
    fUndoSwap = false;
    fUndoBlock = true;
    return true;
}

bool Document::DeleteRange(std::uint32_t start, std::uint32_t end) {
    const StepScope step(*this);
    if (!wave || !DeletionBounds(*wave, start, end)) return false;
    auto fresh = BuildDeleted(*this, start, end);
    if (!fresh) return false;
    AfterDelete(*this, std::move(fresh));
    return true;
}

void Document::Erase() {
    const StepScope step(*this);
    if (!wave || wave->length == 0) return;
    std::uint32_t start, end;
    EditRange(start, end);
    // The frames WriteIfAllowed would write: the range within the selection.
    std::uint32_t lo = start, hi = end;
    if (HasSelection()) {
        lo = std::max(lo, selStart);
        hi = std::min(hi, selEnd);
    }
    // Where every frame of the range is silenced, each sample goes to the
    // undo copy as its silence is written; where that is every frame of the
    // buffer, the buffer itself becomes the undo copy.
    const bool every = lo == start && hi == end;
    const bool block = every && start == 0 && end == wave->length - 1 && TakeUndoBlock(1);
    const bool fused = !block && every && TakeUndoRange(start, end, 1, true);
    if (!every) SaveUndoRange(start, end, 1);
    fUndoSwap = false;
    const std::int32_t centre = std::int32_t(wave->Centre());
    if (block) {
        sl::run::FillInto(*waveUndo, *wave, std::uint16_t(channel), centre);
    } else if (fused) {
        sl::run::FillKeeping(*wave, std::uint16_t(channel), *waveUndo, start, end, centre);
    } else if (lo <= hi && sl::run::Fits(*wave, std::uint16_t(channel), hi)) {
        sl::run::FillChannel(*wave, std::uint16_t(channel), lo, hi, centre);
    } else {
        for (std::uint32_t i = start; i <= end; ++i) WriteIfAllowed(i, std::uint16_t(channel), centre);
    }
    fEditChange = true;
    ReportFrames(start, end);
}

void Document::ReverseRange(std::uint32_t start, std::uint32_t end, std::uint16_t ch) {
    const StepScope step(*this);
    if (!wave || wave->length == 0) return;
    start = std::min(start, wave->length - 1);
    end = std::min(end, wave->length - 1);
    sl::SortPair(start, end);
    // The shown channel: the undo copy is written as the frames are reversed;
    // over the whole buffer, the buffer itself becomes the undo copy.
    const bool block = ch == channel && start == 0 && end == wave->length - 1 && TakeUndoBlock(1);
    const bool fused = !block && ch == channel && TakeUndoRange(start, end, 1, true);
    if (ch != channel) SaveUndoRange(start, end, 1);
    fUndoSwap = false;
    fEditChange = true;
    // The undo copy holds the range already: copying it back in reverse order
    // is one pass instead of two.
    if (block)
        sl::run::ReverseInto(*waveUndo, *wave, ch);
    else if (fused)
        sl::run::ReverseKeeping(*wave, ch, *waveUndo, start, end);
    else if (fUndo && ch == channel && waveUndo->channels == 1 && waveUndo->bits == wave->bits &&
             sl::run::Fits(*wave, ch, end) && sl::run::Fits(*waveUndo, 0, end))
        sl::run::CopyChannel(*waveUndo, 0, *wave, ch, start, end, true);
    else
        sl::ReverseFrames(wave, start, end, ch);
    ReportFrames(start, end);
}

void Document::SelectAll() {
    if (!wave || wave->length == 0) return;
    const std::uint32_t last = wave->length - 1;
    if (selStart == 0 && selEnd == last) {
        selStart = selEnd = 0;
    } else {
        selStart = 0;
        selEnd = last;
    }
    Report(DocChange::Selection);
}

void Document::ScaleAmplitude(double factor, bool allChannels) {
    const StepScope step(*this);
    if (!wave || wave->length == 0) return;
    std::uint32_t start, end;
    EditRange(start, end);
    // Each stored sample goes to the undo copy as it is scaled; over the
    // whole buffer the buffer itself becomes the undo copy.
    const int mode = allChannels ? 0 : 1;
    const std::uint16_t ch = allChannels ? sl::kAllChannels : std::uint16_t(channel);
    const bool block = start == 0 && end == wave->length - 1 && TakeUndoBlock(mode);
    const bool fused = !block && TakeUndoRange(start, end, mode, true);
    fUndoSwap = false;
    fEditChange = true;
    if (block)
        sl::ScaleInto(*waveUndo, *wave, ch, factor);
    else
        sl::ScaleRange(*wave, ch, start, end, factor, fused ? sl::run::At(*waveUndo, start, 0) : nullptr);
    ReportFrames(start, end);
}

bool Document::ChangeLength(std::uint32_t n, std::uint32_t p) {
    const StepScope step(*this);
    if (!wave || n == 0) return false;
    TakingUndo(UndoKind::Whole);
    auto fresh = NewBuffer(*this, n, wave->bits, wave->channels, wave->rate, Content::Unset);
    if (!fresh) return false;
    const std::uint32_t len = wave->length;
    if (n > len) {
        p = std::min(p, len);
        const std::uint32_t g = n - len;
        CopyFrames(*fresh, 0, *wave, 0, p);
        FillSilence(*fresh, p, g);
        CopyFrames(*fresh, p + g, *wave, p, len - p);
    } else {
        CopyFrames(*fresh, 0, *wave, 0, n);
    }
    InstallBuffer(fresh.release());
    selStart = std::min(selStart, wave->length - 1);
    selEnd = std::min(selEnd, wave->length - 1);
    ReportReplaced();
    return true;
}

bool Document::ConvertFormat(std::uint16_t bits, std::uint16_t channels, std::uint32_t rate) {
    const StepScope step(*this);
    if (!wave || wave->length == 0 || wave->rate == 0) return false;
    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2) || rate == 0) return false;
    // ceil(length * rate / old rate) in integers; beyond 32-bit frame numbers is refused.
    const std::uint64_t n = (std::uint64_t(wave->length) * rate + wave->rate - 1) / wave->rate;
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        sl::Beep();
        return false;
    }
    // Stereo to mono converts both channels and takes their mean in one pass,
    // straight into the new buffer: no second channel buffer is needed.
    const bool toMono = wave->channels == 2 && channels == 1;
    TakingUndo(UndoKind::Whole);
    auto fresh = NewBuffer(*this, std::uint32_t(n), bits, channels, rate, Content::Silent);
    if (!fresh) return false;
    if (toMono) {
        sl::ConvertCopyMean(fresh.get(), wave);
        channel = 0;
    } else {
        const std::uint16_t common = std::min(wave->channels, channels);
        for (std::uint16_t i = 0; i < common; ++i) sl::ConvertCopy(fresh.get(), wave, 0, 0, 0, i, i);
    }
    if (channel >= std::int16_t(channels)) channel = 0;
    InstallBuffer(fresh.release());
    selStart = selEnd = 0;
    ReportReplaced();
    return true;
}

void Document::ApplyFunction(const std::function<double(double)>& value) {
    const std::uint16_t bits = wave ? wave->bits : 16;
    ApplyFill([&value, bits](std::uint64_t first, std::size_t count, std::int32_t* out) {
        for (std::size_t j = 0; j < count; ++j) out[j] = sl::sample::FromSignal(value(double(first + j)), bits);
    });
}

void Document::ApplyFill(const SampleFill& fill) {
    const StepScope step(*this);
    if (!wave || !wave->data || wave->length == 0) return;
    fEditChange = true;
    std::uint32_t start, end;
    EditRange(start, end);
    // Each sample goes to the one-channel undo copy as its value is written.
    const bool fused = TakeUndoRange(start, end, 1, true);
    fUndoSwap = false;
    const std::uint16_t ch = std::uint16_t(channel);
    const std::uint16_t bits = wave->bits;
    // Offsets count from the start of the range (the selection's start). A
    // value depends on its offset alone: the frames go to the threads in
    // pieces, and each piece asks for its samples a run at a time.
    constexpr std::size_t kRun = 1024;
    if (sl::run::Fits(*wave, ch, end) && wave->channels <= 2) {
        std::uint8_t* const at = sl::run::At(*wave, start, ch);
        std::uint8_t* const keep = fused ? sl::run::At(*waveUndo, start, 0) : nullptr;
        // The sample width and the channel count as constants: each run goes
        // to its stored form, then into the block (and its old samples to the
        // undo copy) as the paste's channel placing does.
        auto loop = [&](auto nb, auto cb) {
            constexpr std::size_t N = decltype(nb)::value, S = decltype(cb)::value * N;
            auto piece = [&](std::uint64_t b, std::uint64_t e) {
                std::int32_t run[kRun];
                std::uint8_t stored[kRun * N], scratch[kRun * N];
                for (std::uint64_t k0 = b; k0 < e; k0 += kRun) {
                    const std::size_t n = std::size_t(std::min<std::uint64_t>(kRun, e - k0));
                    fill(k0, n, run);
                    for (std::size_t j = 0; j < n; ++j) {
                        if constexpr (N == 1)
                            sl::sample::Encode8(stored + j, run[j]);
                        else
                            sl::sample::Encode16(stored + j * N, run[j]);
                    }
                    std::uint8_t* const p = at + k0 * S;
                    std::uint8_t* const u = keep ? keep + k0 * N : scratch;
                    if constexpr (S == N) {
                        if (keep) std::memcpy(u, p, n * N);
                        std::memcpy(p, stored, n * N);
                    } else {
                        std::size_t j = sl::simd::PlaceChannel<N>(stored, p - N * ch, u, 0, n, ch);
                        for (; j < n; ++j) {
                            std::memcpy(u + j * N, p + j * S, N);
                            std::memcpy(p + j * S, stored + j * N, N);
                        }
                    }
                }
            };
            sl::ParallelFor(std::uint64_t(end) - start + 1, sl::kParallelGrain / 16, piece);
        };
        using One = std::integral_constant<std::size_t, 1>;
        using Two = std::integral_constant<std::size_t, 2>;
        const std::uint16_t channels = wave->channels;
        if (bits == 8)
            channels == 1 ? loop(One{}, One{}) : loop(One{}, Two{});
        else
            channels == 1 ? loop(Two{}, One{}) : loop(Two{}, Two{});
    } else {
        std::int32_t v;
        for (std::uint32_t i = start;; ++i) {
            fill(i - start, 1, &v);
            wave->DataWrite(i, ch, v);
            if (i == end) break;
        }
    }
    ReportFrames(start, end);
}

bool DocumentPair::Delete() {
    std::uint32_t lo, hi;
    return CommonRange(RangeKind::Edit, lo, hi) && DeleteFromBoth(lo, hi);
}

bool DocumentPair::DeleteFromBoth(std::uint32_t lo, std::uint32_t hi) {
    Document& active = Active();
    Document& other = Other();
    if (!active.wave || !other.wave) return false;
    const Step step(*this);
    std::uint32_t s1 = lo, e1 = hi, s2 = lo, e2 = hi;
    const bool del1 = DeletionBounds(*active.wave, s1, e1);
    const bool del2 = DeletionBounds(*other.wave, s2, e2);
    if (!del1 && !del2) return false;
    // Both buffers first: the views must not end up with different lengths.
    std::unique_ptr<WaveData> fresh1, fresh2;
    if (del1 && !(fresh1 = BuildDeleted(active, s1, e1))) return false;
    if (del2 && !(fresh2 = BuildDeleted(other, s2, e2))) {
        // The first view keeps its buffer; its undo block went into fresh1.
        if (!active.waveUndo->data) active.DiscardUndo();
        return false;
    }
    if (fresh1) AfterDelete(active, std::move(fresh1));
    if (fresh2) AfterDelete(other, std::move(fresh2));
    return true;
}

bool DocumentPair::Cut(const std::function<bool(Document&, std::uint32_t, std::uint32_t)>& copy) {
    std::uint32_t lo, hi;
    if (!CommonRange(RangeKind::Edit, lo, hi)) return false;
    // Nothing is deleted unless the frames are safely on the clipboard.
    if (!copy(Active(), lo, hi)) return false;
    return DeleteFromBoth(lo, hi);
}

void DocumentPair::ChangeLength(std::uint32_t n) {
    const Step step(*this);
    for (Document* d : {&w1_, &w2_})
        if (d->wave) d->ChangeLength(n, d->wave->length);
}

void DocumentPair::ConvertFormat(std::uint16_t bits, std::uint16_t channels, std::uint32_t rate,
                                 const std::function<void()>& between) {
    const Step step(*this);
    w1_.ConvertFormat(bits, channels, rate);
    if (between) between();
    w2_.ConvertFormat(bits, 1, rate);
}

}  // namespace sl
