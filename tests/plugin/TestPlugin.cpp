// A tiny plug-in for the host tests, built from the installed SDK alone. What
// it does is chosen by the factor of Window1 (the calculation bar's first box):
//   1  adds 1 to every frame of the active window's selection on its edited
//      channel, after asking for an undo of that range; result: the window
//   2  hands the host new buffers (Window1 twice as long, Window2 of 3
//      frames, stereo 16 bits); result 3
//   3  asks for a whole-buffer undo of both windows and silences Window1;
//      result 3
//   4  changes nothing and answers 77 (no valid result code)
//   5  hands an unusable Window1 record (16 bits claimed, 12 bits given) and
//      Window2's own buffer back; result 3
//   6  hands Window1's block for both windows; result 3
//   7  exchanges the two windows' blocks; result 3
//   8  as 1, without asking for an undo first
//   9  hands the host two records of the kinds Window2's factor names
//      (16 * kind of Window1's + kind of Window2's, see Kind), then frees
//      what the answer leaves it; result 3
// Built with or without its exports and its version, and with faults
// (TEST_NO_INFO, TEST_NO_EXECUTE, TEST_NULL_INFO, TEST_NO_VERSION,
// TEST_VERSION=n, TEST_CRASH_INFO, TEST_HANG_INFO, TEST_CRASH_LOAD) to stand
// for broken libraries; TEST_CRASH_RUN and TEST_HANG_RUN fault or hang in
// mode 1 and 8 after the samples are written, once a file named by
// TEST_PLUGIN_MARK is made.
#include <PluginApi.h>
#include <fcntl.h>
#include <slfunc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TestPluginSeen.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(TEST_VERSION)
extern "C" const std::uint32_t SLApiVersion = TEST_VERSION;  // as a later SDK would write it
#elif !defined(TEST_NO_VERSION)
SONOLITH_PLUGIN_DEFINE_VERSION;
#endif

namespace {
TestPluginSeen seen;

#ifdef TEST_CRASH_LOAD
__attribute__((constructor)) void CrashWhenLoaded() { *static_cast<volatile int*>(nullptr) = 1; }
#endif
}  // namespace

#ifndef TEST_NO_EXECUTE
namespace {

std::intptr_t SendBlock(const PluginParamBlock& b, std::uint32_t message, const void* what) {
    return SendHostMessage(b.mainWindow, message, 0, reinterpret_cast<std::intptr_t>(what));
}

PluginWaveInfo Silent(std::uint32_t length, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate) {
    WaveData w;
    w.Make(length, bits, channels, rate);
    PluginWaveInfo info{};
    info.data = w.data;
    w.data = nullptr;  // the host takes the block over
    info.length = length;
    info.rate = rate;
    info.channels = channels;
    info.bits = bits;
    info.channel = 1;
    return info;
}

// The records of mode 9.
enum Kind {
    Keep,        // the record as received
    Fresh,       // a new block: 24 frames, 16 bits, stereo, 8000 Hz, bytes 7 * i + window
    Other,       // the other window's record as received
    Same,        // the other record of this hand-over (Window2 only)
    Null,        // no block
    Bits12,      // a new block, 12 bits claimed
    Channels3,   // a new block, 3 channels claimed
    Rate0,       // a new block, rate 0
    Length0,     // a new block, no frames
    TooLong,     // a new block of 100 bytes claimed as 1000 frames
    UndoCopy,    // the window's undo block
    InsideHost,  // 32 bytes into the window's block
    Misaligned,  // 8 bytes into a new block
    Static,      // the plug-in's static data
    Stack,       // the plug-in's stack
};

alignas(16) std::uint8_t staticBlock[256];

std::int32_t HandOver(const PluginParamBlock& b, int pair) {
    alignas(16) std::uint8_t stackBlock[256] = {};
    const PluginWaveInfo received[2] = {b.window1, b.window2};
    PluginWaveInfo records[2];
    void* mine[2] = {};  // blocks allocated here
    for (int i = 0; i < 2; ++i) {
        const int kind = i == 0 ? pair / 16 : pair % 16;
        PluginWaveInfo& r = records[i];
        r = received[i];
        if (kind == Other) r = received[1 - i];
        if (kind == Same) r = records[0];
        if (kind == Fresh || (kind >= Bits12 && kind <= TooLong) || kind == Misaligned) {
            r = Silent(24, 16, 2, 8000);
            mine[i] = r.data;
            for (std::uint32_t k = 0; k < 24 * 4; ++k) r.data[k] = std::uint8_t(7 * k + i + 1);
            r.channel = 2;
            r.selStart = 3;
            r.selEnd = 5;
        }
        if (kind == Bits12) r.bits = 12;
        if (kind == Channels3) r.channels = 3;
        if (kind == Rate0) r.rate = 0;
        if (kind == Length0) r.length = 0;
        if (kind == TooLong) {
            std::free(r.data);
            r.data = static_cast<std::uint8_t*>(std::malloc(100));
            mine[i] = r.data;
            r.length = 1000;
        }
        if (kind == Null) r.data = nullptr;
        if (kind == UndoCopy) r.data = static_cast<std::uint8_t*>(seen.undo[i]);
        if (kind == InsideHost) r.data = received[i].data + 32, r.length = 2, r.channels = 1, r.bits = 8;
        if (kind == Misaligned) r.data += 8, r.length = 2;
        if (kind == Static) r.data = staticBlock, r.length = 2;
        if (kind == Stack) r.data = stackBlock, r.length = 2;
        seen.sent[i] = r.data;
    }
    PluginParamBlock fresh = b;
    fresh.window1 = records[0];
    fresh.window2 = records[1];
    seen.answers[0] = SendBlock(b, PluginSetBuffers, &fresh);
    // What the answer leaves the plug-in: after 1 the windows' old blocks
    // that neither record names again, after 0 every block made here.
    seen.kept = 0;
    if (seen.answers[0] == 1) {
        for (const PluginWaveInfo& old : received)
            if (old.data != records[0].data && old.data != records[1].data) {
                std::free(old.data);
                ++seen.kept;
            }
    } else {
        for (void* block : mine) {
            if (block) ++seen.kept;
            std::free(block);
        }
    }
    return 3;
}

}  // namespace
#endif

