// Helpers of the end-to-end tests; see e2e_support.h.
#include "frontend/e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "display/small_font.h"
#include "pc98/sjis.h"

namespace e2e {

namespace fs = std::filesystem;

// mkdtemp fills in the X's of the pattern in place, so afterwards the pattern is the folder's real
// path. When it fails path_ stays empty, which is why tests check path() before they write
// anything.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tapvue-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of a destructor. The check for
// an empty path covers a folder that was never made.
TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

namespace {

// A file for a child's output that nobody else sees: created, opened and
// unlinked at once.
int anonymousFile() {
  std::string pattern = (fs::temp_directory_path() / "tapvue-e2e-out-XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

// Reads from the start whatever the child wrote. The child's descriptors share one file offset
// with this one, so after the run it stands at the end of the output and a read without the seek
// would find nothing. A negative descriptor gives an empty string.
std::string readFd(int fd) {
  std::string out;
  if (fd < 0) return out;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

}  // namespace

// A plain run is a signalling run without a ready function: the null callback selects the blocking
// wait, and neither the signal number nor sent is used.
RunResult runIn(const std::string& cwd, const std::string& program,
                const std::vector<std::string>& args) {
  bool sent = false;
  return runInSignalling(cwd, program, args, nullptr, 0, sent);
}

// Runs the program in a child and collects its output and status. Output goes to unlinked files
// rather than pipes, so the parent may wait for the end before it reads a byte and the child never
// stalls on a full pipe. sent tells the caller whether the signal went out; it stays false when
// the run ended before ready() was true.
RunResult runInSignalling(const std::string& cwd, const std::string& program,
                          const std::vector<std::string>& args, const std::function<bool()>& ready,
                          int signal, bool& sent) {
  sent = false;
  RunResult result;
  int outFd = anonymousFile();
  int errFd = anonymousFile();
  if (outFd < 0 || errFd < 0) {
    result.stdErr = "no temporary file for the child's output";
    if (outFd >= 0) ::close(outFd);
    if (errFd >= 0) ::close(errFd);
    return result;
  }
  std::vector<std::string> argStrings;
  argStrings.push_back(program);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  // execv wants writable char pointers, and these point into argStrings. They are taken once that
  // vector is complete, since a later push_back could move the strings and leave them dangling.
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    // The child leaves through _exit, so it neither flushes the stdio buffers copied from the test
    // program nor runs its exit handlers. Status 126 stands for a working folder that could not be
    // entered, 127 for a program that could not be started.
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    // A safety net only: a run that hangs is ended instead of hanging the
    // whole test program. No test depends on how long a run takes.
    ::alarm(120);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pid < 0) {
    result.stdErr = "fork failed";
  } else {
    int status = 0;
    if (ready) {
      // Watch the run until it is time for the signal, or until it ends.
      for (;;) {
        // The poll comes before ready() and kill: a child that has ended is reaped here and the
        // loop left, so the signal can't go to a process number that has been given up.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (!sent && ready()) {
          ::kill(pid, signal);
          sent = true;
        }
        // With the signal out there is nothing left to watch for, so the wait may block. EINTR
        // restarts it, because an interrupted wait would leave status unset.
        if (sent) {
          while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
          }
          break;
        }
        ::usleep(1000);
      }
    } else {
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    // Exit codes stay positive and deaths by signal turn negative, so a test can tell the two
    // apart: a program that catches SIGTERM and exits with 143 gives 143, one that is killed by it
    // gives -15. A run ended by the alarm shows up as -SIGALRM.
    if (WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.status = -WTERMSIG(status);
    }
  }
  result.stdOut = readFd(outFd);
  result.stdErr = readFd(errFd) + result.stdErr;
  ::close(outFd);
  ::close(errFd);
  return result;
}

// Sets a variable for the lifetime of the object; children started meanwhile inherit it. The old
// value is copied before setenv, which may invalidate the pointer getenv returned. The name is
// kept as a pointer and used again by the destructor, so it must outlive the object.
EnvironmentValue::EnvironmentValue(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    hadValue_ = true;
    old_ = old;
  }
  ::setenv(name, value, 1);
}

// hadValue_ separates a variable that was empty from one that was not set: the first is set to
// empty again, the second removed.
EnvironmentValue::~EnvironmentValue() {
  if (hadValue_) {
    ::setenv(name_, old_.c_str(), 1);
  } else {
    ::unsetenv(name_);
  }
}

std::string tapvuePath() {
  // Another build of the program may be run instead, for instance to take
  // the pictures of an older version (tools/compare_screens.py).
  if (const char* other = std::getenv("TAPVUE_E2E_PROGRAM"); other && *other) return other;
  return TAPVUE_BINARY_DIR "/tapvue";
}

namespace {

// With TAPVUE_E2E_RECORD set to a folder, every headless run is kept there
// before it starts: the files of its folder, its key script, its program
// arguments and the environment variables the program reads, so that the
// run can be replayed (tools/compare_screens.py).
void recordRun(const std::string& cwd, const std::string& keys,
               const std::vector<std::string>& programArgs) {
  const char* root = std::getenv("TAPVUE_E2E_RECORD");
  if (!root || !*root) return;
  std::string test = "run";
  // There is no current test outside a running one, and the name "run" stands in then.
  // Parameterized tests have slashes in their names, which would otherwise split the folder name
  // into several levels.
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    test = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(test.begin(), test.end(), '/', '_');
  }
  std::error_code ec;
  fs::create_directories(root, ec);
  // A number in front keeps the runs apart and in order.
  int number = 0;
  fs::path dir;
  // Takes the first number whose folder does not exist. The test's name is part of the folder, so
  // the count runs per test: its first run gets 00000-, its second 00001-, also across several
  // starts of the test program.
  do {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%05d-", number++);
    dir = fs::path(root) / (prefix + test);
  } while (fs::exists(dir));
  fs::create_directories(dir / "files", ec);
  fs::copy(cwd, dir / "files", fs::copy_options::recursive, ec);
  writeFile((dir / "keys").string(), keys);
  std::string args;
  // A NUL ends each argument, so spaces and line breaks inside one survive. The environment below
  // is written the same way; a variable that is not set is left out, an empty one is kept as
  // "NAME=".
  for (const std::string& a : programArgs) args += a + '\0';
  writeFile((dir / "args").string(), args);
  // The environment variables the program reads, as this test set them.
  std::string env;
  for (const char* name : {"COMSPEC", "PRINTER", "TAPVUE_EDITOR"}) {
    if (const char* value = std::getenv(name)) env += std::string(name) + "=" + value + '\0';
  }
  writeFile((dir / "env").string(), env);
}

}  // namespace
std::string tqgenPath() {
  return TAPVUE_BINARY_DIR "/tools/tqgen";
}

