// Linked into the test programs of sanitized builds only.
//
// PortAudio's device scan makes ALSA load every PCM plug-in its
// configuration names (and with them codec and graphics libraries) and
// unload them again. Their initialisers leave blocks that only their own
// globals point to, so once unloaded LeakSanitizer reports them as leaks
// of an "unknown module", which no suppression can name. Keeping ALSA's
// modules loaded leaves those blocks reachable; every other library
// (our plug-ins among them) is still unloaded as before.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle) {
    using Close = int (*)(void*);
    static const Close real = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name &&
        std::strstr(map->l_name, "/alsa-lib/libasound_module_"))
        return 0;
    return real(handle);
}
