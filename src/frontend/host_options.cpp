// STUB: to be replaced.
#include "frontend/host_options.h"
