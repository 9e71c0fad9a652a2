// Pages of timeline rows through drawNextRow, the renderer the viewer draws its
// windows with, and their pages through cairo.
#include "tqtool/render_pages.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "data/file_format.h"
#include "data/reader.h"
#include "display/graphics_library.h"
#include "display/renderer.h"
#include "pc98/machine.h"
#include "pc98/screen_image.h"
#include "pc98/sjis.h"
#include "program.h"
#include "tqtool/output_file.h"
#include "tqtool/recording.h"
#include "tqtool/report.h"
#include "viewer/view.h"

namespace tqtool {

namespace {

constexpr int kRowsPerPage = 8;
constexpr int kRowHeight = 50;
constexpr int kFirstBaseline = 25;
// Page layout in points (PDF) or half pixels (PNG): the screen of 640 x 400
// with a margin for the row times on the left, the title above and the page
// number below.
constexpr double kLeft = 96, kTop = 44, kRight = 20, kBottom = 36;
constexpr double kPageWidth = kLeft + 640 + kRight, kPageHeight = kTop + 400 + kBottom;
constexpr int kPngScale = 2;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

Surface screenSurface(const pc98::GraphicsMemory& g) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 400));
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < 400; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < 640; ++x) line[x] = pc98::digitalColour(g.colourAt(x, y));
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

void drawPage(cairo_t* cr, const pc98::GraphicsMemory& g, const std::string& title, int page,
              const std::vector<int32_t>& rowStarts, int rowTicks) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  Surface screen = screenSurface(g);
  cairo_save(cr);
  cairo_translate(cr, kLeft, kTop);
  cairo_set_source_surface(cr, screen.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, 640, 400);
  cairo_fill(cr);
  cairo_restore(cr);

  // The title may be Japanese: GNU Unifont's Japanese face has every glyph.
  cairo_set_source_rgb(cr, 0, 0, 0);
  showUnifontText(cr, kLeft, kTop - 14, title, 12);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // The time at the left edge of each row, level with its axis.
  cairo_set_font_size(cr, 10);
  for (size_t i = 0; i < rowStarts.size(); ++i) {
    const std::string t = clockTime(rowStarts[i]);
    cairo_move_to(cr, 8, kTop + kFirstBaseline + kRowHeight * static_cast<double>(i) + 4);
    cairo_show_text(cr, t.c_str());
  }
  if (!rowStarts.empty()) {
    char footer[160];
    std::snprintf(footer, sizeof footer, "page %d    %s to %s    %.2f s per row", page,
                  clockTime(rowStarts.front()).c_str(),
                  clockTime(rowStarts.back() + rowTicks).c_str(), rowTicks / 100.0);
    cairo_move_to(cr, kLeft, kPageHeight - 14);
    cairo_show_text(cr, footer);
  }
}

bool bandDrawn(const pc98::GraphicsMemory& g, int baseline) {
  const int top = std::max(0, baseline - kFirstBaseline), bottom = std::min(400, top + kRowHeight);
  for (int k = 0; k < 3; ++k) {
    for (int i = top * 80; i < bottom * 80; ++i)
      if (g.plane[k][i]) return true;
  }
  return false;
}

}  // namespace

std::string clockTime(int64_t ticks) {
  char b[48];
  if (ticks < 0) ticks = 0;
  std::snprintf(b, sizeof b, "%lld:%02lld:%02lld.%02lld", static_cast<long long>(ticks / 360000),
                static_cast<long long>(ticks / 6000 % 60), static_cast<long long>(ticks / 100 % 60),
                static_cast<long long>(ticks % 100));
  return b;
}

