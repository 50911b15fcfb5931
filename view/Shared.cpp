#include "view/Shared.h"

namespace sl {
DisplaySettings g_display;
DataInfo CurrentDataInfo;
}  // namespace sl
