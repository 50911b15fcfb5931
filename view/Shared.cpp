#include "view/Shared.h"

namespace sl {
DisplaySettings g_display;
DataInfo CurrentDataInfo;
std::uint32_t generatorRate = 8000;
}  // namespace sl