// Pictures and console.log land in cwd, next to the input files, where the tests read them back.
// The run is recorded first, while the folder still holds just what the program will start from.
// The "--" keeps the program's own arguments from being taken as options of the test mode.
RunResult runHeadless(const std::string& cwd, const std::string& keys,
                      const std::vector<std::string>& programArgs) {
  std::vector<std::string> args = {"--headless",    "--keys-text",        keys, "--shots", cwd,
                                   "--console-log", cwd + "/console.log", "--"};
  args.insert(args.end(), programArgs.begin(), programArgs.end());
  recordRun(cwd, keys, programArgs);
  return runIn(cwd, tapvuePath(), args);
}

// Returns an empty string on success and the reason otherwise, so that ASSERT_EQ(generate(...),
// "") prints what went wrong. The generator runs in the temporary folder, so path should be
// absolute; a relative one would be resolved there.
std::string generate(const std::string& path, const std::vector<std::string>& options) {
  if (!fs::exists(tqgenPath())) return "the generator " + tqgenPath() + " is not built";
  std::vector<std::string> args = options;
  args.push_back(path);
  RunResult r = runIn(fs::temp_directory_path().string(), tqgenPath(), args);
  if (r.status != 0) {
    return "tqgen ended with status " + std::to_string(r.status) + ": " + r.stdErr;
  }
  return "";
}

