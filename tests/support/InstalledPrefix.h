#pragma once
// The build tree installed into a fresh prefix with cmake --install, as a
// user or a packager installs it (made once per test suite).
#include <string>

#include "core/WavBytes.h"

namespace sltest {

class InstalledPrefix {
public:
    explicit InstalledPrefix(const std::string& buildDir) {
        int status = 0;
        log_ = wavtest::Shell("cmake --install '" + buildDir + "' --prefix '" + dir_.path() + "' 2>&1", &status);
        ok_ = status == 0;
    }
    bool Ok() const { return ok_; }
    const std::string& Log() const { return log_; }
    // A path inside the prefix ("" for the prefix itself).
    std::string Path(const std::string& rel = "") const { return dir_.path() + (rel.empty() ? "" : "/" + rel); }

private:
    wavtest::TempDir dir_;
    std::string log_;
    bool ok_ = false;
};

}  // namespace sltest
