// Feeds arbitrary text to the recent list's merge as the list that is there.
// A list it takes must come out as one that it takes again and in which it
// finds the entry it just wrote.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/RecentList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    const sl::recent::Visit visit{"/a b/caf\xE9 & <x>.wav", "audio/x-wav", 1767323045123456};
    std::string out, again;
    if (sl::recent::Merge(text, visit, out) == sl::recent::MergeResult::Damaged) return 0;
    if (sl::recent::Merge(out, visit, again) != sl::recent::MergeResult::Updated) std::abort();
    return 0;
}