// Three bytes, the value low byte first: unit(0x1D, 0x000A) is 1D 0A 00.
std::string unit(uint8_t code, uint16_t value) {
  return std::string{static_cast<char>(code), static_cast<char>(value & 0xFF),
                     static_cast<char>(value >> 8)};
}

// Builds a recording that parseRecording accepts: three zero bytes, the units, a four-byte number
// of zero, and a 14-byte trailer whose last two bytes are its own length, low byte first. With one
// unit the file has 24 bytes; the parser finds the number at 24 - 14 - 4 = 6, steps back over the
// zeros there and puts the end of the data at 6.
std::string trailerFile(const std::string& units) {
  std::string out(3, '\0');
  out += units;
  out += std::string(4, '\0');
  out += "\x03\x02";
  out += std::string("\x5D\x04\x04\x0A\x14\x1E", 6);
  // The length of 4 takes in the closing NUL, which the sum of the trailer's length below counts
  // too.
  out += std::string("e2e", 4);
  out += static_cast<char>(2 + 6 + 4 + 2);
  out += '\0';
  return out;
}

// A file that is missing or can't be opened reads as an empty string, so a caller for whom that
// matters has to check for it.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A final newline adds no empty last line, while empty lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = readFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Drops a carriage return just where a newline follows; one that stands alone is kept.
std::string consoleText(const std::string& log) {
  std::string out;
  out.reserve(log.size());
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n') continue;
    out += log[i];
  }
  return out;
}

std::string sjis(const std::string& utf8) {
  return pc98::toSjis(utf8);
}

// The backslash is escaped as well, so different bytes always give different texts and comparing
// two results is as strict as comparing the bytes themselves.
std::string shown(const std::string& bytes) {
  std::string out;
  char hex[8];
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

Planes::Planes(const std::string& path) {
  std::string bytes = readFile(path);
  bytes_.assign(bytes.begin(), bytes.end());
}

// Puts a pixel's colour number together from three planes stored one after another, 80 bytes a
// line with the leftmost pixel in the top bit. For x 10, y 2 that is bit 5 of byte 161 in each
// plane; set in planes 1 and 2 alone it gives 2 + 4 = 6. Outside the picture, or without a valid
// one, the answer is -1, which equals no colour.
int Planes::colour(int x, int y) const {
  if (!valid() || x < 0 || x >= kWidth || y < 0 || y >= kHeight) return -1;
  size_t byte = static_cast<size_t>(y) * 80 + static_cast<size_t>(x / 8);
  int bit = 7 - x % 8;
  int c = 0;
  for (int plane = 0; plane < 3; ++plane) {
    if ((bytes_[plane * kPlaneBytes + byte] >> bit) & 1) c |= 1 << plane;
  }
  return c;
}

// Both ends of the range count. Columns off the screen read as -1 and so match no real colour
// number; the same holds for columns() below, which lists its matches from left to right.
int Planes::count(int y, int x0, int x1, int colourNumber) const {
  int n = 0;
  for (int x = x0; x <= x1; ++x) n += colour(x, y) == colourNumber;
  return n;
}

std::vector<int> Planes::columns(int y, int x0, int x1, int colourNumber) const {
  std::vector<int> out;
  for (int x = x0; x <= x1; ++x) {
    if (colour(x, y) == colourNumber) out.push_back(x);
  }
  return out;
}

// Doesn't ask valid(): a picture without any bytes counts as blank too, so check that it was read
// before relying on this.
bool Planes::blank() const {
  for (uint8_t b : bytes_) {
    if (b) return false;
  }
  return true;
}

// Reads text back from pixels: packs each cell of 8 dots into one byte a line and looks for the
// character from 0x20 to 0x7E with the same bytes. A '?' means a third colour in the cell, a cell
// off the screen, or no match, besides a real question mark. With lines below 16 just the upper
// lines are compared, and the lowest matching code wins.
std::string readCells(const Planes& planes, int x, int top, int count, int foreground,
                      int background, int lines) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    int cellX = x + 8 * i;
    uint8_t cell[16] = {};
    bool clean = true;
    for (int line = 0; line < lines && line < 16 && clean; ++line) {
      for (int px = 0; px < 8; ++px) {
        int c = planes.colour(cellX + px, top + line);
        if (c == foreground) {
          cell[line] |= static_cast<uint8_t>(0x80 >> px);
        } else if (c != background) {
          clean = false;
          break;
        }
      }
    }
    char found = '?';
    for (int code = 0x20; clean && code <= 0x7E; ++code) {
      // The glyphs begin one byte into the table, 16 bytes each: the one for 'A' (0x41) starts at
      // 1 + 16 * 65 = 1041.
      const uint8_t* glyph = tapvue::kSmallFont + 1 + 16 * code;
      bool same = true;
      for (int line = 0; line < lines && line < 16; ++line)
        same = same && glyph[line] == cell[line];
      if (same) {
        found = static_cast<char>(code);
        break;
      }
    }
    out += found;
  }
  return out;
}

