// printpeer: a stand-in for a slow printer on the far end of TAPVUE's
// printer command (--printer "|printpeer ..."): it takes its standard input
// at a chosen rate and keeps what it took in a file.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Copies standard input to a file, or to nowhere, in a loop of single reads whose size and pace
// follow the options. main() reads all options before it opens the file, so a wrong option creates
// none. While the rate applies, each read is followed by a wait; without a rate, or past the slow
// part, the loop runs as fast as input comes.
const char kUsage[] =
    "usage: printpeer [--rate BYTES] [--slow BYTES] [--out FILE]\n"
    "A slow printer for TAPVUE's printer command: --printer \"|printpeer ...\".\n"
    "  --rate BYTES       bytes taken from standard input each second (default:\n"
    "                     as fast as they come)\n"
    "  --slow BYTES       only the first BYTES at that rate, the rest as fast as\n"
    "                     they come (default: all at the rate)\n"
    "  --out FILE         where what was taken goes (default: nowhere)\n";

// errno is cleared first because strtol sets it on overflow but does not reset it. An empty text,
// "12k" and 0 are refused too.
bool number(const char* text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  long rate = 0;
  long slow = 0;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const bool known = arg == "--rate" || arg == "--slow" || arg == "--out";
    if (!known || i + 1 >= argc) {
      std::fprintf(stderr, "printpeer: %s\n%s", known ? "a value is missing" : "unknown option",
                   kUsage);
      return 2;
    }
    const char* v = argv[++i];
    if ((arg == "--rate" && !number(v, rate)) || (arg == "--slow" && !number(v, slow))) {
      std::fprintf(stderr, "printpeer: %s needs a number above 0\n", arg.c_str());
      return 2;
    }
    if (arg == "--out") out = v;
  }
  int fd = -1;
  if (!out.empty()) {
    fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
      std::fprintf(stderr, "printpeer: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
      return 1;
    }
  }
  // A tenth of the rate every tenth of a second, while it is slow.
  constexpr size_t kFast = 65536;
  // A rate of 2400 gives 240 bytes a turn. Rates below 10 give 1, because a read of 0 bytes would
  // end the loop like the end of input.
  const size_t step = rate > 0 ? static_cast<size_t>(rate < 10 ? 1 : rate / 10) : kFast;
  std::string buffer(kFast, '\0');
  long long taken = 0;
  for (;;) {
    const bool slowNow = rate > 0 && (slow == 0 || taken < slow);
    // Taken before the read, so time spent waiting for input counts towards the tenth of a second.
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    size_t want = slowNow ? step : kFast;
    // Ends the slow part at the exact byte: with --rate 1000 --slow 250, full reads take 100, 100
    // and 50.
    if (slowNow && slow > 0) want = std::min<size_t>(want, static_cast<size_t>(slow - taken));
    const ssize_t n = ::read(0, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    taken += n;
    if (fd >= 0 && ::write(fd, buffer.data(), static_cast<size_t>(n)) != n) return 1;
    if (slowNow) std::this_thread::sleep_until(next);
  }
  if (fd >= 0) ::close(fd);
  return 0;
}
