#pragma once
// What the test plug-in received in its last run and how the host answered;
// the test reads it through its own handle on the library (TestLastRun), and
// leaves there what a run cannot learn from its block.
#include <cstdint>

#if __has_include(<PluginApi.h>)
#include <PluginApi.h>  // the plug-in, from the installed SDK
#else
#include "plugin/PluginApi.h"  // the test
#endif

struct TestPluginSeen {
    unsigned char block[sizeof(PluginParamBlock)];
    std::int32_t runs;
    std::intptr_t answers[2];
    void* widget;       // the host window's widget, as the handle gave it
    void* undo[2];      // set by the test: the windows' undo blocks
    void* sent[2];      // the blocks of the records handed to PluginSetBuffers
    std::int32_t kept;  // blocks the plug-in still held after the hand-over (it freed them)
};
