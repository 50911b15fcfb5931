#pragma once
// What GLib's own bookmark reader (tests/platform/glib-xbel.py through
// ctypes) makes of a recently-used.xbel file: its lines, or "refused: ..."
// with `status` non-zero.
#include <string>

#include "core/WavBytes.h"

namespace sltest {

inline bool HaveGlibReader() {
    int status = 0;
    wavtest::Shell("/usr/bin/python3 -c 'import ctypes; ctypes.CDLL(\"libglib-2.0.so.0\")' 2>&1", &status);
    return status == 0;
}

inline std::string GlibRead(const std::string& file, int* status = nullptr) {
    return wavtest::Shell("/usr/bin/python3 '" SONOLITH_GLIB_XBEL "' '" + file + "' 2>&1", status);
}

}  // namespace sltest
