#pragma once
// The settings the shell reads and writes, over the settings file (IniFile:
// a fresh one for each step, no cache). The key table and the rules for absent
// and out-of-range values are here, in one place.
#include <QRect>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "view/Shared.h"

namespace sl {

// g_devices (the wave device numbers) lives in view/Shared.h.

// Thin access to the settings file.
int ReadSettingInt(const char* section, const char* key, int def);
void WriteSetting(const char* section, const char* key, const QString& value);

// What the frame's constructor reads from section "Window", "Color",
// "Device" and "Undo" (display settings go to g_display, devices to
// g_devices, the undo's to g_undo: "levels" 1..999, else 1; "mb" a positive
// number, else the default; "cur" becomes the current directory when not
// empty). Paths ("cur", the recent
// files) are bytes, stored as platform/SettingPath.h says.
struct FramePlacement {
    bool hasRect = false;                     // "x", "y", "w", "h" all present
    std::int32_t x = 0, y = 0, w = 0, h = 0;  // as read, unchecked
    int state = 0;                            // "f": 0 normal, 1 maximised, 2 minimised
};
FramePlacement ReadFrameSettings();

// Where the frame goes for a placement read from the settings, given the
// available areas of the screens (the primary first): the position as read
// while any part of the frame lies on a screen, the size limited to the
// available area of the screen it lies on most; only a frame that would lie
// wholly outside every screen is moved, centred, onto the primary screen.
QRect PlaceFrame(const FramePlacement& placement, const std::vector<QRect>& screens);
// The available areas of the screens, the primary first.
std::vector<QRect> AvailableScreenAreas();

// Visibility of the five bars: tb1 (tool bar) and tb2 (calculation bar) are
// shown only for 1, tb3..tb5 for any non-zero value; absent reads as 1.
struct BarVisibility {
    bool bar[5] = {true, true, true, true, true};  // tool, calculation, waveform, selection, overview
};
BarVisibility ReadBarSettings();

// Writes, in this order: "Window" f, x, y, w, h, p, gr; "Color" c1..c5;
// "tb1".."tb5" f; "Device" Out, In ("%u"); "Undo" levels; "Window" cur.
void WriteFrameSettings(int state, const QRect& normal, const BarVisibility& bars);

// The five-entry recent-file list, newest first (section "Recent", keys
// "1".."5"), of paths as bytes.
class RecentFiles {
public:
    static constexpr int kCount = 5;
    // Reads the list from the settings file.
    static std::vector<std::string> Load();
    // Moves (or puts) `path` to the top, drops the sixth, writes the list.
    static void Add(const std::string& path);
};

}  // namespace sl
