// Helpers of the end-to-end tests: run build/tapvue and the recording
// generator in a temporary folder as a user would, and read back what a run
// leaves behind (the pictures, the console log) without the program's own code:
// pixels from the .gvram planes, the row labels matched cell by cell against
// the small font table, the text screen from the .txt picture.
#pragma once

#include <cstdint>
#include <functional>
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

// As runIn, and sends `signal` to the run once `ready` says so (asked about
// every millisecond while the run goes on); `sent` tells whether it was.
RunResult runInSignalling(const std::string& cwd, const std::string& program,
                          const std::vector<std::string>& args, const std::function<bool()>& ready,
                          int signal, bool& sent);

// Sets an environment variable for the runs started while it lives (they
// inherit the test's environment), and puts the old value back.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const char* value);
  ~EnvironmentValue();
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  const char* name_;
  bool hadValue_ = false;
  std::string old_;
};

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

// A 3-byte unit: the code, then the value low byte first.
std::string unit(uint8_t code, uint16_t value);
// A trailer file around the units: version 0203h, started 93-04-04 10:20:30,
// title "e2e".
std::string trailerFile(const std::string& units);

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
// The lines of a text picture (25 of them when it is whole), without the line
// ends.
std::vector<std::string> readLines(const std::string& path);
// A console log with every CR LF taken as the line feed it stands for (the
// form a DOS text-mode stream gives "\n").
std::string consoleText(const std::string& log);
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
// 7Eh are tried, and only the first `lines` pixel lines of the cells are
// compared (fewer where a later mark may cross the cell's bottom).
std::string readCells(const Planes& planes, int x, int top, int count, int foreground,
                      int background, int lines = 16);
// The four-column time label of the row with that baseline (white on black at
// x = 0, top line baseline - 8), e.g. "  12".
std::string rowLabel(const Planes& planes, int baseline);
// The label's whole seconds, or -1 when it does not read as a number.
int rowLabelSeconds(const Planes& planes, int baseline);
// What a row label shows for a row starting at that time, in ticks.
std::string expectedRowLabel(int32_t rowStartTicks);

// A keystroke data file read independently of the program's reader: the data
// area's bounds, and walking its records forwards.
struct Recording {
  std::string bytes;
  int32_t dataStart = 0;
  int32_t dataEnd = 0;
};
// Trailer files (first three bytes zero) and recorder-header files ("ZTQ");
// false with a message for anything else.
bool parseRecording(const std::string& bytes, Recording& out, std::string& error);

// One record as the reader delivers it, with its time value.
struct WalkRecord {
  uint8_t code = 0;
  uint16_t tick = 0;
  uint8_t extCode = 0;
  uint16_t param = 0;
  int32_t time = 0;
  int32_t offset = 0;  // of its first unit
};

// Walks the records forwards as the reader does with nothing filtered: marks
// set the interval, skipped units and marks are not delivered, an extended
// key record takes its continuation, and a plain FDh record keeps the tick of
// the unit before it.
class RecordWalk {
 public:
  explicit RecordWalk(const Recording& recording);
  // False at the end of the data.
  bool next(WalkRecord& record);
  // The next bytes as they are (the units after codes 7Ch, 7Dh, 7Fh).
  bool takeExtra(int count, std::string& out);
  // Passes over the units after a 7Ch, 7Dh or 7Fh record just read: they
  // belong to it, whatever they hold.
  void passEventUnits(const WalkRecord& record);
  // True when the record just read starts the zero filler that ends the data.
  bool zeroFillerEnds(const WalkRecord& record) const;

  struct State {
    int32_t offset = 0;
    int32_t high = 0;
    WalkRecord last;
  };
  State save() const { return {offset_, high_, last_}; }
  void restore(const State& s) {
    offset_ = s.offset;
    high_ = s.high;
    last_ = s.last;
  }

 private:
  const Recording& rec_;
  int32_t offset_;
  int32_t high_ = 0;
  WalkRecord last_;
};

// The time of the last delivered record of the data (the end time), the
// units after 7Ch, 7Dh and 7Fh events taken with them.
int32_t endTimeOf(const Recording& recording);

// Where the rows of a window fall, worked out from the records with the
// row rules of the timeline: a row of `rowTicks` over `rowWidth` pixels,
// skipped rows before a row whose first record lies more than a row ahead,
// rows cut where the labels run out of room, the built-in key tables (one
// glyph per key) and no driver tables.
struct RowTick {
  int x = 0;
  int colour = 0;
  bool up = false;
};
struct LaidRow {
  int32_t startTime = 0;
  int32_t skipped = 0;            // rows skipped before it
  int axisEnd = 0;                // last column of its axis
  std::vector<RowTick> ticks;     // key presses and releases
  std::vector<int> eventColumns;  // arrows, crosses, strokes and the like
};
// Rows from the start of the data, at most `rows` of them (fewer when the data
// ends; the row in which it ends is included).
std::vector<LaidRow> layRows(const Recording& recording, int rows, int rowTicks = 300,
                             int rowWidth = 600);
// Rows from a row starting at `startTicks`, drawing from the first record at or
// after that time (a search hit) or only after it (a time jump).
std::vector<LaidRow> layRowsFrom(const Recording& recording, int rows, int32_t startTicks,
                                 bool atOrAfter, int rowTicks = 300, int rowWidth = 600);

// Compares the planes with laid-out rows drawn from `firstBaseline` on, one
// every `rowHeight` lines: each row's white axis up to its end (and nothing of
// it after), the yellow and white up ticks (x, y) to (x, y - 10) of presses and
// down ticks (x, y) to (x, y + 10) of releases, exactly those columns having
// tick colour on the lines y - 5 and y + 5 (columns within 3 pixels of an
// arrow, cross or stroke are left out), the row time label, and the skipped-row
// label "-n-" in black on cyan. Returns the differences, one per line; empty
// when the picture agrees.
std::string compareRows(const Planes& planes, const std::vector<LaidRow>& rows, int firstBaseline,
                        int rowHeight = 50, int windowTop = 0);

}  // namespace e2e
