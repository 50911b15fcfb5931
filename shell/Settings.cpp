/*
 * Carries the frame's placement, display, device, undo and bar settings and the recent paths
 * between the settings file and the program. ReadFrameSettings fills g_display, g_devices and
 * g_undo and returns the placement as read; PlaceFrame fits that to the areas from
 * AvailableScreenAreas. WriteFrameSettings saves the same globals, so it must run after they were
 * read, or it stores whatever they hold by then. Writes of several keys are gathered into one list
 * of raw pointers, whose strings must outlive the WriteStrings call.
 */
#include "shell/Settings.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/IniFile.h"
#include "platform/SettingPath.h"
#include "view/Shared.h"

namespace sl {

namespace {
// Marks a missing key, as 0 and negative numbers are valid coordinates; a stored 2147483647 reads
// as missing too.
constexpr int kAbsent = 0x7FFFFFFF;
const char* const kColourKeys[5] = {"c1", "c2", "c3", "c4", "c5"};
const char* const kBarSections[5] = {"tb1", "tb2", "tb3", "tb4", "tb5"};
const char* const kRecentKeys[RecentFiles::kCount] = {"1", "2", "3", "4", "5"};
}  // namespace

int ReadSettingInt(const char* section, const char* key, int def) {
    IniFile ini;
    return ini.ReadInt(section, key, def);
}

void WriteSetting(const char* section, const char* key, const QString& value) {
    IniFile ini;
    ini.WriteString(section, key, value.toUtf8().constData());
}

FramePlacement ReadFrameSettings() {
    IniFile ini;
    FramePlacement p;
    const int x = ini.ReadInt("Window", "x", kAbsent);
    const int y = ini.ReadInt("Window", "y", kAbsent);
    const int w = ini.ReadInt("Window", "w", kAbsent);
    const int h = ini.ReadInt("Window", "h", kAbsent);
    // The placement counts only as a whole.
    if (x != kAbsent && y != kAbsent && w != kAbsent && h != kAbsent) {
        p.hasRect = true;
        p.x = x;
        p.y = y;
        p.w = w;
        p.h = h;
    }
    p.state = ini.ReadInt("Window", "f", 0);

    DisplaySettings& d = g_display;
    // Reset first, so a key that is missing or rejected below gives the default, not a value from
    // an earlier call.
    d = DisplaySettings{};
    const int precision = ini.ReadInt("Window", "p", kAbsent);
    // kAbsent lies outside 1..99, so this one test also covers a missing key.
    if (precision >= 1 && precision <= 99) d.precision = precision;
    const int gr = ini.ReadInt("Window", "gr", kAbsent);
    if (gr != kAbsent) d.timeInMs = gr != 0;
    d.envelope = ini.ReadInt("Window", "env", 0) == 1;  // anything else keeps the plain drawing
    for (int i = 0; i < 5; ++i) {
        // -1 doubles as the mark for a missing key, so a stored -1 leaves the default colour.
        const std::int32_t c = ini.ReadInt("Color", kColourKeys[i], -1);
        if (c != -1) d.colour[i] = ColourValue(c);
    }

    // A missing device number becomes 4294967295 through the unsigned conversion.
    g_devices.out = std::uint32_t(ini.ReadInt("Device", "Out", -1));
    g_devices.in = std::uint32_t(ini.ReadInt("Device", "In", -1));

    g_undo = UndoSettings{};
    const int levels = ini.ReadInt("Undo", "levels", 1);
    if (levels >= 1 && levels <= UndoSettings::kMaxLevels) g_undo.levels = levels;
    // The cap is kept as read (the program never writes it); beyond what a
    // 64-bit byte count holds, or not a positive number, the default.
    const int mb = ini.ReadInt("Undo", "mb", 0);
    // Tested before the conversion, which would turn -1 into an enormous cap.
    if (mb > 0) g_undo.mebibytes = std::uint64_t(mb);

    // Changes the directory of the whole process: relative names given earlier must be resolved
    // before this call.
    const std::string cur = ReadPath(ini, "Window", "cur");
    if (!cur.empty() && ::chdir(cur.c_str()) != 0) {
        // A folder that is gone keeps the directory the program started in.
    }
    return p;
}

namespace {
// Area in pixels that [x, x + w) x [y, y + h) shares with r; 64-bit, since the
// settings may hold any 32-bit values.
std::int64_t Overlap(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, const QRect& r) {
    // The nearer right edge minus the farther left one: x 600, w 100 against a screen 0..640 gives
    // 640 - 600 = 40. Zero or less means apart, and both axes are tested because two negative
    // extents would multiply to a positive area.
    const std::int64_t dx =
        std::min<std::int64_t>(x + w, std::int64_t(r.x()) + r.width()) - std::max<std::int64_t>(x, r.x());
    const std::int64_t dy =
        std::min<std::int64_t>(y + h, std::int64_t(r.y()) + r.height()) - std::max<std::int64_t>(y, r.y());
    return dx > 0 && dy > 0 ? dx * dy : 0;
}
}  // namespace

QRect PlaceFrame(const FramePlacement& p, const std::vector<QRect>& screens) {
    const std::vector<QRect> areas = screens.empty() ? std::vector<QRect>{QRect(0, 0, 640, 400)} : screens;
    // The screen the frame lies on most, the primary when on none.
    std::size_t best = 0;
    std::int64_t most = 0;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const std::int64_t shared = Overlap(p.x, p.y, p.w, p.h, areas[i]);
        // Strictly greater, so a tie keeps the earlier screen and no overlap at all keeps index 0,
        // the primary.
        if (shared > most) {
            most = shared;
            best = i;
        }
    }
    const QRect& on = areas[best];
    // The inner max keeps the upper bound from falling below 1, for which std::clamp is undefined.
    // A stored width of 0 or less becomes 1.
    const int w = std::clamp<std::int32_t>(p.w, 1, std::max(on.width(), 1));
    const int h = std::clamp<std::int32_t>(p.h, 1, std::max(on.height(), 1));
    // Tested again with the limited size, since only the part cut off may have been visible: x
    // -2000, w 2500 shares 500 pixels of width with a screen 0..1920, but limited to 1920 it ends
    // at -80 and is centred instead.
    for (const QRect& area : areas)
        if (Overlap(p.x, p.y, w, h, area) > 0) return QRect(p.x, p.y, w, h);
    // Wholly outside every screen (also after the size was limited).
    const QRect& primary = areas.front();
    // w and h were limited to the screen chosen above, which may be larger than the primary.
    const int pw = std::min(w, std::max(primary.width(), 1));
    const int ph = std::min(h, std::max(primary.height(), 1));
    return QRect(primary.x() + (primary.width() - pw) / 2, primary.y() + (primary.height() - ph) / 2, pw, ph);
}

