// Invert: an example Sonolith plug-in. It mirrors the samples of the active
// window's selection around the centre line, on the channel the window edits,
// after asking the host to save that range for undo.
//
// Build it with the Makefile beside this file (pkg-config finds the SDK), then
// register Invert.so in Sonolith's external-program dialog (Ctrl+P, 登録).
#include <PluginApi.h>  // SLInfo, ExecuteFunc, the parameter block, the messages
#include <slfunc.h>     // WaveData, CheckNumber, SendHostMessage

#include <cstdint>

// The interface version this plug-in was built for, once per plug-in.
SONOLITH_PLUGIN_DEFINE_VERSION;

extern "C" {

const char* SLInfo(void) { return "反転 (例)"; }

int32_t ExecuteFunc(PluginParamBlock* block) {
    if (!block) return PluginNothingChanged;
    const int active = block->active == 1 ? 1 : 2;
    const PluginWaveInfo& info = active == 1 ? block->window1 : block->window2;
    if (!info.data || info.length == 0) return PluginNothingChanged;

    // The range of a command: the selection, or from the cursor to the end.
    std::uint32_t first = info.selStart, last = info.selEnd;
    SortNumber(&first, &last);
    if (first == last) last = info.length - 1;
    if (first >= info.length) return PluginNothingChanged;
    if (last >= info.length) last = info.length - 1;

    // One undo step for the edited channel (all channels: allChannels = 1).
    PluginUndoRequest undo{};
    undo.window = static_cast<int16_t>(active);
    undo.allChannels = 0;
    undo.first = first;
    undo.last = last;
    SendHostMessage(block->mainWindow, PluginSaveUndo, 0, reinterpret_cast<std::intptr_t>(&undo));

    // A WaveData laid over the host's memory: the block stays the host's, so
    // it is taken out again before the object goes (its destructor frees).
    WaveData w;
    w.data = info.data;
    w.length = info.length;
    w.rate = info.rate;
    w.channels = info.channels;
    w.bits = info.bits;
    const std::uint16_t channel = static_cast<std::uint16_t>(info.channel == 2 && w.channels == 2 ? 1 : 0);
    const std::int32_t twice = 2 * static_cast<std::int32_t>(w.Centre());
    for (std::uint32_t i = first; i <= last; ++i) {
        const std::int32_t v = static_cast<std::int32_t>(w.DataRead(i, channel));
        w.DataWrite(i, channel, CheckNumber(twice - v, w.bits));
    }
    w.data = nullptr;
    return active == 1 ? PluginWindow1Changed : PluginWindow2Changed;
}

}  // extern "C"
