// Helpers of the end-to-end tests; see e2e_support.h.
#include "frontend/e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tapvue-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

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

RunResult runIn(const std::string& cwd, const std::string& program,
                const std::vector<std::string>& args) {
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
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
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
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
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

std::string tapvuePath() {
  return TAPVUE_BINARY_DIR "/tapvue";
}
std::string tqgenPath() {
  return TAPVUE_BINARY_DIR "/tools/tqgen";
}

RunResult runHeadless(const std::string& cwd, const std::string& keys,
                      const std::vector<std::string>& programArgs) {
  std::vector<std::string> args = {"--headless",    "--keys-text",        keys, "--shots", cwd,
                                   "--console-log", cwd + "/console.log", "--"};
  args.insert(args.end(), programArgs.begin(), programArgs.end());
  return runIn(cwd, tapvuePath(), args);
}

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

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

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

std::string sjis(const std::string& utf8) {
  return pc98::toSjis(utf8);
}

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

bool Planes::blank() const {
  for (uint8_t b : bytes_) {
    if (b) return false;
  }
  return true;
}

std::string readCells(const Planes& planes, int x, int top, int count, int foreground,
                      int background) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    int cellX = x + 8 * i;
    uint8_t lines[16] = {};
    bool clean = true;
    for (int line = 0; line < 16 && clean; ++line) {
      for (int px = 0; px < 8; ++px) {
        int c = planes.colour(cellX + px, top + line);
        if (c == foreground) {
          lines[line] |= static_cast<uint8_t>(0x80 >> px);
        } else if (c != background) {
          clean = false;
          break;
        }
      }
    }
    char found = '?';
    for (int code = 0x20; clean && code <= 0x7E; ++code) {
      const uint8_t* glyph = tapvue::kSmallFont + 1 + 16 * code;
      bool same = true;
      for (int line = 0; line < 16; ++line) same = same && glyph[line] == lines[line];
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

std::string expectedRowLabel(int32_t rowStartTicks) {
  char text[32];
  std::snprintf(text, sizeof text, "%9ld", static_cast<long>(rowStartTicks));
  std::string s(text);
  if (s.size() < 7) return s;
  if (s[6] == ' ') s[6] = '0';
  return s.substr(3, 4);
}

}  // namespace e2e
