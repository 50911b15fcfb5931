/*
 * Reports the program's state to an outside test through files in the folder named by the
 * environment, and does nothing when none is named. Event appends single lines to a log, while
 * DumpScreen builds a text header, compares it with the last one and replaces a whole snapshot
 * only on a difference. The two delay functions read their own variables and work without the
 * folder.
 */
#include "shell/TestHooks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/DocumentPair.h"
#include "platform/ReplaceFile.h"
#include "shell/DocumentFile.h"

namespace sl::testhooks {

namespace {
// Read once, at the first call; later changes to the environment have no effect.
const std::string& Folder() {
    static const std::string folder = [] {
        const char* f = std::getenv("SONOLITH_TEST_DUMP");
        return std::string(f ? f : "");
    }();
    return folder;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // unsigned char keeps the index within 0..15 for bytes above 127: 0xE3 gives "e3". Hex also
    // keeps a newline in a file name from breaking the line format.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
}  // namespace

bool On() { return !Folder().empty(); }

void Event(const std::string& line) {
    if (!On()) return;
    const int fd = ::open((Folder() + "/events").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    WriteAll(fd, text.data(), text.size());  // one write: lines of two threads do not mix
    ::close(fd);
}

void DumpScreen(const DocumentPair& pair, const DocumentFile& file) {
    if (!On()) return;
    std::string head;
    for (int n : {1, 2}) {
        const Document& d = pair.Window(n);
        const WaveData* w = d.wave;
        // Nothing is written until both windows have a wave.
        if (!w) return;
        char line[256];
        std::snprintf(line, sizeof line,
                      "window %d modified %d bits %u channels %u rate %u length %u sel %u %u channel %d\n", n,
                      int(d.Modified()), unsigned(w->bits), unsigned(w->channels), unsigned(w->rate),
                      unsigned(w->length), unsigned(d.selStart), unsigned(d.selEnd), int(d.channel));
        head += line;
    }
    const std::string stable = "name " + Hex(file.Name()) + "\nsource " + Hex(file.ImportSource()) + "\n" + head;
    // The samples themselves are not compared; an edit that leaves the header fields alone shows
    // only through the revisions.
    const std::string volatileHead = "rev " + std::to_string(pair.Window(1).Revision()) + " " +
                                     std::to_string(pair.Window(2).Revision()) + "\nasks " +
                                     std::to_string(int(file.SaveGoesToSaveAs())) + "\n";
    // last and seq are shared by all calls without a lock, so dumps must come from one thread.
    static std::string last;
    if (volatileHead + stable == last) return;  // nothing changed since the last dump
    last = volatileHead + stable;
    static unsigned seq = 0;
    // seq stays out of the comparison above, as it would make every dump look new.
    const std::string text = "seq " + std::to_string(++seq) + "\n" + last + "data\n";
    const std::string path = Folder() + "/screen";
    ReplaceFileAtomically(path, [&](int fd) {
        if (!WriteAll(fd, text.data(), text.size())) return false;
        for (int n : {1, 2}) {
            const WaveData* w = pair.Window(n).wave;
            if (w->data && !WriteAll(fd, w->data, std::size_t(w->ByteSize()))) return false;
        }
        return true;
    });
}

namespace {
int Ms(const char* name) {
    const char* ms = std::getenv(name);
    // atoi yields 0 for text without a number, and a negative value is raised to 0, so both count
    // as unset.
    return ms ? std::max(0, std::atoi(ms)) : 0;
}
}  // namespace

int RecoveryStallMs() { return Ms("SONOLITH_TEST_RECOVERY_STALL_MS"); }
int RecoveryDelayMs() { return Ms("SONOLITH_TEST_RECOVERY_DELAY_MS"); }

}  // namespace sl::testhooks
