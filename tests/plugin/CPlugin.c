/* A plug-in written in C against the installed SDK's headers. Its result
 * tells the test what it read: 1 when Window1's length equals Window1's
 * factor, the window handle leads to the host's send function, the host
 * answers an undo request sent through the signal library and that library
 * clamps as it should; else 0. */
#include <PluginApi.h>
#include <slfunc.h>
#include <stdbool.h>

SONOLITH_PLUGIN_DEFINE_VERSION;

const char* SLInfo(void) { return "C"; }

int32_t ExecuteFunc(PluginParamBlock* block) {
    const PluginHostWindow* host = (const PluginHostWindow*)block->mainWindow;
    if (!host || !host->send) return 0;
    PluginUndoRequest undo = {0};
    undo.window = 1;
    undo.allChannels = 1;
    undo.first = 0;
    undo.last = 0;
    const bool answered = SendHostMessage(block->mainWindow, PluginSaveUndo, 0, (intptr_t)&undo) == 1;
    const bool clamps = CheckNumber(300, 8) == 255 && CheckNumber(-1, 16) == 0;
    return answered && clamps && block->window1.length == (uint32_t)block->window1.factor ? 1 : 0;
}
