// Helpers of the end-to-end tests: run build/tapvue and the recording
// generator in a temporary folder as a user would, and read back what a run
// leaves behind (the pictures, the console log) without the program's own code:
// pixels from the .gvram planes, the row labels matched cell by cell against
// the small font table, the text screen from the .txt picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// A fresh folder that goes away with the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;     // the exit status, or -(signal number) when killed
  std::string stdOut;  // what the run wrote to standard output
  std::string stdErr;  // and to standard error
};

// Runs a program with the arguments in the folder `cwd`; never waits for ever
// (a run that has not ended after a generous limit is killed).
RunResult runIn(const std::string& cwd, const std::string& program,
                const std::vector<std::string>& args);

// The program and the generator as built.
std::string tapvuePath();
std::string tqgenPath();

// A headless run of the viewer in `cwd`: the key script, pictures into `cwd`,
// the console log into cwd/console.log; then the program's own arguments.
RunResult runHeadless(const std::string& cwd, const std::string& keys,
                      const std::vector<std::string>& programArgs);

// Generates a recording with tqgen into `path`; the options are tqgen's.
// Returns an empty string on success, else what went wrong.
std::string generate(const std::string& path, const std::vector<std::string>& options);

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
// The lines of a text picture (25 of them when it is whole), without the line
// ends.
std::vector<std::string> readLines(const std::string& path);
// UTF-8 to the Shift-JIS the program writes to its console.
std::string sjis(const std::string& utf8);
// A byte string shown with its non-printable bytes as \xNN, for messages.
std::string shown(const std::string& bytes);

// The three graphics planes of a .gvram picture.
class Planes {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 400;
  static constexpr size_t kPlaneBytes = 32000;

  // Loads the picture; valid() tells whether it had the size of three planes.
  explicit Planes(const std::string& path);
  bool valid() const { return bytes_.size() == 3 * kPlaneBytes; }
  size_t size() const { return bytes_.size(); }
  // Colour number 0 to 7 of a pixel (bit 0 blue, 1 red, 2 green); -1 off the
  // screen or when the picture is not valid.
  int colour(int x, int y) const;
  // How many pixels of line y from x0 to x1 (inclusive) have the colour.
  int count(int y, int x0, int x1, int colourNumber) const;
  // Columns x0..x1 of line y having the colour.
  std::vector<int> columns(int y, int x0, int x1, int colourNumber) const;
  bool blank() const;

 private:
  std::vector<uint8_t> bytes_;
};

// Reads `count` 8 x 16 cells from (x, top), each painted in `foreground` on
// `background`, back into characters by the small font table: a cell that is
// not exactly one glyph in those colours reads as '?'. Only the codes 20h to
// 7Eh are tried.
std::string readCells(const Planes& planes, int x, int top, int count, int foreground,
                      int background);
// The four-column time label of the row with that baseline (white on black at
// x = 0, top line baseline - 8), e.g. "  12".
std::string rowLabel(const Planes& planes, int baseline);
// The label's whole seconds, or -1 when it does not read as a number.
int rowLabelSeconds(const Planes& planes, int baseline);
// What a row label shows for a row starting at that time, in ticks.
std::string expectedRowLabel(int32_t rowStartTicks);

}  // namespace e2e
