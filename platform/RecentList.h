#pragma once
// The desktop's list of recently used files: recently-used.xbel in
// $XDG_DATA_HOME (~/.local/share when that is unset or not absolute), in the
// freedesktop bookmark format (XBEL with the desktop-bookmark and
// shared-mime-info metadata) that GLib's GBookmarkFile and so GTK and the
// file choosers read and write.
//
// Adding a file merges with what the list holds: every other entry stays
// byte for byte, and so do the other applications of the file's own entry;
// that entry gets the new modified and visited times, the MIME type and our
// application (kAppName) with its count one higher; a new entry gets all
// three times. The list is replaced whole and atomically (sl::SaveFile). A
// list that is not a well-formed XBEL document in UTF-8 is left alone: the
// add fails and nothing else is said.
//
// Paths are bytes in whatever encoding the file system holds; the URI
// percent-encodes every byte outside the characters GLib leaves as they are.
#include <cstdint>
#include <string>

namespace sl::recent {

inline constexpr char kAppName[] = "Sonolith";
inline constexpr char kAppExec[] = "sonolith %u";

// The list's path, or empty when neither XDG_DATA_HOME nor HOME gives one.
std::string ListPath();

// `path` made absolute against the working directory, with ".", ".." and
// doubled slashes taken out by name (as GIO does). Empty when the working
// directory cannot be read.
std::string AbsolutePath(const std::string& path);

// The file:// URI of an absolute path: every byte but A-Z a-z 0-9
// - _ . ! ~ * ' ( ) / : @ & = + $ , percent-encoded, as g_filename_to_uri does.
std::string FileUri(const std::string& absolutePath);
// The path bytes of a file:// URI (with an empty or "localhost" host); false
// for any other URI or a broken escape.
bool UriPath(const std::string& uri, std::string& path);

struct Visit {
    std::string path;       // absolute, bytes
    std::string mimeType;   // of the file; empty: application/octet-stream
    std::int64_t timeUs{};  // microseconds since 1970-01-01 UTC
};

enum class MergeResult { Added, Updated, Damaged };

// `existing` (the list's bytes; empty: no list yet) with `visit` merged in,
// into `out`. Damaged: `existing` is no well-formed XBEL document, `out` is
// left as it was.
MergeResult Merge(const std::string& existing, const Visit& visit, std::string& out);

enum class AddResult { Added, Updated, Damaged, Failed };

// Merges `visit` into the list at `listPath` (its folders made, 0700, when
// missing). Damaged: the list is left alone. Failed: it could not be read
// (not a regular file, no permission) or written.
AddResult Add(const std::string& listPath, const Visit& visit);

}  // namespace sl::recent
