// The hardcopy of every kind of screen on the virtual printer: the program
// prints through the option menu, the printer's decoder turns the bytes into
// a page, and the page must show, dot for dot, the lit pixels of the screen's
// planes, at every size and in both command sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "devices/devices.h"
#include "pc98/print_decoder.h"
#include "viewer/viewer_fixture.h"

namespace fs = std::filesystem;

namespace tapvue {
namespace {

using pc98::GraphicsMemory;
using pc98::PrintedPage;
using viewertest::keyStep;
using viewertest::Recording;
using viewertest::Step;
using viewertest::typed;
using viewertest::ViewerRig;

// Typing of every kind for a minute and a half, with gaps that skip rows.
Recording typing() {
  Recording rec;
  const uint8_t keys[] = {0x1D, 0x70, 0x12, 0x34, 0x01, 0x74, 0x1C, 0x26};
  int32_t t = 20;
  for (int i = 0; i < 120; ++i) {
    rec.tap(t, keys[i % 8]);
    t += i % 37 == 36 ? 2000 : 45 + (i * 13) % 70;
  }
  return rec;
}

struct Screen {
  const char* kind;
  std::function<std::vector<Step>()> keys;  // typed before the hardcopy
  bool pattern = false;                     // planes filled by hand instead
};

// Pixels in every colour over the whole screen, the edges included, and lit
// bytes below the visible lines.
void drawPattern(GraphicsMemory& g) {
  for (int y = 0; y < GraphicsMemory::kHeight; ++y) {
    for (int x = 0; x < GraphicsMemory::kWidth; ++x) {
      if ((x * 5 + y * 11) % 13 == 0 || x == 0 || y == 399 || x == 635) {
        g.setPixel(x, y, 1 + (x + 3 * y) % 7);
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    for (int o = GraphicsMemory::kVisibleBytes; o < GraphicsMemory::kPlaneBytes; ++o) {
      g.plane[k][o] = 0xFF;
    }
  }
}

TEST(VirtualPrinter, EveryScreenPrintsAsItsLitPixels) {
  using namespace pc98::keynum;
  const Screen screens[] = {
      {"the first page", [] { return std::vector<Step>{}; }},
      {"further on, with the time-scale ruler", [] { return typed("  t"); }},
      {"split into windows, with the cursor",
       [] {
         std::vector<Step> s = {keyStep(kDown), keyStep(kDown), keyStep(kDown), keyStep(kRight)};
         for (const Step& k : typed("\x17")) s.push_back(k);
         s.push_back(keyStep(kDown));
         return s;
       }},
      {"every colour everywhere", [] { return std::vector<Step>{}; }, true},
  };
  testsupport::TempDrive folder;
  for (const Screen& screen : screens) {
    for (bool escP : {false, true}) {
      for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(std::string(screen.kind) + (escP ? ", ESC/P" : ", default set") + ", size " +
                     std::to_string(n));
        ViewerRig rig(typing());
        rig.machine.environment = {"PATH=/bin"};
        if (escP) rig.machine.environment.push_back("PRINTER=ESC/P");
        const fs::path file = folder / "printout.bin";
        std::string error;
        ASSERT_TRUE(rig.machine.printer.configure(file.string(), error)) << error;
        if (screen.pattern) {
          drawPattern(rig.machine.graphics);
        } else {
          // The command loop draws the screen and waits for the next key,
          // which never comes: the screen stays as it is shown.
          for (const Step& k : screen.keys()) rig.host.script.push_back(k);
          try {
            commandLoop(rig.p);
          } catch (const pc98::HostExit&) {
          }
        }
        // The option menu's hardcopy, answered with the size.
        for (const Step& k : typed(std::to_string(n))) rig.host.script.push_back(k);
        hardcopyCommand(rig.p, rig.p.view.rowWidth + 36);
        rig.machine.printer.flush();
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        in.close();
        fs::remove(file);
        const PrintedPage page = pc98::decodePrintout(bytes.str());
        ASSERT_EQ(page.commandSet,
                  escP ? PrintedPage::CommandSet::EscP : PrintedPage::CommandSet::Default);

        // What the hardcopy takes: the timeline area raised to whole bytes,
        // 608 pixels at most at size 4.
        const int width = std::min(
            {(rig.p.view.rowWidth + 36 + 7) / 8 * 8, GraphicsMemory::kWidth, 2448 / n / 8 * 8});
        auto lit = [&](int x, int y) {
          return x < width && y < GraphicsMemory::kHeight &&
                 rig.machine.graphics.colourAt(x, y) != 0;
        };
        int rightmost = -1;
        int litPixels = 0;
        for (int y = 0; y < GraphicsMemory::kHeight; ++y) {
          for (int x = 0; x < width; ++x) {
            if (lit(x, y)) {
              rightmost = std::max(rightmost, x);
              ++litPixels;
            }
          }
        }
        ASSERT_GT(litPixels, 100) << "the screen shows nothing to print";
        // The paper is as wide as the rightmost dot.
        EXPECT_EQ(page.width, (rightmost + 1) * n);
        // The bands cover the screen; the last line feed adds 1/6 inch.
        const int bands = (GraphicsMemory::kHeight + 24 / n - 1) / (24 / n);
        EXPECT_EQ(page.height, bands * 24 + (escP ? 30 : 27));
        int wrong = 0;
        for (int r = 0; r < page.height && wrong < 5; ++r) {
          for (int q = 0; q < page.width && wrong < 5; ++q) {
            if (page.dot(q, r) != lit(q / n, r / n)) {
              ++wrong;
              ADD_FAILURE() << "dot " << q << ", " << r;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tapvue
