// State of the viewer: the view, the window table, the position pool, the
// command loop and the search.
#pragma once

#include <array>
#include <cstdint>

namespace tapvue {

// A reference to a node of the position pool; kNoNode is none.
using NodeRef = int16_t;
constexpr NodeRef kNoNode = -1;
constexpr int kPositionPoolSize = 400;
constexpr int kMaxWindows = 20;

struct PositionNode {
  NodeRef next = kNoNode;
  uint32_t fileOffset = 0;
  int32_t rowTime = 0;
  int16_t timeHigh = 0;
  uint16_t modifiers = 0;
};

struct WindowEntry {
  NodeRef positions = kNoNode;
  int16_t windowTop = 0;
  int16_t windowBottom = 0;
  int16_t rowHeight = 0;
  int16_t rowsPerWindow = 0;
  int16_t rowWidth = 0;
  int16_t rowTicks = 0;
  int16_t topRowDepth = 0;
};

struct ViewState {
  int16_t windowCount = 1;
  int16_t currentWindow = 0;
  int16_t windowTop = 0;
  int16_t windowBottom = 400;
  int16_t rowHeight = 50;
  int16_t rowsPerWindow = 8;
  int16_t topRowDepth = 0;
  // The scale the renderer and pixelToTicks convert with.
  int16_t rowWidth = 600;
  int16_t rowTicks = 300;
  // The scale the cursor and the bounds checks use; differs from the pair
  // above only while the time-scale command widens the cursor's range.
  int16_t limitWidth = 600;
  int16_t limitTicks = 300;
  int32_t rowStartTime = 0;
  int16_t cursorX = 36;
  int16_t cursorY = 25;
  int16_t cursorState = 0;
  int16_t endOfData = 0;
};

struct PositionPool {
  std::array<PositionNode, kPositionPoolSize> node{};
  NodeRef freePositions = kNoNode;
};

struct CommandState {
  int32_t numericPrefix = 0;
};

// The marker of the status line: a time set with a host key or a right
// click, and the count of key presses between it and the cursor, kept for
// the times it was counted for.
struct MarkerState {
  bool markerSet = false;
  int32_t markerTime = 0;
  bool countKnown = false;
  int32_t countedFrom = 0;
  int32_t countedTo = 0;
  int64_t keysBetween = 0;
};

constexpr int kMaxPatternKeys = 99;
constexpr uint8_t kPatternEnd = 0xFF;
constexpr uint8_t kPatternAnyKey = 0xFE;

struct SearchState {
  std::array<uint8_t, kMaxPatternKeys + 1> keyPattern = {kPatternEnd};
  int32_t searchResumeOffset = 0;
  int16_t searchResumeHigh = 0;
  // Whether searchResume was set in the file being viewed (a hit or a jump).
  bool searchResumeKnown = false;
  // Whether searchResume stands on a record (a jump) rather than just past
  // one (a hit).
  bool searchResumeOnRecord = false;
  int16_t searchLeadEvents = 0;
  int16_t searchLeadTime = 0;
  int32_t endTime = 0x7FFFFFFF;
};

}  // namespace tapvue