std::string rowLabel(const Planes& planes, int baseline) {
  return readCells(planes, 0, baseline - 8, 4, 7, 0);
}

// Accepts blanks in front of the number only: "  12" gives 12, while "12  ", a label of blanks and
// one with an unreadable cell ('?') give -1.
int rowLabelSeconds(const Planes& planes, int baseline) {
  std::string label = rowLabel(planes, baseline);
  int value = 0;
  bool digits = false;
  for (char c : label) {
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    digits = true;
  }
  return digits ? value : -1;
}

// The label is the tick count without its last two digits, in four columns: 12345 is set as "
// 12345", of which columns 3 to 6 give " 123". Below 100 ticks column 6 would be blank and gets a
// 0, so 45 gives "   0". From 1000000 ticks on the leading digits fall away.
std::string expectedRowLabel(int32_t rowStartTicks) {
  char text[32];
  std::snprintf(text, sizeof text, "%9ld", static_cast<long>(rowStartTicks));
  std::string s(text);
  if (s.size() < 7) return s;
  if (s[6] == ' ') s[6] = '0';
  return s.substr(3, 4);
}

namespace {

// Doesn't check the offset, callers must. The unsigned result matters where bytes are shifted and
// joined: a plain char of 0x80 or more could be negative and spoil the upper bits.
uint8_t byteAt(const std::string& bytes, int64_t at) {
  return static_cast<uint8_t>(bytes[static_cast<size_t>(at)]);
}

bool zeroUnit(const std::string& bytes, int64_t at) {
  return byteAt(bytes, at) == 0 && byteAt(bytes, at + 1) == 0 && byteAt(bytes, at + 2) == 0;
}

// Just past the last unit that is not all zero, searching back from the unit
// at the end candidate; never below 3.
int32_t dataEndFrom(const std::string& bytes, int64_t candidate) {
  const int64_t size = static_cast<int64_t>(bytes.size());
  if (size < 6 || candidate < 3) return 3;
  // Units lie at multiples of 3 from the start of the file, so candidate is rounded down to one,
  // and then pulled back to the last whole unit: with 20 bytes and candidate 20, p goes from 18 to
  // 15. Together with the check above this keeps p between 3 and size - 3, so zeroUnit stays
  // inside the bytes.
  int64_t p = candidate - candidate % 3;
  if (p + 3 > size) p = size / 3 * 3 - 3;
  while (zeroUnit(bytes, p)) {
    p -= 3;
    if (p < 3) return 3;
  }
  return static_cast<int32_t>(p + 3);
}

}  // namespace