int renderRecording(const std::string& in, const std::string& out, const RenderOptions& options,
                    const RenderHooks& hooks, RenderResult& result, std::string& error) {
  namespace fs = std::filesystem;
  result = RenderResult{};
  std::error_code ec;
  pc98::Machine machine;
  tapvue::Program p(machine);
  std::string summary;
  if (!openKeystrokeFile(in, p, summary, error)) return 1;
  const int handle = p.control.inputHandle;
  std::string console;
  machine.consoleListener = [&console](std::string_view b) { console.append(b); };
  for (char& c : summary)
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  const std::string title = fs::path(in).filename().string() + "   " + summary;
  if (p.file.dataEnd <= p.file.dataStart) {
    machine.dos.close(handle);
    error = in + ": the data area is empty";
    return 1;
  }
  const int64_t total = std::max<int64_t>(p.file.dataEnd - p.file.dataStart, 1);

  tapvue::GINIT(p.lio, p.machine);
  tapvue::GSCREEN(p.lio, p.machine, 3, 1, 0, 1);
  tapvue::setScale(p, 600, options.rowTicks);
  tapvue::openReader(tapvue::readerOf(p), handle, p.file.dataStart, p.file.dataEnd);
  p.reader.timeHigh = 0;
  p.view.rowStartTime = 0;
  const int rowTicks = p.view.rowTicks;

  // The output: one PDF, or PNG pages under temporary names.
  OutputFile pdfFile;
  Surface pdf;
  std::vector<std::string> pngTemps;
  auto cleanUp = [&] {
    for (const std::string& t : pngTemps) fs::remove(t, ec);
  };
  if (!options.png) {
    if (!pdfFile.open(out, error)) {
      machine.dos.close(handle);
      return 1;
    }
    pdf.reset(cairo_pdf_surface_create(pdfFile.temporaryPath().c_str(), kPageWidth, kPageHeight));
  }

  int status = 0;
  try {
    bool ended = false;
    int page = 0;
    while (!ended) {
      std::memset(machine.graphics.plane, 0, sizeof machine.graphics.plane);
      std::vector<int32_t> starts;
      for (int row = 0; row < kRowsPerPage; ++row) {
        const int y = kFirstBaseline + kRowHeight * row;
        const int32_t before = p.view.rowStartTime;
        int32_t next = before;
        int32_t start = before;
        if (peekNextTime(p, next) && next - before > rowTicks)
          start = before + (next - before) / rowTicks * rowTicks;
        const int32_t drawn = tapvue::drawNextRow(p, y);
        if (drawn < 0) {
          ended = true;
          if (bandDrawn(machine.graphics, y)) starts.push_back(start);
          break;
        }
        starts.push_back(start);
      }
      if (starts.empty()) break;
      ++page;
      result.rowStarts.insert(result.rowStarts.end(), starts.begin(), starts.end());
      if (hooks.page) hooks.page(machine.graphics, page);
      if (pdf) {
        cairo_t* cr = cairo_create(pdf.get());
        drawPage(cr, machine.graphics, title, page, starts, rowTicks);
        cairo_destroy(cr);
        cairo_surface_show_page(pdf.get());
      } else {
        Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                                 static_cast<int>(kPageWidth) * kPngScale,
                                                 static_cast<int>(kPageHeight) * kPngScale));
        cairo_t* cr = cairo_create(image.get());
        cairo_scale(cr, kPngScale, kPngScale);
        drawPage(cr, machine.graphics, title, page, starts, rowTicks);
        cairo_destroy(cr);
        const std::string temp = out + ".tmp-page" + std::to_string(page);
        pngTemps.push_back(temp);
        if (cairo_surface_write_to_png(image.get(), temp.c_str()) != CAIRO_STATUS_SUCCESS) {
          error = out + ": cannot be written";
          status = 1;
          break;
        }
      }
      if (hooks.progress) hooks.progress(p.reader.readerOffset - p.file.dataStart, total);
    }
    result.pages = page;
    if (page == 0) {
      error = in + ": the data area holds no records";
      status = 1;
    }
  } catch (const pc98::ProgramExit&) {
    std::string message;
    for (char c : pc98::sjisToUtf8(console))
      if (c != '\a') message.push_back(c == '\n' ? ' ' : c);
    error = in + ": " + message;
    status = 1;
  }
  machine.dos.close(handle);

  if (pdf) {
    cairo_surface_finish(pdf.get());
    if (status == 0 && cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS) {
      error = out + ": cannot be written";
      status = 1;
    }
    pdf.reset();
    if (status == 0 && !pdfFile.commit(error)) status = 1;
    if (status == 0) result.files.push_back(out);
    return status;
  }
  if (status != 0) {
    cleanUp();
    return status;
  }
  // PNG pages: one page takes the name itself, more are numbered.
  const fs::path base = fs::path(out);
  const std::string stem = (base.parent_path() / base.stem()).string();
  const int digits = std::max<int>(3, static_cast<int>(std::to_string(pngTemps.size()).size()));
  for (size_t i = 0; i < pngTemps.size(); ++i) {
    std::string name = out;
    if (pngTemps.size() > 1) {
      std::string number = std::to_string(i + 1);
      if (number.size() < static_cast<size_t>(digits))
        number.insert(0, static_cast<size_t>(digits) - number.size(), '0');
      name = stem + "-" + number + ".png";
    }
    fs::rename(pngTemps[i], name, ec);
    if (ec) {
      error = name + ": cannot be written";
      cleanUp();
      return 1;
    }
    result.files.push_back(name);
  }
  pngTemps.clear();
  return 0;
}

}  // namespace tqtool
