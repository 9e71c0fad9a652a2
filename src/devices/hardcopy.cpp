// The screen hardcopy: the timeline area of the three graphics planes, band by
// band, as 24-dot bit images for a dot-matrix printer, in the default command
// set or in ESC/P (chosen once by the environment variable PRINTER). Every
// non-black pixel becomes a square of n x n printer dots.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "devices/devices.h"
#include "platform/console_services.h"
#include "program.h"

namespace tapvue {

namespace {

using pc98::GraphicsMemory;

constexpr int kPinsPerBand = 24;
constexpr int kMaxDots = 2448;  // the widest line of dots a printout may carry
constexpr int kEnvBufferSize = 98;

void send(Program& p, std::string_view bytes) {
  for (char c : bytes) p.machine.printer.putByte(static_cast<uint8_t>(c));
}

// Any plane set at a pixel: not black. Lines below the screen are never shown,
// so whatever their bytes hold, they print as black.
bool lit(const GraphicsMemory& g, int x, int y) {
  if (y < 0 || y >= GraphicsMemory::kHeight || x < 0 || x >= GraphicsMemory::kWidth) return false;
  const int offset = y * GraphicsMemory::kBytesPerLine + x / 8;
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
  return ((g.plane[0][offset] | g.plane[1][offset] | g.plane[2][offset]) & mask) != 0;
}

// The 8 pixels of byte column `column` from x0 on a line, any plane set.
uint8_t litByte(const GraphicsMemory& g, int x0, int column, int y) {
  if (y < 0 || y >= GraphicsMemory::kHeight) return 0;
  const int offset = y * GraphicsMemory::kBytesPerLine + x0 / 8 + column;
  return g.plane[0][offset] | g.plane[1][offset] | g.plane[2][offset];
}

}  // namespace

int envGet(Program& p, const char* name, char* buffer, int size) {
  if (size <= 0) return 0;
  buffer[0] = '\0';
  const size_t nameLength = std::strlen(name);
  for (const std::string& entry : p.machine.environment) {
    if (entry.empty()) break;  // the block's end
    if (entry.size() <= nameLength || entry.compare(0, nameLength, name) != 0 ||
        entry[nameLength] != '=') {
      continue;
    }
    const size_t valueLength = entry.size() - nameLength - 1;
    // A value that does not fit is not taken at all: a cut value could pass
    // for another one.
    if (valueLength + 1 > static_cast<size_t>(size)) return 0;
    std::memcpy(buffer, entry.data() + nameLength + 1, valueLength);
    buffer[valueLength] = '\0';
    return static_cast<int>(valueLength + 1);
  }
  return 0;
}

void setDotSize(Program& p, int n) {
  if (n >= 1 && n <= 4) p.hardcopy.dotSize = static_cast<int16_t>(n);
}

void printBand(Program& p, int x0, int firstLine, int width) {
  const GraphicsMemory& g = p.machine.graphics;
  // A band is never printed without a size: 2 is the size a printout starts with.
  const int n = p.hardcopy.dotSize >= 1 && p.hardcopy.dotSize <= 4 ? p.hardcopy.dotSize : 2;
  const int lines = kPinsPerBand / n;
  const bool escP = p.hardcopy.commandSet == CommandSet::kEscP;
  // Never past the right edge of a pixel line.
  x0 = std::clamp(x0, 0, GraphicsMemory::kWidth) & ~7;
  width = std::clamp(width, 0, GraphicsMemory::kWidth - x0);

  // The used width: up to the rightmost byte column with a lit pixel.
  int used = 0;
  for (int column = width / 8 - 1; column >= 0 && used == 0; --column) {
    for (int line = 0; line < lines; ++line) {
      if (litByte(g, x0, column, firstLine + line) != 0) {
        used = 8 * (column + 1);
        break;
      }
    }
  }
  if (used > 0) {
    const int dots = used * n;
    if (escP) {
      send(p, std::string_view("\x1b$\0\0", 4));
      const char image[] = {0x1b, 0x2a, 39, static_cast<char>(dots & 0xFF),
                            static_cast<char>(dots >> 8)};
      send(p, std::string_view(image, sizeof image));
    } else {
      send(p,
           "\x1b"
           "F0000");
      char header[16];
      std::snprintf(header, sizeof header, "\x1bJ%04d", dots);
      send(p, header);
    }
    for (int x = 0; x < used; ++x) {
      char column[3] = {0, 0, 0};
      for (int pin = 0; pin < kPinsPerBand; ++pin) {
        if (!lit(g, x0 + x, firstLine + pin / n)) continue;
        const int bit = escP ? 7 - pin % 8 : pin % 8;
        column[pin / 8] = static_cast<char>(column[pin / 8] | (1 << bit));
      }
      for (int copy = 0; copy < n; ++copy) send(p, std::string_view(column, 3));
    }
  }
  send(p, "\r\n");
}

void hardcopy(Program& p, int x0, int y0, int x1, int y1) {
  if (p.hardcopy.dotSize == 0) setDotSize(p, 2);
  if (p.hardcopy.commandSet == CommandSet::kNotChosen) {
    char value[kEnvBufferSize];
    p.hardcopy.commandSet = CommandSet::kDefault;
    if (envGet(p, "PRINTER", value, sizeof value) > 0 && std::strcmp(value, "ESC/P") == 0) {
      p.hardcopy.commandSet = CommandSet::kEscP;
    }
  }
  const int n = p.hardcopy.dotSize;
  const bool escP = p.hardcopy.commandSet == CommandSet::kEscP;

  // A rectangle reaching off the screen is taken as far as it lies on it
  // (the last band may still reach below the screen's last line).
  x0 = std::clamp(x0, 0, GraphicsMemory::kWidth) & ~7;
  x1 = std::min(x1, GraphicsMemory::kWidth);
  y0 = std::clamp(y0, 0, GraphicsMemory::kHeight);
  y1 = std::clamp(y1, y0, GraphicsMemory::kHeight);
  int width = x1 - x0;
  if (width < 0) width = 0;
  width = (width + 7) & ~7;
  if (x0 + width > GraphicsMemory::kWidth) width = GraphicsMemory::kWidth - x0;
  if (width * n > kMaxDots) width = kMaxDots / n;
  width &= ~7;
  const int height = y1 - y0;

  p.machine.noteWork();
  send(p, escP ? std::string_view("\x1b"
                                  "A\x08",
                                  3)
               : std::string_view("\x1bT18"));
  for (int y = 0; y < height; y += kPinsPerBand / n) printBand(p, x0, y0 + y, width);
  send(p, escP ? "\x1b"
                 "2\r\n"
               : "\x1b"
                 "A\r\n");
  p.machine.printer.flush();
}

void hardcopyCommand(Program& p, int width) {
  printText(p.machine, "\nhardcopy size? < (1,2,3,4,y,n)\a");
  const uint8_t key = conGetChar(p.machine);
  const bool size = key >= '1' && key <= '4';
  if (size) setDotSize(p, key - '0');
  graphicsShow(p.machine);
  if (!size && key != 'y' && key != 'Y') return;
  printText(p.machine, "\n\e[5m*****ハードコピー中 ******\e[m");
  hardcopy(p, 0, 0, width, GraphicsMemory::kHeight);
  bell(p.machine);
}

}  // namespace tapvue
