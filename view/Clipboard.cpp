#include "view/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/Signal.h"
#include "core/WaveData.h"
#include "platform/Beep.h"
#include "view/Wnd1.h"

namespace sl {
namespace {

void PutLE32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}
void PutLE16(char* p, std::uint16_t v) {
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}
std::uint32_t GetLE32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(p[i]);
    return v;
}

// Header fields of a block that passed the checks.
struct BlockHeader {
    std::uint16_t bits;
    std::uint32_t rate;
    std::uint32_t frames;
};

bool ParseHeader(const char* data, std::size_t size, BlockHeader& h) {
    if (!data || size < kClipHeaderSize) return false;
    const std::uint8_t bits = std::uint8_t(data[0]);
    const std::uint32_t total = GetLE32(data + 1);
    const std::uint32_t rate = GetLE32(data + 5);
    if (bits != 8 && bits != 16) return false;
    if (total < kClipHeaderSize || total > size) return false;
    // A rate of 0 would make every rate conversion divide by zero.
    if (rate == 0) return false;
    h.bits = bits;
    h.rate = rate;
    h.frames = (total - kClipHeaderSize) / (bits / 8);
    return true;
}

}  // namespace

bool EncodeClipBlock(const WaveData& src, std::uint32_t start, std::uint32_t end, std::uint16_t channel,
                     QByteArray& block) {
    block.clear();
    if (src.length == 0 || channel >= src.channels || (src.bits != 8 && src.bits != 16)) return false;
    if (start > end) std::swap(start, end);
    start = std::min(start, src.length - 1);
    end = std::min(end, src.length - 1);
    const std::uint32_t bps = src.bits / 8;
    const std::uint64_t n = std::uint64_t(end) - start + 1;
    const std::uint64_t total = n * bps + kClipHeaderSize;
    if (total > std::numeric_limits<std::uint32_t>::max()) return false;
    try {
        block = QByteArray(qsizetype(total), '\0');
    } catch (const std::bad_alloc&) {
        block.clear();
        return false;
    }
    char* out = block.data();
    out[0] = char(src.bits);
    PutLE32(out + 1, std::uint32_t(total));
    PutLE32(out + 5, src.rate);
    char* dst = out + kClipHeaderSize;
    if (!src.data) {
        // A buffer without a block reads as value 0 everywhere.
        if (bps == 2)
            for (std::uint64_t i = 0; i < n; ++i) PutLE16(dst + 2 * i, 0x8000);
        return true;
    }
    // The stored forms of buffer and block are the same: copy the bytes of one channel.
    const std::size_t stride = std::size_t(src.channels) * bps;
    const std::uint8_t* from = src.data + std::size_t(start) * stride + std::size_t(channel) * bps;
    if (src.channels == 1) {
        std::memcpy(dst, from, std::size_t(n) * bps);
    } else if (bps == 1) {
        for (std::uint64_t i = 0; i < n; ++i, from += stride) dst[i] = char(*from);
    } else {
        for (std::uint64_t i = 0; i < n; ++i, from += stride) std::memcpy(dst + 2 * i, from, 2);
    }
    return true;
}

bool DecodeClipBlock(const char* data, std::size_t size, WaveData& clip) {
    BlockHeader h;
    if (!ParseHeader(data, size, h) || h.frames == 0) return false;
    clip.data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data + kClipHeaderSize));
    clip.length = h.frames;
    clip.rate = h.rate;
    clip.channels = 1;
    clip.bits = h.bits;
    return true;
}

