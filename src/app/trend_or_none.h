// The trend window, or none where Qt Charts is missing: Debian has no source
// of Qt Charts to build for Windows, so the Windows window goes without it.
#pragma once

#ifdef TTR_TREND
#include "trend/trend.h"
#else
namespace ttr::trend {
class Trend {};
}  // namespace ttr::trend
#endif
