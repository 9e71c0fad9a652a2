// legend: the labelled picture of the timeline's marks in docs/screens.md,
// made from a fixture so that it stays true.
//
//   legend fixture FILE.tqd       writes the fixture recording: one of every mark
//   legend check PICTURE.gvram    checks that the viewer drew each mark where
//                                 the legend points (status 1 and the marks
//                                 that are not there otherwise)
//   legend draw PICTURE.png OUT.png  the picture at twice its size, a number at
//                                 every mark and the list of what they are
//
// The picture is the headless runner's of the fixture's first screen, with the
// cursor clicked onto the last row: docs/make-legend.sh runs the three.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A mark of the fixture: where the viewer draws it, the pixel that must have
// its colour, and what the legend says of it.
struct Mark {
  int x;       // column of the mark
  int y;       // baseline of its row
  int probeX;  // a pixel of the mark
  int probeY;
  int colour;  // PC-9801 colour number there, or -1 (not checked)
  const char* text;
};

// Rows of 3.00 s over 600 pixels: a record dt ticks into a row stands at
// column 36 + 2 dt; row i has its baseline at 25 + 50 i.
constexpr int col(int dt) {
  return 36 + 2 * dt;
}

const std::vector<Mark>& marks() {
  static const std::vector<Mark> m = {
      {col(20), 25, col(20), 20, 6, "key pressed: yellow tick up, the key's character above"},
      {col(60), 25, col(60), 30, 6, "key released: yellow tick down"},
      {col(110), 25, col(110), 20, 6,
       "SHIFT pressed: two letters (SH) for a key without a character"},
      {col(140), 25, col(140), 20, 6, "a key pressed while SHIFT is held"},
      {col(220), 25, col(220), 20, 6, "RETURN: CR"},
      {col(20), 75, col(20), 87, 7, "event 78h or 7Ah: white arrow"},
      {col(60), 75, col(60), 87, 6, "event 79h: yellow arrow"},
      {col(100), 75, col(100), 87, 1, "event F8h: blue arrow"},
      {col(140), 75, col(140), 87, 5, "event 7Eh: cyan stem with a stroke"},
      {col(180), 75, col(180) + 2, 73, 5, "event 7Fh: cyan cross with its number"},
      {col(220), 75, col(220), 70, 6, "labelled event 7Ch: yellow tick, black-on-white label"},
      {col(260), 75, col(260), 70, 1, "mouse button pressed (7Dh): blue tick up, L or R"},
      {col(20), 125, col(20), 120, 7, "extended key pressed: white tick up, yellow character"},
      {col(60), 125, col(60), 130, 7, "extended key released: white tick down"},
      {col(100), 125, col(100), 130, 1, "mouse button released (7Dh): blue tick down"},
      {col(140), 125, col(140), 128, 1, "mouse moved (7Dh): short blue stroke"},
      {4, 146, 0, 142, 5, "-2-: two rows without records skipped before this row"},
      {20, 175, -1, -1, -1, "the row's start time in whole seconds (15 s here)"},
      {col(150), 175, col(150), 170, 6, "a key pressed after the skip"},
      {col(250), 175, col(250) + 2, 178, 4,
       "the fine-adjustment cursor, its tip on the row and time it marks"},
  };
  return m;
}

std::string unit(int code, int value) {
  return std::string{static_cast<char>(code), static_cast<char>(value & 0xFF),
                     static_cast<char>((value >> 8) & 0xFF)};
}

// The two units after a 7Dh record: the third of their bytes holds the flags.
std::string flags(int b) {
  return std::string{0, 0, static_cast<char>(b), 0, 0, 0};
}