QByteArray ClipBlockToWav(const QByteArray& block) {
    BlockHeader h;
    if (!ParseHeader(block.constData(), std::size_t(block.size()), h)) return {};
    const std::uint32_t bps = h.bits / 8;
    const std::uint32_t dataBytes = h.frames * bps;
    QByteArray wav;
    try {
        wav = QByteArray(qsizetype(44) + dataBytes + (dataBytes & 1), '\0');
    } catch (const std::bad_alloc&) {
        return {};
    }
    char* p = wav.data();
    std::memcpy(p, "RIFF", 4);
    PutLE32(p + 4, std::uint32_t(wav.size() - 8));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    PutLE32(p + 16, 16);
    PutLE16(p + 20, 1);  // PCM
    PutLE16(p + 22, 1);  // one channel
    PutLE32(p + 24, h.rate);
    PutLE32(p + 28, h.rate * bps);
    PutLE16(p + 32, std::uint16_t(bps));
    PutLE16(p + 34, h.bits);
    std::memcpy(p + 36, "data", 4);
    PutLE32(p + 40, dataBytes);
    std::memcpy(p + 44, block.constData() + kClipHeaderSize, dataBytes);
    return wav;
}

bool ClipboardHasData() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasFormat(QString::fromLatin1(kClipFormat));
}

QMimeData* PutClipBlock(const QByteArray& block) {
    if (block.isEmpty()) return nullptr;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kClipFormat), block);
    const QByteArray wav = ClipBlockToWav(block);
    if (!wav.isEmpty())
        for (const char* type : kWavMimeTypes) mime->setData(QString::fromLatin1(type), wav);
    QGuiApplication::clipboard()->setMimeData(mime);  // the clipboard owns it now
    return mime;
}

QByteArray GetClipBlock() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) return {};
    return mime->data(QString::fromLatin1(kClipFormat));
}

}  // namespace sl

// ---- View operations and the commands over both views ----------------------

namespace {

// The view forgets its block once another owner (or another copy) replaces
// it; the block itself belongs to the clipboard and is never freed here.
void WatchClipboard(TWnd1& v) {
    QClipboard* cb = QGuiApplication::clipboard();
    QObject::connect(
        cb, &QClipboard::dataChanged, &v,
        [&v, cb] {
            if (cb->mimeData() != v.hClipData) v.hClipData = nullptr;
        },
        Qt::SingleShotConnection);
}

// Copies start..end of the shown channel. On failure the clipboard is left
// empty and the user hears a beep.
bool CopyRange(TWnd1& v, std::uint32_t start, std::uint32_t end) {
    QByteArray block;
    if (!v.wave || !sl::EncodeClipBlock(*v.wave, start, end, std::uint16_t(v.channel), block)) {
        QGuiApplication::clipboard()->clear();
        v.hClipData = nullptr;
        sl::Beep();
        return false;
    }
    v.hClipData = sl::PutClipBlock(block);
    WatchClipboard(v);
    return true;
}

// The clipboard's block with a temporary buffer laid over its samples; the
// buffer never frees the clipboard's memory.
struct BorrowedClip {
    QByteArray block;
    WaveData clip;
    bool Load() {
        block = sl::GetClipBlock();
        return !block.isEmpty() && sl::DecodeClipBlock(block.constData(), std::size_t(block.size()), clip);
    }
    ~BorrowedClip() { clip.data = nullptr; }
};

// Writes the one-channel buffer `src` (same width) into channel ch of `dst`
// from frame pos on.
void WriteChannel(WaveData& dst, std::uint32_t pos, std::uint16_t ch, const WaveData& src) {
    if (!dst.data || !src.data || src.bits != dst.bits || ch >= dst.channels) return;
    const std::size_t bps = dst.bits / 8;
    const std::size_t stride = std::size_t(dst.channels) * bps;
    const std::uint32_t n = std::min<std::uint64_t>(src.length, std::uint64_t(dst.length) - std::min(pos, dst.length));
    std::uint8_t* to = dst.data + std::size_t(pos) * stride + ch * bps;
    const std::uint8_t* from = src.data;
    for (std::uint32_t i = 0; i < n; ++i, to += stride, from += bps) std::memcpy(to, from, bps);
}

}  // namespace

void TWnd1::CopyToClipboard() {
    if (!wave || wave->length == 0) return;
    std::uint32_t start, end;
    GetRange(start, end);
    CopyRange(*this, start, end);
}