// Finds where the records begin and end in the two kinds of file: one that starts with three zero
// bytes and is measured from its end, and one that starts with "ZTQ" and has a header of units
// closed by FF FF FF. On failure error says why and the result is false; out is reset in either
// case.
bool parseRecording(const std::string& bytes, Recording& out, std::string& error) {
  out = Recording{};
  out.bytes = bytes;
  const int64_t size = static_cast<int64_t>(bytes.size());
  if (size < 3) {
    error = "shorter than its magic";
    return false;
  }
  if (bytes.compare(0, 3, std::string(3, '\0')) == 0) {
    if (size < 5) {
      error = "no trailer length";
      return false;
    }
    int64_t length = byteAt(bytes, size - 2) | byteAt(bytes, size - 1) << 8;
    // A length of 0 means there is no trailer, and the search starts four bytes before the end. A
    // file of 17 bytes gives candidate 13, thus the unit at 12; if that isn't zero the data ends
    // at 15.
    int64_t candidate = size - 4;
    if (length != 0) {
      candidate = size - length - 4;
      if (candidate < 3) {
        error = "a trailer longer than the file";
        return false;
      }
      // The four bytes before the trailer hold a number, low byte first, that moves the candidate
      // further back. It may push it below 3 or even below zero; dataEndFrom then returns 3, a
      // recording without records.
      int64_t skip = 0;
      for (int i = 3; i >= 0; --i) skip = skip << 8 | byteAt(bytes, candidate + i);
      candidate -= skip;
    }
    out.dataStart = 3;
    out.dataEnd = dataEndFrom(bytes, candidate);
    return true;
  }
  if (bytes.compare(0, 3, "ZTQ") == 0) {
    for (int64_t p = 12; p + 3 <= size; p += 3) {
      if (byteAt(bytes, p) == 0xFF && byteAt(bytes, p + 1) == 0xFF &&
          byteAt(bytes, p + 2) == 0xFF) {
        out.dataStart = static_cast<int32_t>(p + 3);
        // The terminator isn't zero, so the search back from the end of the file stops there at
        // the latest: with nothing but zeros behind it, dataEnd equals dataStart.
        out.dataEnd = dataEndFrom(bytes, size);
        return true;
      }
    }
    error = "a recorder header without its terminator";
    return false;
  }
  error = "not a keystroke data file";
  return false;
}

RecordWalk::RecordWalk(const Recording& recording)
    : rec_(recording), offset_(recording.dataStart) {}

// Gives the next record and passes over the units 0xFE and 0xFF, which produce none. last_ carries
// over from call to call, so a record keeps the older values of fields it doesn't set: a 0xFD
// without a tick of its own has the tick of the unit before it. At the end it returns false and
// leaves record as it was.
bool RecordWalk::next(WalkRecord& record) {
  const int64_t size = static_cast<int64_t>(rec_.bytes.size());
  for (;;) {
    if (offset_ + 3 > rec_.dataEnd || offset_ + 3 > size) return false;
    const int32_t at = offset_;
    const uint8_t code = byteAt(rec_.bytes, at);
    const uint16_t value =
        static_cast<uint16_t>(byteAt(rec_.bytes, at + 1) | byteAt(rec_.bytes, at + 2) << 8);
    offset_ += 3;
    // A 0xFF unit sets the upper part of the time, or raises it by one when its value is 0xFFFF.
    // With high_ at 2, a tick of 100 is the time 2 * 65536 + 100 = 131172.
    if (code == 0xFF) high_ = value == 0xFFFF ? high_ + 1 : value;
    last_.code = code;
    if (code == 0xFD) {
      last_.param = value;
      // This one form of 0xFD takes a second unit with a code and the tick. That unit has to lie
      // within the file, though not before dataEnd.
      if (value == 0xF001) {
        if (offset_ + 3 > size) return false;
        last_.extCode = byteAt(rec_.bytes, offset_);
        last_.tick = static_cast<uint16_t>(byteAt(rec_.bytes, offset_ + 1) |
                                           byteAt(rec_.bytes, offset_ + 2) << 8);
        offset_ += 3;
      }
    } else {
      last_.tick = value;
    }
    if (code == 0xFE || code == 0xFF) continue;
    last_.offset = at;
    last_.time = high_ * 65536 + last_.tick;
    record = last_;
    return true;
  }
}

