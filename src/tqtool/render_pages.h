// The whole recording as pages of timeline rows, drawn by the viewer's own
// renderer on a machine of our own, one page per screen of eight rows, each
// page with its number and the times of its rows in the margin; as one PDF or
// as PNG pages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc98 {
struct GraphicsMemory;
}

namespace tqtool {

struct RenderOptions {
  int rowTicks = 300;  // ticks of 10 ms per row, 1 to 32767
  bool png = false;    // PNG pages instead of one PDF
};

struct RenderResult {
  int pages = 0;
  std::vector<int32_t> rowStarts;  // the time at the left edge of every row drawn
  std::vector<std::string> files;  // the files written
};

// Called with the done and total bytes of the data area as the pages are
// drawn, and with each page's screen before it is put on the page.
struct RenderHooks {
  std::function<void(int64_t done, int64_t total)> progress;
  std::function<void(const pc98::GraphicsMemory& screen, int page)> page;
};

// Returns 0, or 1 when the input cannot be read (or is not keystroke data)
// or the output cannot be written; `error` says why. Nothing is left
// behind on failure.
int renderRecording(const std::string& in, const std::string& out, const RenderOptions& options,
                    const RenderHooks& hooks, RenderResult& result, std::string& error);

// A time as h:mm:ss.cc.
std::string clockTime(int64_t ticks);

}  // namespace tqtool