std::string fixture() {
  std::string u;
  // Row 0: keys.
  u += unit(0x1D, 20) + unit(0x9D, 60);                                        // a
  u += unit(0x70, 110) + unit(0x1D, 140) + unit(0x9D, 150) + unit(0xF0, 170);  // SHIFT, A
  u += unit(0x1C, 220) + unit(0x9C, 240);                                      // RETURN
  // Row 1: events.
  u += unit(0x78, 320) + unit(0x79, 360) + unit(0xF8, 400) + unit(0x7E, 440);
  u += unit(0x7F, 480) + unit(0x00, 0x0003);  // cross, number 3
  u += unit(0x7C, 520) + unit(0x00, 'M');     // label M
  u += unit(0x7D, 560) + flags(0xA0);         // left button down
  // Row 2: extended keys and the mouse.
  u += unit(0xFD, 0xF001) + unit(0x1E, 620);
  u += unit(0xFD, 0xF001) + unit(0x9E, 660);
  u += unit(0x7D, 700) + flags(0x20);  // button up
  u += unit(0x7D, 740) + flags(0x00);  // move
  // Seven and a half seconds without records: row 3 starts at 15 s.
  u += unit(0x2D, 1650) + unit(0xAD, 1700);  // b
  // A trailer file: version 0203h, start time, title.
  std::string out(3, '\0');
  out += u;
  out += std::string(4, '\0');
  out += "\x03\x02";
  out += std::string("\x5D\x04\x04\x0A\x14\x1E", 6);
  out += std::string("legend", 7);
  const int length = 2 + 6 + 7 + 2;
  out += static_cast<char>(length);
  out += '\0';
  return out;
}

int check(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() != 96000) {
    std::fprintf(stderr, "legend: %s is not a picture of the three planes\n", path.c_str());
    return 1;
  }
  auto colour = [&](int x, int y) {
    const size_t at = static_cast<size_t>(y * 80 + x / 8);
    const int bit = 7 - x % 8;
    int c = 0;
    for (int k = 0; k < 3; ++k) c |= ((static_cast<uint8_t>(b[k * 32000 + at]) >> bit) & 1) << k;
    return c;
  };
  int wrong = 0;
  for (const Mark& m : marks()) {
    if (m.colour < 0) continue;  // a label, not a mark of its own colour
    const int c = colour(m.probeX, m.probeY);
    if (c != m.colour) {
      std::fprintf(stderr, "legend: \"%s\": colour %d at (%d, %d), not %d\n", m.text, c, m.probeX,
                   m.probeY, m.colour);
      ++wrong;
    }
  }
  return wrong == 0 ? 0 : 1;
}

int draw(const std::string& picture, const std::string& out) {
  cairo_surface_t* shot = cairo_image_surface_create_from_png(picture.c_str());
  if (cairo_surface_status(shot) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "legend: cannot read %s\n", picture.c_str());
    cairo_surface_destroy(shot);
    return 1;
  }
  // The marks stand in the top 200 lines; the rest of the screen is empty.
  constexpr int kScale = 2, kListWidth = 620, kRowHeight = 21, kLines = 210;
  const int height = kLines * kScale;
  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640 * kScale + kListWidth, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_save(cr);
  cairo_scale(cr, kScale, kScale);
  cairo_set_source_surface(cr, shot, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  int n = 0;
  for (const Mark& m : marks()) {
    ++n;
    const std::string number = std::to_string(n);
    // A numbered disc beside the mark, pointing at it.
    const double mx = m.x * kScale + 1, my = m.y * kScale;
    const double cx = mx + 18, cy = my + 34 + (n % 2) * 6;
    cairo_set_source_rgb(cr, 1, 0.3, 0.3);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, mx, my);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, 12, 0, 6.2832);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_font_size(cr, 14);
    cairo_text_extents_t e;
    cairo_text_extents(cr, number.c_str(), &e);
    cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy + e.height / 2);
    cairo_show_text(cr, number.c_str());
    // Its line in the list.
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_font_size(cr, 13);
    cairo_move_to(cr, 640 * kScale + 12, 18 + (n - 1) * kRowHeight);
    const std::string line = number + "  " + m.text;
    cairo_show_text(cr, line.c_str());
  }
  cairo_destroy(cr);
  const cairo_status_t written = cairo_surface_write_to_png(s, out.c_str());
  cairo_surface_destroy(s);
  cairo_surface_destroy(shot);
  // The font caches go too, so that a leak check sees only what is ours.
  cairo_debug_reset_static_data();
  FcFini();
  if (written != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "legend: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "fixture") {
    std::ofstream out(a[1], std::ios::binary);
    out << fixture();
    if (!out) {
      std::fprintf(stderr, "legend: cannot write %s\n", a[1].c_str());
      return 1;
    }
    return 0;
  }
  if (a.size() == 2 && a[0] == "check") return check(a[1]);
  if (a.size() == 3 && a[0] == "draw") return draw(a[1], a[2]);
  std::fprintf(stderr,
               "usage: legend fixture FILE.tqd | legend check PICTURE.gvram | "
               "legend draw PICTURE.png OUT.png\n");
  return 2;
}