// Takes raw bytes that belong to the record just read. When fewer than count are left it takes
// none and doesn't touch out.
bool RecordWalk::takeExtra(int count, std::string& out) {
  if (offset_ + count > static_cast<int64_t>(rec_.bytes.size())) return false;
  out = rec_.bytes.substr(static_cast<size_t>(offset_), static_cast<size_t>(count));
  offset_ += count;
  return true;
}

// Codes 0x7D, 0x7C and 0x7F are followed by 6, 3 and 3 bytes of their own. A walk that doesn't
// take them has to call this after next(), or they would be read as records.
void RecordWalk::passEventUnits(const WalkRecord& record) {
  const int count = record.code == 0x7D ? 6 : record.code == 0x7C || record.code == 0x7F ? 3 : 0;
  std::string extra;
  if (count > 0) takeExtra(count, extra);
}

// Two zero codes in a row, the first with tick 0, count as the end of the records; a single zero
// unit doesn't. It looks at the unit after the record, so ask before anything further is taken
// from the walk.
bool RecordWalk::zeroFillerEnds(const WalkRecord& record) const {
  if (record.code != 0 || record.tick != 0) return false;
  if (offset_ + 3 > static_cast<int64_t>(rec_.bytes.size())) return false;
  return byteAt(rec_.bytes, offset_) == 0;
}

// The time of the last record in file order, 0 when there is none. Zero filler doesn't stop this
// walk, unlike the one in layRowsFrom.
int32_t endTimeOf(const Recording& recording) {
  RecordWalk walk(recording);
  WalkRecord r;
  int32_t last = 0;
  while (walk.next(r)) {
    last = r.time;
    walk.passEventUnits(r);
  }
  return last;
}

std::vector<LaidRow> layRows(const Recording& recording, int rows, int rowTicks, int rowWidth) {
  return layRowsFrom(recording, rows, 0, true, rowTicks, rowWidth);
}

