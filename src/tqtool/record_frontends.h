// The two recorders' front-ends: tqtool's own SDL window, and a Linux input
// device through libevdev. Both return an exit status (0, or 1 with a
// message on standard error) and leave a complete file or none.
#pragma once

#include "tqtool/recorder.h"

namespace tqtool {

int recordFromWindow(const RecordOptions& options, const TrailerInfo& trailer);
int recordFromDevice(const RecordOptions& options, const TrailerInfo& trailer);

// The PC-9801 key number of a Linux input key code (KEY_A, ...) through the
// window's own map, or -1.
int keyNumberOfLinuxKey(unsigned code, bool swapRoll);

}  // namespace tqtool
