// The strategy module's own failures: halvorn::Error, declared with the module's public
// operations.
#pragma once

#include "strategy/halvorn.h"
