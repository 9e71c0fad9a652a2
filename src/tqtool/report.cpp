// The report's pages and plots. Every plot is a bar chart on a frame with
// labelled axes, drawn by one routine for the PDF pages and the PNG files.
#include "tqtool/report.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tqtool/output_file.h"

namespace tqtool {

// Turns a recording's statistics into a PDF of one text page and four bar charts and, on request,
// the same charts as PNG files. The statistics are first reduced to plain chart descriptions,
// which one drawing routine then scales to either surface, so the numbers are settled before
// drawing starts. Output goes to temporary names; the PDF is committed and the PNGs renamed once
// the pages and plots have been drawn. These names pair with the charts by index, so both lists
// must keep the same order and length.
const char* const kPlotNames[4] = {"intervals", "keys-per-minute", "bursts", "dwell"};

namespace {

constexpr double kPageWidth = 842, kPageHeight = 595;  // A4 landscape, points
constexpr int kPngWidth = 1200, kPngHeight = 800;

// A bar from `from` to `to` on the x axis (in axis units: seconds as log10
// for the log axis, or category index) of height `value`.
struct Bar {
  double from = 0, to = 0, value = 0;
};

// Holds positions in axis units, already in log10 when logX is set; drawChart converts them to
// surface coordinates. xMax must lie above xMin, since the x mapping divides by their difference.
struct Chart {
  std::string title, xLabel, yLabel;
  std::vector<Bar> bars;
  double xMin = 0, xMax = 1;
  bool logX = false;                    // x in log10 of the value
  std::vector<std::string> categories;  // labels of category i at x = i + 0.5
  // NaN stands for no marker.
  double marker = std::nan("");         // a dashed line at this x (axis units)
  std::string markerLabel;
  bool countsY = true;  // the bars count things: whole numbers on the y axis
};

// Rounds the raw step up to 1, 2, 5 or 10 times a power of ten: a range of 37 in 6 steps gives
// 6.17, so 10. The range must be above zero, because its logarithm is taken.
double niceStep(double range, int wanted) {
  const double raw = range / std::max(wanted, 1);
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

std::string label(double v) {
  char b[32];
  // Tick values are built by repeated addition, so a whole number may be off by a tiny rounding
  // error. Whole numbers are printed in full, where %g would turn 1000000 into 1e+06.
  if (std::fabs(v - std::round(v)) < 1e-9) {
    std::snprintf(b, sizeof b, "%.0f", v);
  } else {
    std::snprintf(b, sizeof b, "%g", v);
  }
  return b;
}

// alignX is the share of the text's width lying before x: 0 starts there, 0.5 centres and 1 ends
// there. The shift is made after the rotation, so it runs along the slanted baseline.
void text(cairo_t* cr, double x, double y, const std::string& s, double alignX = 0,
          double angle = 0) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle);
  cairo_move_to(cr, -e.x_advance * alignX, 0);
  cairo_show_text(cr, s.c_str());
  cairo_restore(cr);
}

void drawChart(cairo_t* cr, const Chart& c, double width, double height) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // A PDF page gives 1; a PNG 1200 wide gives about 1.43, and margins, fonts and line widths grow
  // with it.
  const double s = width / 842.0;  // the same proportions on every surface
  const double left = 80 * s, right = width - 30 * s, top = 60 * s, bottom = height - 80 * s;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_size(cr, 18 * s);
  text(cr, left, 35 * s, c.title);

  double yMax = 0;
  for (const Bar& b : c.bars) yMax = std::max(yMax, b.value);
  // An empty chart takes 1 as its range, which keeps zero out of niceStep's logarithm.
  double yStep = niceStep(yMax > 0 ? yMax : 1, 6);
  // A highest count of 2 would give steps of 0.5, which make no sense for counts; they become 1.
  if (c.countsY) yStep = std::max(yStep, 1.0);
  // The axis ends on a whole step: a maximum of 37 with steps of 10 gives 40. It is at least one
  // step high, so Y never divides by zero.
  const double yTop = std::max(yStep, std::ceil(yMax / yStep) * yStep);
  auto X = [&](double v) { return left + (v - c.xMin) / (c.xMax - c.xMin) * (right - left); };
  auto Y = [&](double v) { return bottom - v / yTop * (bottom - top); };

