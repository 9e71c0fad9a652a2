// Graphics memory primitives: the scroll region with its block-move scrolling
// and clearing, and the cursor sprite, an exclusive-or image on the green
// plane whose covered bytes are saved and put back. All of them write the
// planes directly; the scrolling and clearing act on the three planes alike.
#include "display/graphics_primitives.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pc98/machine.h"

namespace tapvue {

namespace {

using pc98::GraphicsMemory;
constexpr int kLineBytes = GraphicsMemory::kBytesPerLine;
constexpr int kLines = GraphicsMemory::kHeight;

// The arrow with its tip at the top-left pixel, 16 lines of 16 pixels.
constexpr uint16_t kCursorSprite[16] = {0x8000, 0xE000, 0xF800, 0xFE00, 0xFF80, 0xFFE0,
                                        0xFFF8, 0xFFFC, 0xFC00, 0xEF00, 0xEF00, 0xC780,
                                        0xC780, 0x83C0, 0x03E0, 0x0180};

int regionStartLine(const GraphicsPrimitives& gmem) {
  return gmem.scrollStart / kLineBytes;
}
int regionEndLine(const GraphicsPrimitives& gmem) {
  return gmem.scrollEnd / kLineBytes;
}

// Blackens lines [first, first + n) of the three planes, kept to the screen.
void blackenLines(GraphicsPrimitives& gmem, pc98::Machine& machine, int first, int n) {
  const int64_t last = int64_t{first} + std::max(n, 0);  // no overflow for any n
  const int from = std::clamp(first, 0, kLines);
  const int to = static_cast<int>(std::clamp<int64_t>(last, from, kLines));
  if (to <= from) return;
  for (auto& plane : machine.graphics.plane) {
    std::memset(plane + from * kLineBytes, 0, static_cast<size_t>(to - from) * kLineBytes);
  }
  auto& rows = gmem.rowTimeAtLine;
  std::fill(rows.begin() + from, rows.begin() + to, GraphicsPrimitives::kNoRowTime);
}

// Moves `count` lines from line `from` to line `to` in the three planes.
void moveLines(GraphicsPrimitives& gmem, pc98::Machine& machine, int from, int to, int count) {
  if (count <= 0) return;
  for (auto& plane : machine.graphics.plane) {
    std::memmove(plane + to * kLineBytes, plane + from * kLineBytes,
                 static_cast<size_t>(count) * kLineBytes);
  }
  auto& rows = gmem.rowTimeAtLine;
  std::memmove(rows.data() + to, rows.data() + from, static_cast<size_t>(count) * sizeof rows[0]);
}

// Whether the sprite byte at this offset lies on the sprite's own line and
// inside the plane: a sprite near the right edge is cut at the line's end
// instead of spilling onto the left edge of the next line.
bool spriteByteFits(int lineStart, int offset) {
  return offset < lineStart + kLineBytes && offset < GraphicsMemory::kPlaneBytes;
}

}  // namespace

void setScrollRegion(GraphicsPrimitives& gmem, int a, int b) {
  const int low = std::clamp(std::min(a, b), 0, kLines);
  const int high = std::clamp(std::max(a, b), 0, kLines);
  gmem.scrollStart = low * kLineBytes;
  gmem.scrollEnd = high * kLineBytes;
}

void scrollRegionUp(GraphicsPrimitives& gmem, pc98::Machine& machine, int n) {
  const int start = regionStartLine(gmem);
  const int end = regionEndLine(gmem);
  if (n <= 0 || end <= start) return;
  // A scroll by the region's height or more leaves nothing to move: the whole
  // region becomes black, and the clearing stops at the region's end rather
  // than reaching into the lines below it.
  const int height = end - start;
  if (n >= height) {
    blackenLines(gmem, machine, start, height);
    return;
  }
  moveLines(gmem, machine, start + n, start, height - n);
  blackenLines(gmem, machine, end - n, n);
}

void scrollRegionDown(GraphicsPrimitives& gmem, pc98::Machine& machine, int n) {
  const int start = regionStartLine(gmem);
  const int end = regionEndLine(gmem);
  if (n <= 0 || end <= start) return;
  const int height = end - start;
  if (n >= height) {  // callers keep n below the height; nothing is left to move
    blackenLines(gmem, machine, start, height);
    return;
  }
  moveLines(gmem, machine, start, start + n, height - n);
  blackenLines(gmem, machine, start, n);
}

void clearLines(GraphicsPrimitives& gmem, pc98::Machine& machine, int n, int where) {
  if (n <= 0) return;
  int first = 0;
  switch (where & 3) {
    case 0:
      first = regionStartLine(gmem);
      break;
    case 1:
      first = regionEndLine(gmem) - n;
      break;
    case 2:
      first = 0;
      break;
    case 3:
      first = kLines - n;
      // Lines cleared for text: the viewer redraws what they covered.
      gmem.textBandTop = std::max(0, std::min(gmem.textBandTop, first));
      break;
  }
  // Kept to the 400 lines of the screen whatever n is.
  blackenLines(gmem, machine, first, n);
}

void showCursorSprite(GraphicsPrimitives& gmem, pc98::Machine& machine, int x, int y) {
  // No check for a sprite already shown: after a command that redrew the
  // screen the old sprite is gone, and putting back its saved bytes would
  // spoil the new picture. Callers hide a sprite that is still there.
  if (x < 0 || x >= GraphicsMemory::kWidth || y < 0 || y >= kLines) return;
  machine.noteWork();
  const int origin = y * kLineBytes + x / 8;
  const int shift = x % 8;
  uint8_t* green = machine.graphics.plane[GraphicsMemory::kGreen];
  gmem.cursorOffset = origin;
  // The sprite belongs to the window it stands in: it is cut at the end of
  // the scroll region rather than drawn over the window below.
  int lines = 16;
  if (y < regionEndLine(gmem)) lines = std::min(lines, regionEndLine(gmem) - y);
  gmem.cursorLines = lines;
  for (int i = 0; i < lines; ++i) {
    const int lineStart = (y + i) * kLineBytes;
    const uint32_t bits = (static_cast<uint32_t>(kCursorSprite[i]) << 8) >> shift;
    for (int j = 0; j < 3; ++j) {
      const int offset = origin + i * kLineBytes + j;
      if (!spriteByteFits(lineStart, offset)) {
        gmem.cursorSaved[i][j] = 0;
        continue;
      }
      gmem.cursorSaved[i][j] = green[offset];
      green[offset] ^= static_cast<uint8_t>(bits >> (16 - 8 * j));
    }
  }
}

void hideCursorSprite(GraphicsPrimitives& gmem, pc98::Machine& machine) {
  if (gmem.cursorOffset < 0) return;
  machine.noteWork();
  const int origin = gmem.cursorOffset;
  const int firstLine = origin / kLineBytes;
  uint8_t* green = machine.graphics.plane[GraphicsMemory::kGreen];
  for (int i = 0; i < gmem.cursorLines && i < 16; ++i) {
    const int lineStart = (firstLine + i) * kLineBytes;
    for (int j = 0; j < 3; ++j) {
      const int offset = origin + i * kLineBytes + j;
      if (spriteByteFits(lineStart, offset)) green[offset] = gmem.cursorSaved[i][j];
    }
  }
  gmem.cursorOffset = -1;
}

}  // namespace tapvue
