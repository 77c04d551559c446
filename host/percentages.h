// The host module `Percentages` as the strategy sees it.
//
// The strategy calls nothing of it, but the strategy module requires it: loading the strategy
// module fails when `Percentages` cannot be loaded. `percentages_version` is the operation
// through which that requirement is linked on systems whose linker imports a library only for
// what is used of it.
#pragma once

#include "platform/export.h"

extern "C" HOST_API int percentages_version();
