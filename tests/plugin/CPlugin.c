/* A plug-in written in C against the public header alone. Its result tells
 * the test what it read: 1 when Window1's length equals Window1's factor and
 * the window handle leads to the host's send function, else 0. */
#include "plugin/PluginApi.h"

#define C_EXPORT __attribute__((visibility("default")))

C_EXPORT const char* SLInfo(void) { return "C"; }

C_EXPORT int32_t ExecuteFunc(PluginParamBlock* block) {
    const PluginHostWindow* host = (const PluginHostWindow*)block->mainWindow;
    if (!host || !host->send) return 0;
    return block->window1.length == (uint32_t)block->window1.factor ? 1 : 0;
}
