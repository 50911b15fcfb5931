// Feeds arbitrary text to the settings parser. Reading must not fail, and a
// value just written must read back whatever surrounds it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    std::string value;
    for (const char* key : {"x", "w", "c1", "1", ""}) sl::ini::Lookup(text, "Window", key, value);
    sl::ini::ParseInt(text);

    const std::string updated = sl::ini::Replace(text, "Window", "w", "12345");
    if (!sl::ini::Lookup(updated, "window", "W", value) || value != "12345") std::abort();
    if (sl::ini::ParseInt(value) != 12345) std::abort();
    if (text.find("12345") == std::string::npos) {
        const std::string removed = sl::ini::Replace(updated, "Window", "w", nullptr);
        if (sl::ini::Lookup(removed, "Window", "w", value) && value == "12345") std::abort();
    }
    return 0;
}