  // Grid and y ticks.
  cairo_set_font_size(cr, 12 * s);
  cairo_set_line_width(cr, 1 * s);
  // The half step of slack keeps the top grid line when the additions overshoot yTop slightly.
  for (double v = 0; v <= yTop + yStep / 2; v += yStep) {
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_move_to(cr, left, Y(v));
    cairo_line_to(cr, right, Y(v));
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, left - 8 * s, Y(v) + 4 * s, label(v), 1);
  }
  // Bars.
  cairo_set_source_rgb(cr, 0.20, 0.40, 0.70);
  for (const Bar& b : c.bars) {
    if (b.value <= 0) continue;
    const double x0 = X(b.from), x1 = X(b.to);
    // The gap is at most a sixth of the bar on each side, so narrow bars keep two thirds of their
    // width.
    const double gap = std::min(1.5 * s, (x1 - x0) / 6);
    cairo_rectangle(cr, x0 + gap, Y(b.value), std::max(x1 - x0 - 2 * gap, 0.5),
                    bottom - Y(b.value));
  }
  cairo_fill(cr);
  // Axes.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.5 * s);
  cairo_move_to(cr, left, top);
  cairo_line_to(cr, left, bottom);
  cairo_line_to(cr, right, bottom);
  cairo_stroke(cr);
  // x ticks.
  cairo_set_line_width(cr, 1 * s);
  if (!c.categories.empty()) {
    const size_t n = c.categories.size();
    // Labels stay at 12 for up to 50 categories, then shrink, down to the floor of 6 on the next
    // line.
    const double fontSize = std::min(12.0, 600.0 / static_cast<double>(n)) * s;
    cairo_set_font_size(cr, std::max(fontSize, 6 * s));
    for (size_t i = 0; i < n; ++i) {
      const double x = X(static_cast<double>(i) + 0.5);
      // Turned 72 degrees to read upwards, with the end of each label at the axis, so long names
      // hang below the plot instead of running into it.
      text(cr, x + 4 * s, bottom + 8 * s, c.categories[i], 1, -M_PI / 2.5);
    }
  } else if (c.logX) {
    for (int d = static_cast<int>(std::ceil(c.xMin)); d <= c.xMax; ++d) {
      const double x = X(d);
      cairo_move_to(cr, x, bottom);
      cairo_line_to(cr, x, bottom + 6 * s);
      cairo_stroke(cr);
      text(cr, x, bottom + 20 * s, label(std::pow(10.0, d)), 0.5);
      // Short ticks at 2 to 9 times the decade, unevenly spaced as the log scale demands, stopping
      // before the right edge.
      for (int m = 2; m < 10 && d + std::log10(m) < c.xMax; ++m) {
        const double xm = X(d + std::log10(m));
        cairo_move_to(cr, xm, bottom);
        cairo_line_to(cr, xm, bottom + 3 * s);
        cairo_stroke(cr);
      }
    }
  } else {
    const double step = niceStep(c.xMax - c.xMin, 10);
    // Starts at the first multiple of the step not below xMin; the small slack keeps the last tick
    // despite rounding.
    for (double v = std::ceil(c.xMin / step) * step; v <= c.xMax + step / 1000; v += step) {
      const double x = X(v);
      cairo_move_to(cr, x, bottom);
      cairo_line_to(cr, x, bottom + 6 * s);
      cairo_stroke(cr);
      text(cr, x, bottom + 20 * s, label(v), 0.5);
    }
  }
  // Also drops an infinite marker, which is what a threshold of zero becomes on the log axis.
  if (!std::isnan(c.marker) && c.marker >= c.xMin && c.marker <= c.xMax) {
    const double dash[] = {6 * s, 4 * s};
    cairo_set_source_rgb(cr, 0.80, 0.10, 0.10);
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, X(c.marker), top);
    cairo_line_to(cr, X(c.marker), bottom);
    cairo_stroke(cr);
    // The PDF pages share one cairo context, so a dash left set would carry over to the next
    // chart's grid and axes.
    cairo_set_dash(cr, nullptr, 0, 0);
    text(cr, X(c.marker) + 4 * s, top + 14 * s, c.markerLabel);
    cairo_set_source_rgb(cr, 0, 0, 0);
  }
  cairo_set_font_size(cr, 14 * s);
  text(cr, (left + right) / 2, height - 25 * s, c.xLabel, 0.5);
  text(cr, 25 * s, (top + bottom) / 2, c.yLabel, 0.5, -M_PI / 2);
}

