/*
 * Gives the state shared between windows its single storage and start values.
 */
#include "view/Shared.h"

namespace sl {
DisplaySettings g_display;
DeviceNumbers g_devices;
DataInfo CurrentDataInfo;
std::uint32_t generatorRate = 8000;
double amplitudeFactor = 1.0;
bool amplitudeAllChannels = false;
}  // namespace sl