// Works out from the records alone what the rows on the screen should show, for compareRows to
// hold against a picture. One record is always read ahead: the one that ends a row stays in r and
// is the first of the next. atOrAfter decides about a record exactly at startTicks: true lays it,
// false passes it.
std::vector<LaidRow> layRowsFrom(const Recording& recording, int rows, int32_t startTicks,
                                 bool atOrAfter, int rowTicks, int rowWidth) {
  std::vector<LaidRow> out;
  RecordWalk walk(recording);
  WalkRecord r;
  auto readOne = [&] { return walk.next(r) && !walk.zeroFillerEnds(r); };
  bool have = readOne();
  while (have && (atOrAfter ? r.time < startTicks : r.time <= startTicks)) {
    walk.passEventUnits(r);
    have = readOne();
  }
  int32_t rowStart = startTicks;
  for (int row = 0; row < rows && have; ++row) {
    LaidRow laid;
    int32_t dt = r.time - rowStart;
    // Whole empty rows are skipped at once: with 1000 ticks a row and a gap of 2500, two are
    // skipped and the record falls 500 ticks into this row. A gap of exactly one row skips
    // nothing; this row then stays empty and the next begins at the record.
    if (dt > rowTicks) {
      laid.skipped = dt / rowTicks;
      rowStart += laid.skipped * rowTicks;
    }
    laid.startTime = rowStart;
    laid.axisEnd = 35 + rowWidth;
    int cursor = 36;
    int x = 36;
    int previousX = -1;
    bool ended = false;
    for (;;) {
      dt = r.time - rowStart;
      if (dt < 0 || dt >= rowTicks) break;
      // Ticks scaled to dots: 250 of 1000 ticks in a row 600 dots wide gives 36 + 150 = 186. The
      // product is formed in 64 bits so that long rows can't overflow it.
      x = 36 + static_cast<int>(static_cast<int64_t>(dt) * rowWidth / rowTicks);
      if (x > cursor) cursor = x;
      // x follows the time, cursor the room taken by characters of 8 dots, so fast typing pushes
      // cursor ahead of x. When it reaches the right edge, a code below 0x7E ends the row early:
      // 600 dots hold 75 characters without a gap.
      if (r.code < 0x7E && cursor >= 36 + rowWidth) break;
      std::string extra;
      const uint8_t code = r.code;
      if (code == 0x78 || code == 0x79 || code == 0x7A || code == 0x7E || code == 0xF8) {
        laid.eventColumns.push_back(x);
      } else if (code == 0xFD) {
        if (r.param == 0xF001) {
          bool up = (r.extCode & 0x80) == 0;
          laid.ticks.push_back({x, 7, up});
          if (up) cursor += 8;
        }
      } else if (code >= 0x80) {
        laid.ticks.push_back({x, 6, false});
      } else if (code == 0x7D) {
        laid.eventColumns.push_back(x);
        if (walk.takeExtra(6, extra)) {
          uint8_t b = static_cast<uint8_t>(extra[2]);
          // Only bit 0x20 together with at least one of the two top bits takes up a character's
          // room: 0x60 does, 0x20 alone doesn't.
          if ((b & 0x20) && (b & 0xC0)) cursor += 8;
        }
      } else if (code == 0x7F) {
        laid.eventColumns.push_back(x);
        walk.takeExtra(3, extra);
        cursor += 8;
      } else if (code == 0x7C) {
        laid.ticks.push_back({x, 6, true});
        walk.takeExtra(3, extra);
        cursor += 8;
      } else {
        laid.ticks.push_back({x, 6, true});
        cursor += 8;
      }
      previousX = x;
      // The record's extra bytes have been taken by now, as they must be before the next one is
      // read.
      if (!readOne()) {
        ended = true;
        break;
      }
    }
    if (!ended && dt < rowTicks) {
      // Cut short: the axis ends at the record that begins the next row (or,
      // for a record before the row start, at the row's last record; -1 when
      // there was none).
      laid.axisEnd = dt < 0 ? previousX : x;
    }
    out.push_back(laid);
    // r still holds the record already laid, so going on would lay it a second time.
    if (ended) break;
    // A row cut short hands its place in time on: cut at 400 of 1000 ticks, the next row starts
    // 400 ticks later. For a record that lies before the row start dt is negative and the next row
    // starts earlier.
    rowStart += dt < rowTicks ? dt : rowTicks;
  }
  return out;
}