TEST_EXPORT void* TestLastRun() { return &seen; }

#ifndef TEST_NO_INFO
TEST_EXPORT const char* SLInfo() {
#if defined(TEST_NULL_INFO)
    return nullptr;
#elif defined(TEST_CRASH_INFO)
    *static_cast<volatile int*>(nullptr) = 1;
    return "crash";
#elif defined(TEST_HANG_INFO)
    for (;;) pause();
#else
    return "ﾃｽﾄ";
#endif
}
#endif

#ifndef TEST_NO_EXECUTE
TEST_EXPORT std::int32_t ExecuteFunc(PluginParamBlock* block) {
    std::memcpy(seen.block, block, sizeof seen.block);
    ++seen.runs;
    seen.widget = block->mainWindow ? static_cast<PluginHostWindow*>(block->mainWindow)->widget : nullptr;
    const PluginParamBlock b = *block;
    const int mode = int(b.window1.factor);
    const PluginWaveInfo& a = b.active == 2 ? b.window2 : b.window1;
    if (mode == 1 || mode == 8) {
        PluginUndoRequest request{};
        request.window = std::int16_t(b.active);
        request.allChannels = 0;
        request.first = a.selStart;
        request.last = a.selEnd;
        seen.answers[0] = mode == 1 ? SendBlock(b, PluginSaveUndo, &request) : 0;
        WaveData w;  // laid over the host's memory
        w.data = a.data;
        w.length = a.length;
        w.rate = a.rate;
        w.channels = a.channels;
        w.bits = a.bits;
        for (std::uint32_t i = a.selStart; i <= a.selEnd; ++i)
            w.DataWrite(i, std::uint16_t(a.channel - 1),
                        CheckNumber(std::int32_t(w.DataRead(i, std::uint16_t(a.channel - 1))) + 1, w.bits));
        w.data = nullptr;
#if defined(TEST_CRASH_RUN) || defined(TEST_HANG_RUN)
        // Gone wrong halfway through: the host's buffer is written, the marker
        // tells the test so, and the run never returns.
        if (const char* mark = std::getenv("TEST_PLUGIN_MARK")) ::close(::open(mark, O_WRONLY | O_CREAT, 0600));
#ifdef TEST_CRASH_RUN
        *static_cast<volatile int*>(nullptr) = 1;
#endif
        for (;;) pause();
#endif
        return b.active;
    }
    if (mode == 2) {
        PluginParamBlock fresh = b;
        fresh.window1 = Silent(b.window1.length * 2, b.window1.bits, b.window1.channels, b.window1.rate);
        fresh.window1.selStart = 1;
        fresh.window1.selEnd = 4;
        fresh.window2 = Silent(3, 16, 2, 22050);
        fresh.window2.channel = 2;
        fresh.window2.selEnd = 9;  // beyond the new buffer
        seen.answers[0] = SendBlock(b, PluginSetBuffers, &fresh);
        if (seen.answers[0] == 1) {  // the host does not free what it held
            std::free(b.window1.data);
            std::free(b.window2.data);
        } else {
            std::free(fresh.window1.data);
            std::free(fresh.window2.data);
        }
        return 3;
    }
    if (mode == 3) {
        PluginUndoRequest request{};
        request.window = 3;
        seen.answers[0] = SendBlock(b, PluginSaveUndo, &request);
        std::memset(b.window1.data, 0x80, std::size_t(b.window1.length) * b.window1.channels * (b.window1.bits / 8));
        return 3;
    }
    if (mode == 4) return 77;
    if (mode == 5) {
        PluginParamBlock fresh = b;
        fresh.window1.bits = 12;
        seen.answers[0] = SendBlock(b, PluginSetBuffers, &fresh);
        return 3;
    }
    if (mode == 6 || mode == 7) {
        PluginParamBlock fresh = b;
        fresh.window2 = b.window1;
        if (mode == 7) fresh.window1 = b.window2;
        seen.answers[0] = SendBlock(b, PluginSetBuffers, &fresh);
        return 3;
    }
    if (mode == 9) return HandOver(b, int(b.window2.factor));
    return 0;
}
#endif
