// A tiny plug-in for the host tests. What it does is chosen by the factor of
// Window1 (the calculation bar's first box):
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
// Built with or without its two exports (TEST_NO_INFO, TEST_NO_EXECUTE,
// TEST_NULL_INFO) to stand for broken libraries.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TestPluginSeen.h"
#include "plugin/PluginApi.h"
#include "slfunc/slfunc.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
TestPluginSeen seen;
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
}  // namespace
#endif

TEST_EXPORT const void* TestLastRun() { return &seen; }

#ifndef TEST_NO_INFO
TEST_EXPORT const char* SLInfo() {
#ifdef TEST_NULL_INFO
    return nullptr;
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
        return b.active;
    }
    if (mode == 2) {
        PluginParamBlock fresh = b;
        fresh.window1 = Silent(b.window1.length * 2, b.window1.bits, b.window1.channels, b.window1.rate);
        fresh.window1.selStart = 1;
        fresh.window1.selEnd = 4;
        fresh.window2 = Silent(3, 16, 2, 22050);
        fresh.window2.channel = 2;
        fresh.window2.selEnd = 9;   // beyond the new buffer
        std::free(b.window1.data);  // the host does not free what it held
        std::free(b.window2.data);
        seen.answers[0] = SendBlock(b, PluginSetBuffers, &fresh);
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
    return 0;
}
#endif
