#pragma once
// A file the user opened or saved, added to the desktop's recent list
// (platform/RecentList.h) with its MIME type from the shared MIME database:
// by its name, and by its first bytes where the name says nothing.
#include <string>

namespace sl {

// `path`: bytes, absolute or against the working directory. True when the
// list holds the file now; a damaged or unwritable list stays as it was and
// gives false, and nothing is shown.
bool AddToDesktopRecent(const std::string& path);

}  // namespace sl
