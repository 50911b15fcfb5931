#pragma once
// The plug-in host: loading a registered library for one probe or one run,
// the registrations in section "DLL" of the settings file, the parameter
// block built from the pair of documents, and the main window's handling of
// the two messages a plug-in may send back (PluginSaveUndo,
// PluginSetBuffers), which it hands to the documents.
//
// A library is opened only by the path the user registered (PluginLoader.h)
// and closed right after the call: no plug-in stays loaded.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginLoader.h"

class QWidget;

namespace sl {

class Document;
class DocumentPair;

// Section "DLL": "n" (count), "1".."n" (library paths), "r" (last choice).
namespace plugins {
inline constexpr char kSection[] = "DLL";
inline constexpr std::int32_t kAbsent = 2147483647;
// Entries beyond this are never read: a damaged count must not make the
// dialog read the file a billion times.
inline constexpr std::int32_t kMaxEntries = 1000;

// "n" read with `def`, negative counts as 0 and large ones cut to kMaxEntries
// (kAbsent stays kAbsent).
std::int32_t ReadCount(std::int32_t def);
// Key i (1-based), empty when absent.
std::string ReadEntry(std::int32_t i);
// Paths of keys 1..n ("n" 0 or absent: none).
std::vector<std::string> ReadEntries();
std::string ReadRemembered();
void WriteRemembered(const std::string& path);
// 1-based position of `path` (exact, case-sensitive), 0 when not registered.
std::int32_t FindEntry(const std::string& path);
// Appends: "n" = n + 1, key n + 1 = path. False (a beep, nothing written)
// when "n" already counts kMaxEntries or more.
bool AddEntry(const std::string& path);
// Removes the 1-based position and moves later keys down; the old last key
// stays in the file above the new count.
void RemoveEntry(std::int32_t position);
}  // namespace plugins

// The path the external-program command runs; set when its dialog closes with OK.
extern std::string CurrentPluginPath;
// Set for the duration of one plug-in call.
extern bool PluginRunning;

// The record of one document (buffer fields, selection, factor, channel + 1).
PluginWaveInfo MakeWaveInfo(const Document& doc, double factor);

// What the block's window handle points to during a run.
struct HostWindow {
    PluginHostWindow pub;             // send, widget: the part plug-ins see
    MessageTarget* target = nullptr;  // the main window; not owned
};
// pub.send forwards to target.
HostWindow MakeHostWindow(QWidget* widget, MessageTarget* target);

// Runs the plug-in at `path` on the pair's documents, in this process on the
// calling (user-interface) thread, and reports to them what the result code
// says changed: 1 Window1, 2 Window2, 3 both buffers replaced. The undo
// copies the run asks for are one step of the pair. Returns that code, 0
// when nothing ran (another run in progress, the library would not load, an
// interface version this host does not know, no ExecuteFunc) and for any code
// outside 0..3.
std::int32_t RunPlugin(const std::string& path, DocumentPair& pair, double factor1, double factor2, QWidget* mainWidget,
                       MessageTarget* mainWnd);

// The main window's handling of the plug-in messages; lParam as sent; a
// null pair does nothing.
// 32701: saves the requested range (window 1 or 2) or both whole buffers
// (window 3) for undo and marks the buffers modified. Returns 1.
std::intptr_t HandleSaveUndo(DocumentPair* pair, std::intptr_t lParam);
// 32702: both documents take over their records' buffers, channels and
// selections (answer 1), or, when either record is refused, neither does
// (a beep, answer 0). A record is refused for null memory, no frames, a width
// not 8 or 16, not 1 or 2 channels, rate 0, a block the host can tell is not
// a malloc() block (misaligned, inside a buffer the host holds, static data,
// the stack), more bytes than its block's malloc_usable_size, the other
// record's block or an undo copy's. The documents' old blocks are not freed.
std::intptr_t HandleSetBuffers(DocumentPair* pair, std::intptr_t lParam);

}  // namespace sl
