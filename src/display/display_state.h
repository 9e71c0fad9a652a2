// State of the timeline display: the renderer's special-key state, the key
// table choice, the graphics memory primitives and the graphics library's
// parameter block.
#pragma once

#include <array>
#include <cstdint>

namespace tapvue {

struct Renderer {
  // SHIFT, CAPS, kana, GRPH, CTRL as last seen in the records (bits 0 to 4).
  uint16_t modifierState = 0;
};

// Where key labels come from: no driver tables at all; a driver table held
// and used; the built-in tables, the driver's being there but not used.
enum class KeyTableMode : uint16_t { kNoDriver = 0, kDriverTable = 1, kBuiltIn = 2 };

struct KeyTables {
  uint16_t modifierMask = 0xFFEF;
  KeyTableMode keyTableMode = KeyTableMode::kNoDriver;
  // The far address of the driver's conversion table set last obtained.
  uint32_t tableAddress = 0;
};

struct GraphicsPrimitives {
  // The scroll region as byte offsets (line * 80), end excluded.
  int32_t scrollStart = 0;
  int32_t scrollEnd = 400 * 80;
  // Where the cursor sprite was drawn, or -1 when none is shown, and the
  // green-plane bytes it covers.
  int32_t cursorOffset = -1;
  uint8_t cursorSaved[16][3] = {};
  // The start time of the row whose axis lies on each pixel line, as its
  // label shows it (after any skipped rows), or kNoRowTime. It moves and goes
  // with the pixels, so that it always tells what the screen shows: the
  // status line reads the cursor's time from it.
  static constexpr int32_t kNoRowTime = INT32_MIN;
  std::array<int32_t, 400> rowTimeAtLine = filledRowTimes();

  static constexpr std::array<int32_t, 400> filledRowTimes() {
    std::array<int32_t, 400> a{};
    a.fill(kNoRowTime);
    return a;
  }
  // How many of the sprite's 16 lines were drawn (it is cut at the end of
  // the scroll region).
  int cursorLines = 16;
  // The first of the lines at the bottom of the screen cleared so that text
  // over them can be read (400: none), kept until the viewer redraws them.
  int textBandTop = 400;
};

struct GraphicsLibrary {
  uint8_t parameterBlock[13] = {};
  bool initialised = false;  // GINIT has run at least once
  // Vectors C0h, C5h and 83h as they were before the first GINIT.
  uint32_t savedC0 = 0;
  uint32_t savedC5 = 0;
  uint32_t saved83 = 0;
};

}  // namespace tapvue
