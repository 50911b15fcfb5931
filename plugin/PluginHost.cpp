#include "plugin/PluginHost.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/WaveData.h"
#include "document/DocumentPair.h"
#include "platform/Beep.h"
#include "platform/IniFile.h"
#include "platform/SettingPath.h"
#include "plugin/PluginLoader.h"

namespace sl {

std::string CurrentPluginPath;
bool PluginRunning = false;

namespace plugins {

std::int32_t ReadCount(std::int32_t def) {
    IniFile ini;
    const std::int32_t n = ini.ReadInt(kSection, "n", def);
    if (n == kAbsent) return kAbsent;
    return std::clamp(n, 0, kMaxEntries);
}

// Paths are read whole: Linux paths run to 4096 bytes, far beyond the 260 of
// a string buffer.
std::string ReadEntry(std::int32_t i) {
    IniFile ini;
    return ReadPath(ini, kSection, std::to_string(i).c_str());
}

std::vector<std::string> ReadEntries() {
    std::vector<std::string> entries;
    const std::int32_t n = ReadCount(kAbsent);
    if (n == 0 || n == kAbsent) return entries;
    for (std::int32_t i = 1; i <= n; ++i) entries.push_back(ReadEntry(i));
    return entries;
}

std::string ReadRemembered() {
    IniFile ini;
    return ReadPath(ini, kSection, "r");
}

void WriteRemembered(const std::string& path) {
    IniFile ini;
    WritePath(ini, kSection, "r", path);
}

std::int32_t FindEntry(const std::string& path) {
    const std::int32_t n = ReadCount(kAbsent);
    if (n < 1 || n == kAbsent) return 0;
    for (std::int32_t i = 1; i <= n; ++i)
        if (ReadEntry(i) == path) return i;
    return 0;
}

bool AddEntry(const std::string& path) {
    const std::int32_t count = ReadCount(0);
    if (count >= kMaxEntries) {  // the list is full (or its count is damaged): overwrite nothing
        Beep();
        return false;
    }
    const std::int32_t n = count + 1;
    const std::string count1 = std::to_string(n);
    std::vector<IniFile::Setting> settings{{kSection, "n", count1.c_str()}};
    std::deque<std::string> storage;
    PathSettings(kSection, count1.c_str(), path, settings, storage);
    IniFile().WriteStrings(settings);
    return true;
}

void RemoveEntry(std::int32_t position) {
    const std::int32_t n = ReadCount(kAbsent);
    if (n == kAbsent || position < 1 || position > n) return;
    IniFile ini;
    for (std::int32_t p = position; p < n; ++p) WritePath(ini, kSection, std::to_string(p).c_str(), ReadEntry(p + 1));
    ini.WriteString(kSection, "n", std::to_string(n - 1).c_str());
}

}  // namespace plugins

namespace {

std::intptr_t HostSend(void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    auto* host = static_cast<HostWindow*>(window);
    return host ? Send(host->target, message, wParam, lParam) : 0;
}

// Whether the host can tell that `p` is no block malloc() returned, without
// asking the allocator: malloc_usable_size reads the allocator's bookkeeping
// in front of the pointer and may fault on anything else. What it cannot tell
// (a pointer into the middle of the plug-in's own block) PluginApi.h forbids.
bool NoHeapBlock(const std::uint8_t* p, const WaveData* const (&held)[4]) {
    if (reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t) != 0) return true;
    for (const WaveData* w : held)
        if (w->data && p > w->data && p < w->data + malloc_usable_size(w->data)) return true;
    Dl_info object;
    if (dladdr(p, &object) != 0) return true;  // inside a loaded library or the program
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* base = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    return p >= static_cast<const std::uint8_t*>(base) && p < static_cast<const std::uint8_t*>(base) + size;
}

// Whether a record describes a buffer a view can hold, all of it inside its
// block: a longer record would have the view show, play, save and edit
// memory past the block. Blocks come from the one C heap (WaveData allocates
// with malloc), so the allocator knows their size.
bool Usable(const PluginWaveInfo& info, const WaveData* const (&held)[4]) {
    if (!info.data || info.length == 0 || (info.bits != 8 && info.bits != 16) ||
        (info.channels != 1 && info.channels != 2) || info.rate == 0 || NoHeapBlock(info.data, held))
        return false;
    const std::uint64_t bytes = std::uint64_t(info.length) * info.channels * (info.bits / 8);
    return bytes <= malloc_usable_size(info.data);
}

void TakeBuffer(Document& doc, const PluginWaveInfo& info) {
    doc.AdoptBlock(info.data, info.length, info.rate, info.channels, info.bits, info.channel > 0 ? info.channel - 1 : 0,
                   info.selStart, info.selEnd);
}

}  // namespace

