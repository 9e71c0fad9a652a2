// Shared helpers of the tests: a fresh machine and program per case.
#pragma once
