#pragma once
// What the test plug-in received in its last run and how the host answered;
// the test reads it through its own handle on the library (TestLastRun).
#include <cstdint>

#include "plugin/PluginApi.h"

struct TestPluginSeen {
    unsigned char block[sizeof(PluginParamBlock)];
    std::int32_t runs;
    std::intptr_t answers[2];
    void* widget;  // the host window's widget, as the handle gave it
};
