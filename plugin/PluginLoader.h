#pragma once
// Loading a registered plug-in library: by exactly the path the user
// registered, its interface version, and the probe of its display name.
//
// A probe runs in a child process (fork, no exec): the child loads the
// library, reads SLApiVersion, calls SLInfo, writes the answer back through a
// pipe and _exits. A library that crashes or hangs there takes only the child
// with it; the parent ends a child after kProbeSeconds. A run loads the
// library into the editor itself (PluginHost.h).
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/PluginApi.h"

namespace sl {

// How long one probe may take before its child is killed.
inline constexpr int kProbeSeconds = 3;

// A library opened for one probe or one run, closed with the object. A name
// without a directory is a file in the current directory (dlopen would search
// the library path for it); only regular files load (a named pipe would block
// dlopen for good).
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    explicit operator bool() const { return handle_ != nullptr; }
    // The symbol, or null (the loader's reason then in Error()).
    void* Symbol(const char* name);
    // The loader's reason for the last failure (dlerror, or the file's), or empty.
    const std::string& Error() const { return error_; }
    // SLApiVersion, 1 when the library defines none.
    std::uint32_t ApiVersion();

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

private:
    void Remember();
    void* handle_ = nullptr;
    std::string error_;
};

// Whether this host runs plug-ins built for `version` (1..SONOLITH_PLUGIN_API_VERSION).
bool KnownPluginApi(std::uint32_t version);
// The reason shown for a version this host does not run (UTF-8, Japanese).
std::string UnknownPluginApiReason(std::uint32_t version);

// What the probe of one library found.
struct PluginProbe {
    std::string name;  // the display name (at most 259 bytes); empty when none
    // When `name` is empty: the loader's reason (a library that would not
    // load or has no SLInfo; empty for a null name), or the host's own words
    // when `unusable`.
    std::string why;
    // The library crashed or hung while it was loaded or asked its name, or
    // was built for an interface version this host does not run: it is never
    // run.
    bool unusable = false;
};

// Probes every library, each in a child process of its own; children run side
// by side, so the whole costs about one kProbeSeconds however many hang.
std::vector<PluginProbe> ProbePlugins(const std::vector<std::string>& paths);

// The display name of one library, or empty; `why`, when given, receives the
// probe's reason for an empty name.
std::string ProbePlugin(const std::string& path, std::string* why = nullptr);

}  // namespace sl
