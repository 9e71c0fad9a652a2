// Recording from tqtool's own window: keys are taken as SDL scancodes with
// text input stopped and mapped by position with the viewer window's map.
// The window shows the elapsed time and the number of keys; it sleeps in
// SDL_WaitEventTimeout between events and wakes once a second for the clock.
// Closing the window, or SIGINT or SIGTERM (which SDL turns into a quit
// event), ends the recording with a complete file.
#include <SDL.h>
#include <cairo.h>

#include <cstdio>
#include <string>

#include "frontend/window_key_map.h"
#include "tqtool/record_frontends.h"
#include "tqtool/render_pages.h"

namespace tqtool {

using tapvue::mapScancode;
using tapvue::specialKeyNumber;

namespace {

constexpr int kWidth = 480, kHeight = 120;

void drawStatus(cairo_surface_t* surface, const std::string& title, int64_t ticks,
                int64_t presses) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 28);
  cairo_set_source_rgb(cr, 1, 0.2, 0.2);
  cairo_arc(cr, 28, 44, 10, 0, 6.2832);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  std::string clock = clockTime(ticks);
  clock.erase(clock.find('.'));
  const std::string line = clock + "    " + std::to_string(presses) + " keys";
  cairo_move_to(cr, 50, 54);
  cairo_show_text(cr, line.c_str());
  // The title may be Japanese: GNU Unifont's Japanese face has every glyph.
  cairo_select_font_face(cr, "Unifont-JP", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 16);
  cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
  cairo_move_to(cr, 20, 90);
  cairo_show_text(cr, title.empty() ? "recording; close the window to end"
                                    : (title + " - close the window to end").c_str());
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

}  // namespace

int recordFromWindow(const RecordOptions& options, const TrailerInfo& trailer) {
  // The output first: a file that cannot be written is said before any window.
  Recorder recorder;
  std::string error;
  if (!recorder.start(options.outPath, trailer, error)) {
    std::fprintf(stderr, "tqtool record: %s\n", error.c_str());
    return 1;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "tqtool record: cannot open a window (%s)\n", SDL_GetError());
    return 1;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy") &&
      !(asked && *asked)) {
    std::fprintf(stderr,
                 "tqtool record: cannot open a window (no display); record from a keyboard "
                 "device with --device /dev/input/eventN\n");
    SDL_Quit();
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("tqtool record", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, kWidth, kHeight, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                      SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                                  : nullptr;
  auto closeAll = [&] {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  };
  if (!texture) {
    std::fprintf(stderr, "tqtool record: cannot open a window (%s)\n", SDL_GetError());
    closeAll();
    return 1;
  }
  SDL_StopTextInput();

  cairo_surface_t* status = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  const uint32_t startMs = SDL_GetTicks();
  int64_t shownSecond = -1, shownPresses = -1;
  bool running = true, full = false;
  while (running) {
    const uint32_t now = SDL_GetTicks();
    const int64_t elapsed = static_cast<int64_t>(now - startMs);
    if (elapsed / 1000 != shownSecond || recorder.presses() != shownPresses) {
      shownSecond = elapsed / 1000;
      shownPresses = recorder.presses();
      drawStatus(status, options.titleUtf8, elapsed / 10, shownPresses);
      SDL_UpdateTexture(texture, nullptr, cairo_image_surface_get_data(status),
                        cairo_image_surface_get_stride(status));
      SDL_RenderClear(renderer);
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      SDL_RenderPresent(renderer);
      std::string clock = clockTime(elapsed / 10);
      clock.erase(clock.find('.'));
      const std::string title =
          "tqtool record " + clock + " " + std::to_string(shownPresses) + " keys";
      SDL_SetWindowTitle(window, title.c_str());
      recorder.flush();
    }
    SDL_Event e;
    const int wait = static_cast<int>(1000 - elapsed % 1000);
    if (!SDL_WaitEventTimeout(&e, wait)) continue;
    do {
      if (e.type == SDL_QUIT ||
          (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        running = false;
      } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        shownPresses = -1;  // show it again
      } else if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && !e.key.repeat) {
        const SDL_Scancode sc = e.key.keysym.scancode;
        int key = specialKeyNumber(sc);
        if (key < 0) key = mapScancode(sc, options.swapRoll).keyNumber;
        const int64_t at = static_cast<int64_t>(e.key.timestamp) - static_cast<int64_t>(startMs);
        if (key >= 0 && !recorder.key(key, e.type == SDL_KEYDOWN, at)) {
          full = true;
          running = false;
        }
      }
    } while (running && SDL_PollEvent(&e));
  }
  cairo_surface_destroy(status);
  closeAll();
  if (full) std::fprintf(stderr, "tqtool record: the recording is full (600 intervals)\n");
  if (!recorder.finish(error)) {
    std::fprintf(stderr, "tqtool record: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "tqtool record: %lld keys in %s written to %s\n",
               static_cast<long long>(recorder.presses()), clockTime(recorder.lastTicks()).c_str(),
               options.outPath.c_str());
  return 0;
}

}  // namespace tqtool
