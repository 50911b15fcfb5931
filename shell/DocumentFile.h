#pragma once
// sl::DocumentFile: the document's file, in one room. It knows the name
// (the file Window1's data was opened from or last saved to), the import
// source (the file a reduced import came from: the document is not named
// after it, so that no Save writes less over it) and whether Save asks for a
// name first (data opened through the import: its file is never written over
// unasked). Open reads a file and names the document by how it was read;
// WriteTo writes Window1 and names the document after the file only once
// every byte is written, so a failed Save As changes nothing. Paths are the
// bytes the system gave; the title shows them decoded.
//
// States (every call is allowed in each):
//   unnamed          new data, a failed Open           Save: asks for a name
//   named            a WAV Open, any WriteTo           Save: writes the name
//   named, asks      a full import (another format)    Save: asks for a name
//   unnamed, source  a reduced import                  Save: asks for a name
// Open and a successful WriteTo make the file's folder the current
// directory, as the file choosers leave it: the folder offered for unnamed
// data, kept in the settings as "cur". A recovery copy keeps Get() and puts it back with
// Restore(); SetSaveAsksFirst(true) sends the next Save to Save As (the file
// on the disk changed meanwhile).
#include <QString>
#include <cstdint>
#include <string>

#include "import/SoundImport.h"

class WaveData;

namespace sl {

class DocumentPair;

// A file's size and modification time, to tell whether it changed since.
struct FileStamp {
    std::int64_t size = -1;    // bytes; -1: no such file
    std::int64_t mtimeNs = 0;  // nanoseconds since the epoch
    static FileStamp Of(const std::string& path);
    bool operator==(const FileStamp&) const = default;
};

class DocumentFile {
public:
    struct State {
        std::string name;          // empty: unnamed
        std::string importSource;  // a reduced import's file; the name is empty then
        bool saveAsksFirst = false;
        FileStamp stamp;  // of the file opened or written (the name's, else the source's)
    };

    // The documents whose Window1 is read and written (not owned).
    explicit DocumentFile(DocumentPair& pair);

    // The read of `path` ended as `kind` (not Cancelled) with `samples`
    // (sl::OpenTask): Window1's buffer takes their block on a load, else
    // holds none, and the document is named by the result (a load with no
    // frames counts as refused, which is returned). The caller shows the
    // data (the views are remade by the main window).
    ImportKind Opened(const std::string& path, ImportKind kind, WaveData& samples);
    // Writes Window1 to `path` (FLAC when the name says so, else WAV), the
    // old file replaced only once every byte is on the disk. True: the
    // document is named `path`, without a source, Save no longer asks first,
    // and both documents count as saved. False: nothing changed.
    bool WriteTo(const std::string& path);
    // New data: unnamed.
    void Clear() { state_ = State{}; }

    const State& Get() const { return state_; }
    void Restore(const State& state) { state_ = state; }
    const std::string& Name() const { return state_.name; }
    const std::string& ImportSource() const { return state_.importSource; }
    bool SaveAsksFirst() const { return state_.saveAsksFirst; }
    void SetSaveAsksFirst(bool asks) { state_.saveAsksFirst = asks; }
    // Save goes to Save As: unnamed data, or Save asks first.
    bool SaveGoesToSaveAs() const { return state_.name.empty() || state_.saveAsksFirst; }
    // Either document changed since it was loaded, made or saved.
    bool Modified() const;

    // The folder the file choosers open in: the name's, else the source's,
    // else (unnamed data) the current directory, the folder of the last Open
    // or Save (empty when even that is unknown).
    std::string Folder() const;
    // The name decoded, "<source> から読み込み" for a reduced import, or
    // "Unnamed data".
    QString DisplayName() const { return DisplayNameOf(state_); }
    static QString DisplayNameOf(const State& state);
    // "Sonolith  " + DisplayName().
    QString Title() const;

private:
    DocumentPair& pair_;
    State state_;
};

}  // namespace sl
