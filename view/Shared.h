#pragma once
// Process-wide state that several windows read (single UI thread, no locks).
#include <cstdint>

#include "platform/Colours.h"

namespace sl {

// Display settings, read from the settings file at start and written at close.
struct DisplaySettings {
    // c1 data, c2 scale, c3 background, c4 grid (frame), c5 selection.
    ColourValue colour[5] = {SysColourRef(SYS_WINDOWTEXT), SysColourRef(SYS_WINDOWTEXT), SysColourRef(SYS_WINDOW),
                             SysColourRef(SYS_GRAYTEXT), SysColourRef(SYS_ACTIVECAPTION)};
    int precision = 50;     // 1..99: drawing step of the waveform bars
    bool timeInMs = true;   // "gr": time scale in milliseconds, else sample frames
    bool envelope = false;  // "env": columns of several frames show their lowest to highest sample
};
extern DisplaySettings g_display;

// Wave device numbers, section "Device" of the settings file. 0xFFFFFFFF (-1)
// is the system's default device, else the index from 0 among the devices of
// that direction (audio/LowWave.h).
struct DeviceNumbers {
    std::uint32_t out = 0xFFFFFFFFu;
    std::uint32_t in = 0xFFFFFFFFu;
};
extern DeviceNumbers g_devices;

// The undo, section "Undo" of the settings file: "levels", the steps the
// undo command can take back (1: the one toggling undo; at most kMaxLevels),
// and "mb", the most MiB the copies of a history of several levels may hold
// (0 or absent: a quarter of the physical memory). Read at start; the
// settings dialog's data page changes the levels, written at close.
struct UndoSettings {
    static constexpr int kMaxLevels = 999;
    int levels = 1;
    std::uint64_t mebibytes = 0;
    // The cap in bytes that `mebibytes` stands for.
    std::uint64_t CapBytes() const;
};
extern UndoSettings g_undo;

// Window1's format and the active view's selection, refreshed by the main window.
struct DataInfo {
    std::uint32_t length = 0;  // Window1
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::uint16_t channels = 0;
    std::uint32_t selStart = 0;  // active view
    std::uint32_t selEnd = 0;
    std::uint32_t firstVisible = 0;
    std::uint16_t channel = 0;
    std::uint32_t activeLength = 0;
    std::uint32_t activeRate = 0;
    std::uint16_t activeBits = 0;
    std::uint16_t activeChannels = 0;
};
extern DataInfo CurrentDataInfo;

// Sampling rate in Hz that the waveform generator and panel use to turn
// milliseconds, Hz and notes into samples. 8000 at start; a view sets it to
// its buffer's rate whenever it gets fresh data.
extern std::uint32_t generatorRate;

// The change dialog's amplitude page: the factor (any real number; 0 silences)
// and whether every channel is scaled or only the edited one. Applied to the
// active view by the main window's 32697 code 2.
extern double amplitudeFactor;
extern bool amplitudeAllChannels;

}  // namespace sl