// The order of the blocks sets both the page order and the PNG name each chart gets.
std::vector<Chart> chartsOf(const Stats& s) {
  std::vector<Chart> charts;
  {
    Chart c;
    c.title = "Inter-key intervals (press to next press)";
    c.xLabel = "interval in seconds (log scale)";
    c.yLabel = "intervals";
    c.logX = true;
    // Ten bins a decade from 0.01 s (one tick); shorter ones join the first.
    double longest = 0.01;
    for (double v : s.intervals) longest = std::max(longest, v);
    c.xMin = -2;
    // The axis reaches at least 1 s. The tiny addition pushes an interval of exactly 10 s into a
    // further decade, giving xMax 2, so that it gets its proper bin instead of falling on the
    // edge.
    c.xMax = std::max(0.0, std::ceil(std::log10(longest) + 1e-9));
    if (c.xMax <= c.xMin) c.xMax = c.xMin + 1;
    const int bins = static_cast<int>(std::lround((c.xMax - c.xMin) * 10));
    std::vector<double> counts(static_cast<size_t>(bins), 0);
    for (double v : s.intervals) {
      const double l = std::log10(std::max(v, 0.01));
      // An interval of 0.02 s has log10 -1.699, so (−1.699 + 2) * 10 = 3.01 puts it in bin 3. The
      // tiny addition keeps values on a bin's lower edge from slipping into the bin before.
      const int i = std::clamp(static_cast<int>(std::floor((l - c.xMin) * 10 + 1e-9)), 0, bins - 1);
      ++counts[static_cast<size_t>(i)];
    }
    for (int i = 0; i < bins; ++i)
      c.bars.push_back(
          {c.xMin + i / 10.0, c.xMin + (i + 1) / 10.0, counts[static_cast<size_t>(i)]});
    c.marker = std::log10(s.pauseS);
    c.markerLabel = "pause threshold " + label(s.pauseS) + " s";
    charts.push_back(c);
  }
  {
    Chart c;
    c.title = "Keys per minute over time";
    c.xLabel = "minutes from the first press";
    c.yLabel = "key presses per minute";
    // At least one minute wide, so that a recording without presses still has an axis.
    c.xMax = std::max<double>(1, static_cast<double>(s.pressesPerMinute.size()));
    for (size_t i = 0; i < s.pressesPerMinute.size(); ++i)
      c.bars.push_back({static_cast<double>(i), static_cast<double>(i + 1),
                        static_cast<double>(s.pressesPerMinute[i])});
    charts.push_back(c);
  }
  {
    Chart c;
    c.title = "Burst lengths (keys between pauses of " + label(s.pauseS) + " s)";
    c.xLabel = "keys in the burst";
    c.yLabel = "bursts";
    const int64_t longest = std::max<int64_t>(s.burstLongestKeys, 1);
    // The width is rounded up to keep the bars near 40: a longest burst of 100 keys gives 139 / 40
    // = 3 keys a bar.
    const int64_t width = std::max<int64_t>(1, (longest + 39) / 40);
    // The extra bin holds the longest burst itself: 100 / 3 is index 33, so 34 bins are needed.
    const int64_t bins = longest / width + 1;
    std::vector<double> counts(static_cast<size_t>(bins), 0);
    for (int64_t b : s.burstLengths) ++counts[static_cast<size_t>(b / width)];
    for (int64_t i = 0; i < bins; ++i)
      c.bars.push_back({static_cast<double>(i * width), static_cast<double>((i + 1) * width),
                        counts[static_cast<size_t>(i)]});
    c.xMax = static_cast<double>(bins * width);
    charts.push_back(c);
  }
  {
    Chart c;
    c.title = "Dwell (hold) time by key, median";
    c.xLabel = "key";
    c.yLabel = "median dwell in seconds";
    c.countsY = false;
    // The keys held most often, at most 40, in key order.
    std::vector<Stats::KeyDwell> keys = s.dwellByKey;
    if (keys.size() > 40) {
      std::vector<size_t> order(keys.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      // Indices are sorted instead of the keys, so that the second sort can bring back key order;
      // the stable sort lets the earlier key win a tie.
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return keys[a].count > keys[b].count; });
      order.resize(40);
      std::sort(order.begin(), order.end());
      std::vector<Stats::KeyDwell> kept;
      for (size_t i : order) kept.push_back(keys[i]);
      keys = kept;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      c.bars.push_back({static_cast<double>(i), static_cast<double>(i + 1), keys[i].medianS});
      c.categories.push_back(keys[i].key);
    }
    c.xMax = std::max<double>(1, static_cast<double>(keys.size()));
    charts.push_back(c);
  }
  return charts;
}

void drawStatsPage(cairo_t* cr, const Recording& r, const Stats& s) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 18);
  text(cr, 50, 50, "Typing statistics: " + std::filesystem::path(r.path).filename().string());
  // The summary may be Japanese: GNU Unifont's Japanese face has every glyph.
  std::string summary = r.summary;
  // The summary is drawn as a single line, so line breaks and tabs become spaces.
  for (char& ch : summary)
    if (ch == '\n' || ch == '\t' || ch == '\r') ch = ' ';
  showUnifontText(cr, 50, 72, summary, 12);
  cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  std::istringstream lines(statsText(s));
  std::string line;
  double x = 50, y = 100;
  while (std::getline(lines, line)) {
    // A column holds 36 lines, from y 100 to 555; the next starts 250 points to the right, and
    // three fit on the page.
    if (y > kPageHeight - 40) {
      x += 250;
      y = 100;
    }
    text(cr, x, y, line);
    y += 13;
  }
}

}  // namespace

