#include "view/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "core/ChannelRun.h"
#include "core/Parallel.h"
#include "core/SampleFormat.h"
#include "core/Signal.h"
#include "core/Simd.h"
#include "core/WaveData.h"
#include "import/SoundImport.h"
#include "platform/Beep.h"
#include "platform/Memory.h"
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
    QByteArray old;
    old.swap(block);
    if (src.length == 0 || channel >= src.channels || (src.bits != 8 && src.bits != 16)) return false;
    if (start > end) std::swap(start, end);
    start = std::min(start, src.length - 1);
    end = std::min(end, src.length - 1);
    const std::uint32_t bps = src.bits / 8;
    const std::uint64_t n = std::uint64_t(end) - start + 1;
    const std::uint64_t total = n * bps + kClipHeaderSize;
    if (total > std::numeric_limits<std::uint32_t>::max()) return false;
    // Every byte is written below.
    if (old.isDetached() && std::uint64_t(old.capacity()) >= total && std::uint64_t(old.capacity()) / 2 <= total) {
        old.resize(qsizetype(total));
        block.swap(old);
    } else {
        old = QByteArray();  // freed before the new one is made
        try {
            block = QByteArray(qsizetype(total), Qt::Uninitialized);
        } catch (const std::bad_alloc&) {
            block.clear();
            return false;
        }
    }
    char* out = block.data();
    out[0] = char(src.bits);
    PutLE32(out + 1, std::uint32_t(total));
    PutLE32(out + 5, src.rate);
    char* dst = out + kClipHeaderSize;
    if (!src.data) {
        // A buffer without a block reads as value 0 everywhere.
        std::uint8_t zero[2] = {};
        sample::Encode(zero, src.bits, 0);
        sl::ParallelFill(dst, zero[0], std::size_t(n) * bps);  // both bytes alike in either width
        return true;
    }
    // The stored forms of buffer and block are the same: copy the bytes of
    // one channel, over the threads (the block's pages are new: their first
    // touch is shared out too).
    const std::size_t stride = std::size_t(src.channels) * bps;
    const std::uint8_t* from = src.data + std::size_t(start) * stride + std::size_t(channel) * bps;
    if (src.channels == 1) {
        sl::ParallelCopy(dst, from, std::size_t(n) * bps);
        return true;
    }
    // Two channels: the samples of 8 / bps frames (two words) make one word.
    auto pass = [&](auto width) {
        constexpr std::size_t B = decltype(width)::value, K = 8 / B, Half = K / 2;
        constexpr std::uint64_t mask = B == 1 ? 0xFF : 0xFFFF;
        const unsigned shift = unsigned(8 * B * channel);
        const std::uint8_t* const frames = src.data + std::size_t(start) * 2 * B;  // whole frames
        sl::ParallelFor(n, sl::kParallelGrain, [&](std::uint64_t b, std::uint64_t e) {
            std::uint64_t i = sl::simd::ExtractChannel<B>(frames, reinterpret_cast<std::uint8_t*>(dst), b, e, channel);
            const std::uint8_t* f = frames + i * 2 * B;
            for (; i + K <= e; i += K, f += 2 * 8) {
                std::uint64_t in[2], out = 0;
                std::memcpy(in, f, sizeof in);
                for (std::size_t j = 0; j < K; ++j)
                    out |= ((in[j / Half] >> (16 * B * (j % Half) + shift)) & mask) << (8 * B * j);
                std::memcpy(dst + i * B, &out, sizeof out);
            }
            for (; i < e; ++i, f += 2 * B) std::memcpy(dst + i * B, f + B * channel, B);
        });
    };
    if (bps == 1)
        pass(std::integral_constant<std::size_t, 1>{});
    else
        pass(std::integral_constant<std::size_t, 2>{});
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
    if (!mime) return false;
    if (mime->hasFormat(QString::fromLatin1(kClipFormat))) return true;
    for (const char* type : kWavMimeTypes)
        if (mime->hasFormat(QString::fromLatin1(type))) return true;
    return false;
}

namespace {

// The block under the private format, and the same samples as WAV data for
// other programs, made when one first asks for them: a copy of the whole
// buffer would otherwise write every sample twice.
class ClipMimeData : public QMimeData {
public:
    explicit ClipMimeData(const QByteArray& block) { setData(QString::fromLatin1(kClipFormat), block); }