PluginWaveInfo MakeWaveInfo(const Document& view, double factor) {
    PluginWaveInfo info{};
    const WaveData& w = *view.wave;
    info.data = w.data;
    info.length = w.length;
    info.rate = w.rate;
    info.channels = w.channels;
    info.bits = w.bits;
    info.selStart = view.selStart;
    info.selEnd = view.selEnd;
    info.factor = double(float(factor));  // the bar's value as single precision
    info.channel = std::uint16_t(view.channel + 1);
    return info;
}

HostWindow MakeHostWindow(QWidget* widget, MessageTarget* target) {
    HostWindow host;
    host.pub.send = &HostSend;
    host.pub.widget = widget;
    host.target = target;
    return host;
}

std::int32_t RunPlugin(const std::string& path, DocumentPair& pair, double factor1, double factor2, QWidget* mainWidget,
                       MessageTarget* mainWnd) {
    if (PluginRunning) return 0;
    Document& window1 = pair.Window1();
    Document& window2 = pair.Window2();
    std::int32_t result = 0;
    // Whatever undo the run asks for and the changes it reports are one
    // step: a change its copies do not cover clears an undo history.
    const DocumentPair::Step step(pair);
    {
        PluginLibrary lib(path);
        // A version the host does not know is never run (the dialog lists it as unusable).
        if (!lib || !KnownPluginApi(lib.ApiVersion())) return 0;
        PluginRunning = true;
        if (auto execute = reinterpret_cast<PluginExecuteFunc>(lib.Symbol("ExecuteFunc"))) {
            // The plug-in gets the blocks themselves.
            window1.RealizeSilence();
            window2.RealizeSilence();
            HostWindow host = MakeHostWindow(mainWidget, mainWnd);
            PluginParamBlock block{};
            block.window1 = MakeWaveInfo(window1, factor1);
            block.window2 = MakeWaveInfo(window2, factor2);
            block.active = pair.ActiveNumber();
            block.mainWindow = &host;
            result = execute(&block);
        }
        PluginRunning = false;
    }
    if (result < 0 || result > 3) result = 0;
    // The code says which samples changed (an undo request is optional):
    // those documents are marked changed and report it (the views redraw,
    // after 3 with their new geometry).
    if (result == 3) {
        window1.BufferChanged();
        window2.BufferChanged();
    } else if (result == 1 || result == 2) {
        Document& d = pair.Window(result);
        d.SamplesChanged(0, d.wave->length ? d.wave->length - 1 : 0);
    }
    return result;
}

std::intptr_t HandleSaveUndo(DocumentPair* pair, std::intptr_t lParam) {
    if (!lParam || !pair) return 1;
    PluginUndoRequest request;
    std::memcpy(&request, reinterpret_cast<const void*>(lParam), sizeof request);
    if (request.window == 1 || request.window == 2) {
        pair->Window(request.window).SaveUndoForChange(request.first, request.last, request.allChannels ? 0 : 1);
    } else if (request.window == 3) {
        const DocumentPair::Step step(*pair);  // both copies are one step
        for (int n : {1, 2})
            if (!pair->Window(n).SaveWholeUndo()) Beep();
    }
    return 1;
}

std::intptr_t HandleSetBuffers(DocumentPair* pair, std::intptr_t lParam) {
    if (!lParam || !pair) return 0;
    PluginParamBlock block;
    std::memcpy(&block, reinterpret_cast<const void*>(lParam), sizeof block);
    Document* const window1 = &pair->Window1();
    Document* const window2 = &pair->Window2();
    Document* views[2] = {window1, window2};
    const PluginWaveInfo infos[2] = {block.window1, block.window2};
    const WaveData* const held[4] = {window1->wave, window2->wave, window1->waveUndo, window2->waveUndo};
    // Both records or neither, so the answer alone tells the plug-in who owns
    // each block. As both are taken, a window's old block may be named again
    // (kept, or exchanged); one block named twice, or an undo copy's, would be
    // freed twice.
    bool take = Usable(infos[0], held) && Usable(infos[1], held) && infos[0].data != infos[1].data;
    for (const PluginWaveInfo& info : infos)
        take = take && info.data != window1->waveUndo->data && info.data != window2->waveUndo->data;
    if (!take) {
        Beep();
        return 0;
    }
    for (int i = 0; i < 2; ++i) TakeBuffer(*views[i], infos[i]);
    return 1;
}

}  // namespace sl
