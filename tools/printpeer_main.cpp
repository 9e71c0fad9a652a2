// printpeer: a stand-in for a slow printer on the far end of TAPVUE's
// printer command (--printer "|printpeer ..."): it takes its standard input
// at a chosen rate and keeps what it took in a file.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

const char kUsage[] =
    "usage: printpeer [--rate BYTES] [--pipe-size BYTES] [--out FILE]\n"
    "A slow printer for TAPVUE's printer command: --printer \"|printpeer ...\".\n"
    "  --rate BYTES       bytes taken from standard input each second (default:\n"
    "                     as fast as they come)\n"
    "  --pipe-size BYTES  make the pipe of standard input this small (at least a\n"
    "                     page of memory), so that the writer feels the rate at once\n"
    "  --out FILE         where what was taken goes (default: nowhere)\n";

bool number(const char* text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  long rate = 0;
  long pipeSize = 0;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const bool known = arg == "--rate" || arg == "--pipe-size" || arg == "--out";
    if (!known || i + 1 >= argc) {
      std::fprintf(stderr, "printpeer: %s\n%s", known ? "a value is missing" : "unknown option",
                   kUsage);
      return 2;
    }
    const char* v = argv[++i];
    if ((arg == "--rate" && !number(v, rate)) || (arg == "--pipe-size" && !number(v, pipeSize))) {
      std::fprintf(stderr, "printpeer: %s needs a number above 0\n", arg.c_str());
      return 2;
    }
    if (arg == "--out") out = v;
  }
  if (pipeSize > 0) fcntl(0, F_SETPIPE_SZ, static_cast<int>(pipeSize));
  int fd = -1;
  if (!out.empty()) {
    fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
      std::fprintf(stderr, "printpeer: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
      return 1;
    }
  }
  // A tenth of the rate every tenth of a second.
  const size_t step = rate > 0 ? static_cast<size_t>(rate < 10 ? 1 : rate / 10) : 65536;
  std::string buffer(step, '\0');
  for (;;) {
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    const ssize_t n = ::read(0, buffer.data(), step);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (fd >= 0 && ::write(fd, buffer.data(), static_cast<size_t>(n)) != n) return 1;
    if (rate > 0) std::this_thread::sleep_until(next);
  }
  if (fd >= 0) ::close(fd);
  return 0;
}
