// Helpers of the program-control tests: a temporary folder tree, a machine
// with a scripted front-end that types keys when the program waits, and the
// console output collected byte by byte.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pc98/machine.h"
#include "pc98/sjis.h"
#include "program.h"
#include "support/test_support.h"

namespace tapvue::testing {

// A folder that is removed with everything in it when the test ends.
using TempTree = testsupport::TempDrive;

// Makes a folder the process's current folder for the life of the object.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() {
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path old_;
};

using testsupport::ScriptedHost;

// A fresh machine and program with the scripted front-end and the console log.
struct ControlRig {
  pc98::Machine machine;
  Program program{machine};
  ScriptedHost host;
  std::string output;

  ControlRig() {
    machine.host = &host;
    machine.console.onByte = testsupport::collectMessages(output);
  }
};

// What the console must have received for a text written in UTF-8.
inline std::string sjis(const std::string& utf8) {
  return pc98::toSjis(utf8);
}

// The trailer file of 26 bytes: key 1Dh pressed at tick 100 and released at
// 120, version 0203h, start 93-04-04 10:20:30, title "AB".
inline std::vector<uint8_t> smallTrailerFile() {
  return {0x00, 0x00, 0x00, 0x1D, 0x64, 0x00, 0x9D, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x03, 0x02, 0x5D, 0x04, 0x04, 0x0A, 0x14, 0x1E, 0x41, 0x42, 0x00, 0x0D, 0x00};
}
// Its summary as printed after the file's name.
inline std::string smallTrailerSummary() {
  return sjis("QARN v-0.3 93-04-04 10:20:30\t\nタイトル：AB");
}

}  // namespace tapvue::testing
