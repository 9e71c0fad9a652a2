// The recorder's core, the same for the window and for a Linux input
// device: PC-9801 key presses and releases with their times, turned into the
// record units of a keystroke data file as the resident recorder writes
// them, with a mark (FFh FFFFh) before the first record of every new
// interval of 65536 ticks. The units go to a temporary file as they come;
// finishing adds the trailer and gives the file its name.
#pragma once

#include <cstdint>
#include <string>

#include "tqtool/output_file.h"

namespace tqtool {

struct RecordOptions {
  std::string outPath;
  std::string titleUtf8;
  std::string device;  // a Linux input device; empty: the window
  bool swapRoll = false;
};

class Recorder {
 public:
  // Opens the output (under a temporary name); false with `error` set.
  bool start(const std::string& path, const TrailerInfo& trailer, std::string& error);
  // A key of the PC-9801 keyboard pressed or released `elapsedMs` after the
  // start. CAPS and kana are locks: each press turns the lock on (a make) or
  // off (a break), and their releases record nothing. A press of a key that
  // is already down (a repeat) records nothing. False once the recording is
  // full (600 intervals).
  bool key(int keyNumber, bool down, int64_t elapsedMs);
  // Writes what is pending to the temporary file.
  bool flush() { return out_.flush(); }
  // Adds the trailer and renames the file; false with `error` set.
  bool finish(std::string& error);

  int64_t presses() const { return presses_; }
  int64_t lastTicks() const { return lastTicks_; }

 private:
  void unit(uint8_t code, uint16_t value);

  OutputFile out_;
  TrailerInfo trailer_;
  bool down_[128] = {};
  bool capsLocked_ = false;
  bool kanaLocked_ = false;
  int interval_ = 0;
  int64_t presses_ = 0;
  int64_t lastTicks_ = 0;
  bool full_ = false;
};

// The start time of a recording made now, in the trailer's form.
void startTimeNow(uint8_t out[6]);

}  // namespace tqtool
