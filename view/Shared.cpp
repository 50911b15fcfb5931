/*
 * Defines the state the windows share and works out the undo's byte cap, which falls back to 1 GiB
 * when PhysicalMemory gives 0.
 */
#include "view/Shared.h"

#include "platform/Memory.h"

namespace sl {
DisplaySettings g_display;
DeviceNumbers g_devices;
UndoSettings g_undo;
DataInfo CurrentDataInfo;
std::uint32_t generatorRate = 8000;
double amplitudeFactor = 1.0;
bool amplitudeAllChannels = false;

std::uint64_t UndoSettings::CapBytes() const {
    if (mebibytes) return mebibytes << 20;
    const std::uint64_t physical = PhysicalMemory();
    return physical ? physical / 4 : std::uint64_t(1) << 30;
}
}  // namespace sl