std::vector<QRect> AvailableScreenAreas() {
    std::vector<QRect> areas;
    // PlaceFrame takes the first entry as its fallback, so the primary leads and the loop skips
    // it.
    if (QScreen* primary = QGuiApplication::primaryScreen()) areas.push_back(primary->availableGeometry());
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen()) areas.push_back(s->availableGeometry());
    return areas;
}

BarVisibility ReadBarSettings() {
    IniFile ini;
    BarVisibility v;
    for (int i = 0; i < 5; ++i) {
        const int f = ini.ReadInt(kBarSections[i], "f", 1);
        // A stored 2 thus hides the first two bars but shows the other three.
        v.bar[i] = i < 2 ? f == 1 : f != 0;
    }
    return v;
}

void WriteFrameSettings(int state, const QRect& normal, const BarVisibility& bars) {
    // One replacement of the file for all of them, in this order.
    std::vector<std::pair<const char*, const char*>> names;
    std::vector<std::string> values;
    auto put = [&](const char* section, const char* key, const QString& value) {
        names.emplace_back(section, key);
        values.push_back(value.toUtf8().toStdString());
    };
    put("Window", "f", QString::number(state == 2 ? 2 : state == 1 ? 1 : 0));
    put("Window", "x", QString::number(normal.x()));
    put("Window", "y", QString::number(normal.y()));
    put("Window", "w", QString::number(normal.width()));
    put("Window", "h", QString::number(normal.height()));
    put("Window", "p", QString::asprintf("%d", g_display.precision));
    put("Window", "gr", g_display.timeInMs ? QStringLiteral("1") : QStringLiteral("0"));
    put("Window", "env", g_display.envelope ? QStringLiteral("1") : QStringLiteral("0"));
    for (int i = 0; i < 5; ++i)
        put("Color", kColourKeys[i], QString::asprintf("%d", std::int32_t(g_display.colour[i])));
    for (int i = 0; i < 5; ++i) put(kBarSections[i], "f", bars.bar[i] ? QStringLiteral("1") : QStringLiteral("0"));
    put("Device", "Out", QString::asprintf("%u", g_devices.out));
    put("Device", "In", QString::asprintf("%u", g_devices.in));
    put("Undo", "levels", QString::number(g_undo.levels));
    std::vector<IniFile::Setting> settings;
    // The c_str() pointers are taken only once values has stopped growing: a reallocation moves
    // the strings, and short ones keep their characters inside the object.
    for (std::size_t i = 0; i < names.size(); ++i)
        settings.push_back({names[i].first, names[i].second, values[i].c_str()});
    // A deque leaves its elements in place when it grows at the end, so pointers to strings in it
    // hold until the write.
    std::deque<std::string> storage;
    char cur[PATH_MAX];
    if (::getcwd(cur, sizeof cur)) PathSettings("Window", "cur", cur, settings, storage);
    IniFile().WriteStrings(settings);
}

std::vector<std::string> RecentFiles::Load() {
    IniFile ini;
    std::vector<std::string> list;
    // Empty entries are skipped and later ones move up: with only keys 1 and 3 filled, the list
    // has two paths.
    for (const char* key : kRecentKeys) {
        std::string v = ReadPath(ini, "Recent", key);
        if (!v.empty()) list.push_back(std::move(v));
    }
    return list;
}

void RecentFiles::Add(const std::string& path) {
    std::vector<std::string> list = Load();
    // Erased before the insert, so a path occurs once: adding C to A, B, C gives C, A, B. The
    // comparison is by bytes, so two spellings of one file remain two entries.
    std::erase(list, path);
    list.insert(list.begin(), path);
    if (list.size() > std::size_t(kCount)) list.resize(kCount);
    std::vector<IniFile::Setting> settings;
    std::deque<std::string> storage;
    // Runs over all five keys, not just the list's length, so unused keys are given an empty path.
    for (int i = 0; i < kCount; ++i)
        PathSettings("Recent", kRecentKeys[i], std::size_t(i) < list.size() ? list[std::size_t(i)] : std::string(),
                     settings, storage);
    IniFile().WriteStrings(settings);
}

}  // namespace sl
