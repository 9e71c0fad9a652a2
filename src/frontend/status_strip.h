// The status strip under the emulated screen: its text, made from the
// snapshot the program hands over (the time under the cursor, the marker, the
// window, the place in the data, the locks) and a line of the front-end's own
// messages; and its pixels for the window. The emulated screen is never
// touched: the strip lies below it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc98/host.h"
#include "pc98/screen_image.h"

namespace tapvue {

constexpr int kStatusColumns = 80;  // of 8 pixels: the strip is 640 pixels wide
constexpr int kStatusLines = 2;
constexpr int kStatusHeight = kStatusLines * 16 + 4;

// A time of the recording, ticks of 10 ms, as h:mm:ss.cc (negative: "-").
std::string clockText(int64_t ticks);
// Seconds with two decimals and a sign: "+3.45".
std::string secondsText(int64_t ticks);

// The two lines of the strip, UTF-8, each at most kStatusColumns columns
// (a wide character takes two). shiftState: the keyboard's (CAPS, kana);
// message: the front-end's message for the second line, or empty.
std::vector<std::string> statusLines(const pc98::ViewSnapshot& s, uint8_t shiftState,
                                     const std::string& message);

// Draws the lines into 640 x kStatusHeight pixels (0xRRGGBB), white on dark
// grey, in the font of the text screen.
void drawStatusStrip(const std::vector<std::string>& lines, const pc98::UnifontGlyphs& font,
                     std::vector<uint32_t>& rgb);

}  // namespace tapvue