// Checks ticks, axis, label and skipped-row label of each laid row against the picture and returns
// one line for each difference, so an empty result means they agree. Row i has its axis at
// firstBaseline + i * rowHeight.
std::string compareRows(const Planes& planes, const std::vector<LaidRow>& rows, int firstBaseline,
                        int rowHeight, int windowTop) {
  std::ostringstream out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const LaidRow& row = rows[i];
    const int y = firstBaseline + static_cast<int>(i) * rowHeight;
    const std::string where = "row " + std::to_string(i) + " (baseline " + std::to_string(y) + ")";
    // Ticks within three columns of an event are left out on both sides, the expected and the
    // found, so nothing is claimed about what is drawn there.
    auto nearEvent = [&](int x) {
      for (int e : row.eventColumns) {
        if (x >= e - 3 && x <= e + 3) return true;
      }
      return false;
    };
    // Ticks by direction and colour; a column where two colours meet in one
    // direction is left out, since the later mark wins there.
    std::vector<int> want[2][8];
    std::vector<int> mixed[2];
    for (const RowTick& t : row.ticks) {
      if (nearEvent(t.x)) continue;
      want[t.up][t.colour].push_back(t.x);
    }
    for (int up = 0; up < 2; ++up) {
      for (int x : want[up][6]) {
        for (int x7 : want[up][7]) {
          if (x == x7) mixed[up].push_back(x);
        }
      }
    }
    auto isMixed = [&](int up, int x) {
      return std::find(mixed[up].begin(), mixed[up].end(), x) != mixed[up].end();
    };
    auto tickColumn = [&](int x) {
      for (const RowTick& t : row.ticks) {
        if (t.x == x) return true;
      }
      return nearEvent(x);
    };
    for (int up = 0; up < 2; ++up) {
      const int probe = up ? y - 5 : y + 5;
      for (int colourNumber : {6, 7}) {
        std::vector<int> expected;
        for (int x : want[up][colourNumber]) {
          if (!isMixed(up, x) && (expected.empty() || expected.back() != x)) expected.push_back(x);
        }
        // columns() gives ascending columns without repeats, so the expected ones must be brought
        // into the same form: a record may go back in time, and several may share a column.
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        std::vector<int> actual;
        for (int x : planes.columns(probe, 36, 639, colourNumber)) {
          if (!nearEvent(x) && !isMixed(up, x)) actual.push_back(x);
        }
        if (actual != expected) {
          out << where << ": " << (up ? "up" : "down") << " ticks in colour " << colourNumber
              << " at";
          for (int x : actual) out << ' ' << x;
          out << ", expected at";
          for (int x : expected) out << ' ' << x;
          out << "\n";
        }
        for (int x : expected) {
          for (int d = 1; d <= (up ? 9 : 10); ++d) {
            int line = up ? y - d : y + d;
            if (planes.colour(x, line) != colourNumber) {
              out << where << ": tick at x " << x << " broken at line " << line << "\n";
              break;
            }
          }
        }
      }
    }
    // The axis: white from 36 to its end but at the marks' feet, black after.
    if (row.axisEnd >= 36) {
      int wrong = 0;
      int firstWrong = -1;
      for (int x = 36; x <= 635; ++x) {
        int c = planes.colour(x, y);
        // Where a mark stands any colour passes, but only up to the end of the axis; to the right
        // of it even those columns have to be black.
        bool ok = x <= row.axisEnd ? (tickColumn(x) || c == 7) : c == 0;
        if (!ok && wrong++ == 0) firstWrong = x;
      }
      if (wrong) {
        out << where << ": axis ending at " << row.axisEnd << " wrong in " << wrong
            << " columns, first at " << firstWrong << "\n";
      }
    }
    std::string shownLabel = rowLabel(planes, y);
    if (shownLabel != expectedRowLabel(row.startTime)) {
      out << where << ": row label '" << shownLabel << "', expected '"
          << expectedRowLabel(row.startTime) << "' for " << row.startTime << " ticks\n";
    }
    const int skipTop = std::max(y - rowHeight / 2 - 8, windowTop);
    if (row.skipped > 0) {
      std::string label = "-" + std::to_string(row.skipped) + "-";
      std::string got = readCells(planes, 0, skipTop, static_cast<int>(label.size()), 0, 5);
      if (got != label) {
        out << where << ": skipped-row label '" << got << "', expected '" << label << "'\n";
      }
    } else if (planes.count(skipTop + 8, 0, 7, 5) != 0) {
      out << where << ": a skipped-row label where no row is skipped\n";
    }
  }
  return out.str();
}

}  // namespace e2e
