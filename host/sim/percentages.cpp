// Stand-in for the host module `Percentages`: it must be loadable; nothing in it is called.
#include "host/percentages.h"

extern "C" HOST_API int percentages_version() { return 1; }
