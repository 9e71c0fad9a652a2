// State of program control: options, the file pattern and its expansion, the
// saved key definitions and the file being viewed.
#pragma once

#include <cstdint>
#include <string>

#include "pc98/dos.h"

namespace tapvue {

struct ControlState {
  uint16_t optionFlags = 0;
  std::string filePattern = "TQ.TQD";
  uint8_t savedRollUp[6] = {};
  uint8_t savedRollDown[6] = {};
  uint8_t savedHelp[6] = {};
  bool keysRedefined = false;
  int inputHandle = 0;
  std::string currentFileName;
  // Set when the expansion refused the pattern (too deep or too long), so
  // that the run ends with a failure status rather than as a success.
  bool patternRefused = false;
  // A file dropped on the window, to be viewed next.
  std::string droppedPath;
  // What the file loop met, so that a run that offered no file can say why
  // (the loop has run; paths the expansion produced; files opened; files
  // asked about or reported on; names that are there but could not be
  // opened).
  bool fileLoopDone = false;
  int pathsFound = 0;
  int filesOpened = 0;
  int filesUnreadable = 0;
  int filesOffered = 0;
};

constexpr int kMaxPatternLevels = 5;
constexpr size_t kMaxNormalisedPattern = 84;
constexpr size_t kMaxBuiltPath = 80;

struct FileNameSearch {
  struct Level {
    std::string prefix;
    std::string component;
    std::string searchPattern;
    std::string matched;
  };
  int levelCount = 0;
  int level = 0;
  Level levels[kMaxPatternLevels + 1];  // 1-based, as levels are counted
  pc98::DiskTransferArea dta;
};

}  // namespace tapvue
