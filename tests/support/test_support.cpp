// Shared helpers of the tests.
#include "support/test_support.h"
