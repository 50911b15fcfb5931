#pragma once
// Paths are kept as the bytes the system gave (std::string), from the
// command line onward; Qt's widgets show text. A path is shown decoded as
// UTF-8, each byte that is no part of a valid sequence as U+FFFD (a Latin-1
// or Shift-JIS name shows, and is still opened by its own bytes). A name the
// user typed or picked in a Qt dialog comes back as QString and goes to bytes
// with QFile::encodeName.
#include <QString>
#include <string>
#include <string_view>

namespace sl {

// The path for display.
QString PathText(std::string_view path);
// The last component of the path (after the last '/'), for display.
QString FileNameText(std::string_view path);
// A name from a Qt dialog as bytes. When the dialog was opened in `folder`
// (bytes) and the name lies directly in the folder as shown, the folder's
// own bytes are kept: a folder whose name is not UTF-8 shows with U+FFFD in
// the dialog, and encoding that back would name another folder.
std::string PathFromDialog(const QString& name, std::string_view folder = {});
// The folder of a path: what comes before its last '/' ("/" for a file at
// the root); empty for a name without a folder.
std::string FolderOf(std::string_view path);
// The path without "." components, empty components and "name/.." pairs,
// as QDir::cleanPath makes it, on the bytes.
std::string CleanPath(std::string_view path);
// The folder of the running program (from /proc/self/exe); empty when unknown.
std::string ProgramFolder();

}  // namespace sl