std::uint32_t TWnd1::PasteFromClipboard(int mode) {
    if (!wave || wave->length == 0) return 0;
    BorrowedClip borrowed;
    if (!borrowed.Load()) return 0;
    const WaveData& clip = borrowed.clip;

    std::uint32_t start, end;
    GetRange(start, end);
    start = std::min(start, wave->length - 1);
    end = std::min(end, wave->length - 1);
    sl::SortPair(start, end);
    const bool sel = start != end;
    // The clip's length at the view's rate.
    const std::uint64_t x = std::uint64_t(clip.length) * wave->rate / clip.rate;
    const auto ch = std::uint16_t(channel);

    switch (mode) {
    case sl::PASTE_OVERWRITE: {
        fEditChange = true;
        fUndoSwap = false;
        std::uint64_t undoEndAt = std::uint64_t(start) + x;
        if (sel) undoEndAt = std::min<std::uint64_t>(undoEndAt, end);
        SaveUndoRange(start, std::uint32_t(std::min<std::uint64_t>(undoEndAt, wave->length - 1)), 1);
        sl::ConvertCopy(wave, &clip, start, start, sel ? end : start, ch, 0);
        break;
    }
    case sl::PASTE_REPEAT: {
        fEditChange = true;
        fUndoSwap = false;
        SaveUndoRange(start, end, 1);
        const std::uint64_t limit = sel ? end : wave->length - 1;
        const std::uint64_t step = std::max<std::uint64_t>(x, 1);
        for (std::uint64_t pos = start; pos <= limit; pos += step)
            sl::ConvertCopy(wave, &clip, std::uint32_t(pos), start, sel ? end : start, ch, 0);
        break;
    }
    case sl::PASTE_INSERT: {
        if (x == 0) return 0;
        if (std::uint64_t(wave->length) + x > std::numeric_limits<std::uint32_t>::max()) {
            sl::Beep();
            return 0;
        }
        // A clip of another format is converted first, so that it fills
        // exactly the gap; a failed allocation leaves the view untouched.
        WaveData converted;
        const bool same = clip.rate == wave->rate && clip.bits == wave->bits;
        if (!same) {
            if (!converted.Make(std::uint32_t(x), wave->bits, 1, wave->rate) || !converted.data) return 0;
            sl::ConvertCopy(&converted, &clip, 0, 0, 0, 0, 0);
        }
        const std::uint32_t at = start;
        if (!ChangeLength(wave->length + std::uint32_t(x), at)) return 0;
        WriteChannel(*wave, at, ch, same ? clip : converted);
        DataChanged(at, std::uint32_t(at + x - 1));
        selStart = selEnd = at;
        Redraw();
        break;
    }
    default:
        return 0;
    }
    if (mode != sl::PASTE_INSERT) {
        DataChanged(start, sel ? end : wave->length - 1);
        Redraw();
    }
    return wave->length;
}

namespace sl {

bool CutToClipboard(TWnd1& active, TWnd1& other) {
    std::uint32_t lo, hi;
    if (!TWnd1::CommonEditRange(active, other, lo, hi)) return false;
    // Nothing is deleted unless the frames are safely on the clipboard.
    if (!CopyRange(active, lo, hi)) return false;
    return TWnd1::DeleteFromBoth(active, other, lo, hi);
}

bool InsertFromClipboard(TWnd1& active, TWnd1& other) {
    if (!active.wave) return false;
    const std::uint32_t before = active.wave->length;
    if (active.PasteFromClipboard(PASTE_INSERT) == 0 || active.wave->length == before) return false;
    if (!other.ChangeLength(active.wave->length, active.selStart)) {
        // The views must keep one length: take the insert back.
        active.SwapBuffers();
        active.fUndo = active.fUndoSwap = false;
        active.selStart = active.selEnd = std::min(active.selStart, active.wave->length - 1);
        active.RefreshAfterResize();
        return false;
    }
    return true;
}

}  // namespace sl