    QStringList formats() const override {
        QStringList list = QMimeData::formats();
        const QByteArray block = Block();
        BlockHeader h;
        if (ParseHeader(block.constData(), std::size_t(block.size()), h))
            for (const char* type : kWavMimeTypes) list.append(QString::fromLatin1(type));
        return list;
    }

protected:
    QVariant retrieveData(const QString& type, QMetaType meta) const override {
        for (const char* wavType : kWavMimeTypes)
            if (type == QLatin1String(wavType)) {
                if (wav_.isEmpty()) wav_ = ClipBlockToWav(Block());
                return wav_.isEmpty() ? QVariant() : QVariant(wav_);
            }
        return QMimeData::retrieveData(type, meta);
    }

public:
    QByteArray Block() const { return QMimeData::data(QString::fromLatin1(kClipFormat)); }

private:
    mutable QByteArray wav_;
};

}  // namespace

QMimeData* PutClipBlock(const QByteArray& block) {
    if (block.isEmpty()) return nullptr;
    auto* mime = new ClipMimeData(block);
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
    // The block our last copy left on the clipboard, once the clipboard has
    // let go of it: its memory takes the new block (a fresh block of hundreds
    // of MB costs more in page faults than the copy itself).
    QByteArray block;
    QClipboard* cb = QGuiApplication::clipboard();
    if (const auto* ours = dynamic_cast<const sl::ClipMimeData*>(cb->mimeData())) {
        block = ours->Block();
        cb->clear();
    }
    v.RealizeSilence();  // the block's bytes are read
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

// One channel of another program's WAV file as a buffer of its own. A file
// whose clip would not fit the memory there is, or with more frames than
// 32-bit frame numbers hold, is refused from its header alone.
bool ClipFromWav(const QByteArray& wav, std::uint16_t channel, WaveData& clip) {
    const std::uint64_t memory = sl::AvailableMemory();
    const auto fits = [memory](const sl::ClipShape& shape) {
        return memory == 0 || std::uint64_t(shape.frames) * (shape.bits / 8) <= memory;
    };
    return sl::Loaded(sl::ImportClip(wav.constData(), std::size_t(wav.size()), channel, fits, clip));
}

// The clipboard's clip for `target`: the private block with a temporary
// buffer laid over its samples (the buffer never frees the clipboard's
// memory), or else another program's WAV converted into a buffer of its own.
struct ClipboardClip {
    QByteArray block;
    WaveData clip;
    bool borrowed = false;
    bool Load(const sl::Document& target) {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (!mime) return false;
        if (mime->hasFormat(QString::fromLatin1(sl::kClipFormat))) {
            block = mime->data(QString::fromLatin1(sl::kClipFormat));
            borrowed = !block.isEmpty() && sl::DecodeClipBlock(block.constData(), std::size_t(block.size()), clip);
            return borrowed;
        }
        for (const char* type : sl::kWavMimeTypes) {
            if (!mime->hasFormat(QString::fromLatin1(type))) continue;
            if (ClipFromWav(mime->data(QString::fromLatin1(type)), std::uint16_t(target.channel), clip)) return true;
            sl::Beep();
            return false;
        }
        return false;
    }
    ~ClipboardClip() {
        if (borrowed) clip.data = nullptr;
    }
};

}  // namespace

void TWnd1::CopyToClipboard() {
    if (!wave || wave->length == 0) return;
    std::uint32_t start, end;
    GetRange(start, end);
    CopyRange(*this, start, end);
}

std::uint32_t TWnd1::PasteFromClipboard(int mode) {
    if (!wave || wave->length == 0) return 0;
    ClipboardClip clipboard;
    if (!clipboard.Load(*this)) return 0;
    return PasteClip(clipboard.clip, mode);
}

namespace sl {

bool CutToClipboard(DocumentPair& pair, TWnd1& active) {
    if (&pair.Active() != &active) return false;
    return pair.Cut([&active](Document&, std::uint32_t lo, std::uint32_t hi) { return CopyRange(active, lo, hi); });
}

bool InsertFromClipboard(DocumentPair& pair, std::uint64_t memory, InsertRefusal* why) {
    if (why) *why = InsertRefusal::None;
    ClipboardClip clipboard;
    if (!clipboard.Load(pair.Active())) return false;
    return pair.InsertClip(clipboard.clip, memory, why);
}

}  // namespace sl