bool writeReport(const Recording& recording, const Stats& stats, const std::string& pdfPath,
                 const std::string& pngDir, std::string& error) {
  namespace fs = std::filesystem;
  const std::vector<Chart> charts = chartsOf(stats);
  OutputFile pdfFile;
  if (!pdfFile.open(pdfPath, error)) return false;
  cairo_surface_t* pdf =
      cairo_pdf_surface_create(pdfFile.temporaryPath().c_str(), kPageWidth, kPageHeight);
  cairo_t* cr = cairo_create(pdf);
  drawStatsPage(cr, recording, stats);
  cairo_show_page(cr);
  for (const Chart& c : charts) {
    drawChart(cr, c, kPageWidth, kPageHeight);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing makes cairo write out the rest of the PDF, so the status is read only after it, and
  // before the surface is destroyed.
  cairo_surface_finish(pdf);
  const bool pdfOk = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf);
  if (!pdfOk) {
    error = pdfPath + ": cannot be written";
    return false;
  }

  // The PNG plots, each under a temporary name first.
  std::vector<std::pair<std::string, std::string>> pngs;  // temporary, final
  // Errors are ignored here, as a temporary file may never have been created or may already have
  // its final name.
  auto removeAll = [&] {
    std::error_code ec;
    for (const auto& [t, f] : pngs) fs::remove(t, ec);
  };
  if (!pngDir.empty()) {
    std::error_code ec;
    // A failure here is not checked; it shows when the first PNG cannot be written.
    fs::create_directories(pngDir, ec);
    for (size_t i = 0; i < charts.size(); ++i) {
      const std::string final = (fs::path(pngDir) / (std::string(kPlotNames[i]) + ".png")).string();
      const std::string temp = final + ".tmp";
      cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPngWidth, kPngHeight);
      cairo_t* c = cairo_create(img);
      drawChart(c, charts[i], kPngWidth, kPngHeight);
      cairo_destroy(c);
      const bool ok = cairo_surface_write_to_png(img, temp.c_str()) == CAIRO_STATUS_SUCCESS;
      cairo_surface_destroy(img);
      // Listed before the result is checked, so that a half-written file is removed too.
      pngs.emplace_back(temp, final);
      if (!ok) {
        error = final + ": cannot be written";
        removeAll();
        return false;
      }
    }
  }
  if (!pdfFile.commit(error)) {
    removeAll();
    return false;
  }
  for (const auto& [t, f] : pngs) {
    std::error_code ec;
    fs::rename(t, f, ec);
    if (ec) {
      error = f + ": cannot be written";
      removeAll();
      return false;
    }
  }
  return true;
}

// Draws the text at four times its size into a mask, then paints the mask scaled down through the
// current source, which gives it the caller's colour.
void showUnifontText(cairo_t* cr, double x, double baseline, const std::string& text, double size) {
  // Drawn as a picture: GNU Unifont is a bitmap face at heart, and cairo
  // (1.16) keeps a little memory of every OpenType face it puts into a PDF.
  constexpr double kScale = 4;
  // Text can be measured only through a context, so a one-pixel surface serves until the real size
  // is known.
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* m = cairo_create(probe);
  cairo_select_font_face(m, "Unifont-JP", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(m, size * kScale);
  cairo_text_extents_t e;
  cairo_font_extents_t f;
  cairo_text_extents(m, text.c_str(), &e);
  cairo_font_extents(m, &f);
  cairo_destroy(m);
  cairo_surface_destroy(probe);
  const int w = static_cast<int>(std::ceil(e.x_advance)) + 1;
  const int h = static_cast<int>(std::ceil(f.ascent + f.descent)) + 1;
  // Empty text has no advance, so w is 1 and nothing is drawn. The upper limit stays below cairo's
  // largest image size of 32767; wider text is left out entirely.
  if (w <= 1 || h <= 1 || w > 32000) return;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* t = cairo_create(mask);
  cairo_select_font_face(t, "Unifont-JP", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(t, size * kScale);
  cairo_move_to(t, 0, f.ascent);
  cairo_show_text(t, text.c_str());
  cairo_destroy(t);
  cairo_save(cr);
  // The mask's baseline lies f.ascent pixels below its top, so its top goes a quarter of that
  // above the wanted baseline.
  cairo_translate(cr, x, baseline - f.ascent / kScale);
  cairo_scale(cr, 1 / kScale, 1 / kScale);
  cairo_mask_surface(cr, mask, 0, 0);
  cairo_restore(cr);
  cairo_surface_destroy(mask);
}

void releaseDrawingCaches() {
  // Cairo goes first, because its font caches hold fontconfig objects that FcFini expects to be
  // released.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace tqtool
