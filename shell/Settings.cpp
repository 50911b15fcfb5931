#include "shell/Settings.h"

#include <QDir>

#include "platform/IniFile.h"
#include "view/Shared.h"

namespace sl {

namespace {
constexpr int kAbsent = 0x7FFFFFFF;
const char* const kColourKeys[5] = {"c1", "c2", "c3", "c4", "c5"};
const char* const kBarSections[5] = {"tb1", "tb2", "tb3", "tb4", "tb5"};
const char* const kRecentKeys[RecentFiles::kCount] = {"1", "2", "3", "4", "5"};
}  // namespace

int ReadSettingInt(const char* section, const char* key, int def) {
    IniFile ini;
    return ini.ReadInt(section, key, def);
}

QString ReadSettingString(const char* section, const char* key, const QString& def) {
    IniFile ini;
    return QString::fromStdString(ini.ReadString(section, key, def.toStdString()));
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
        p.rect = QRect(x, y, w, h);
    }
    p.state = ini.ReadInt("Window", "f", 0);

    DisplaySettings& d = g_display;
    d = DisplaySettings{};
    const int precision = ini.ReadInt("Window", "p", kAbsent);
    if (precision >= 1 && precision <= 99) d.precision = precision;
    const int gr = ini.ReadInt("Window", "gr", kAbsent);
    if (gr != kAbsent) d.timeInMs = gr != 0;
    d.envelope = ini.ReadInt("Window", "env", 0) == 1;  // anything else keeps the plain drawing
    for (int i = 0; i < 5; ++i) {
        const std::int32_t c = ini.ReadInt("Color", kColourKeys[i], -1);
        if (c != -1) d.colour[i] = ColourValue(c);
    }

    g_devices.out = std::uint32_t(ini.ReadInt("Device", "Out", -1));
    g_devices.in = std::uint32_t(ini.ReadInt("Device", "In", -1));

    const std::string cur = ini.ReadString("Window", "cur", std::string());
    if (!cur.empty()) QDir::setCurrent(QString::fromStdString(cur));
    return p;
}

BarVisibility ReadBarSettings() {
    IniFile ini;
    BarVisibility v;
    for (int i = 0; i < 5; ++i) {
        const int f = ini.ReadInt(kBarSections[i], "f", 1);
        v.bar[i] = i < 2 ? f == 1 : f != 0;
    }
    return v;
}

void WriteFrameSettings(int state, const QRect& normal, const BarVisibility& bars) {
    IniFile ini;
    auto put = [&ini](const char* section, const char* key, const QString& value) {
        ini.WriteString(section, key, value.toUtf8().constData());
    };
    put("Window", "f", QString::number(state == 2 ? 2 : state == 1 ? 1 : 0));
    put("Window", "x", QString::number(normal.x()));
    put("Window", "y", QString::number(normal.y()));
    put("Window", "w", QString::number(normal.width()));
    put("Window", "h", QString::number(normal.height()));
    put("Window", "p", QString::asprintf("%d", g_display.precision));
    put("Window", "gr", g_display.timeInMs ? QStringLiteral("1") : QStringLiteral("0"));
    put("Window", "env", g_display.envelope ? QStringLiteral("1") : QStringLiteral("0"));
    for (int i = 0; i < 5; ++i) put("Color", kColourKeys[i], QString::asprintf("%d", std::int32_t(g_display.colour[i])));
    for (int i = 0; i < 5; ++i) put(kBarSections[i], "f", bars.bar[i] ? QStringLiteral("1") : QStringLiteral("0"));
    put("Device", "Out", QString::asprintf("%u", g_devices.out));
    put("Device", "In", QString::asprintf("%u", g_devices.in));
    const QString cur = QDir::currentPath();
    if (!cur.isEmpty()) put("Window", "cur", cur);
}

std::vector<QString> RecentFiles::Load() {
    IniFile ini;
    std::vector<QString> list;
    for (const char* key : kRecentKeys) {
        const std::string v = ini.ReadString("Recent", key, std::string());
        if (!v.empty()) list.push_back(QString::fromStdString(v));
    }
    return list;
}

void RecentFiles::Add(const QString& path) {
    std::vector<QString> list = Load();
    std::erase(list, path);
    list.insert(list.begin(), path);
    if (list.size() > std::size_t(kCount)) list.resize(kCount);
    IniFile ini;
    for (int i = 0; i < kCount; ++i) {
        const QString v = std::size_t(i) < list.size() ? list[std::size_t(i)] : QString();
        ini.WriteString("Recent", kRecentKeys[i], v.toUtf8().constData());
    }
}

}  // namespace sl
