// Shared helpers of the tests.
#include "support/test_support.h"

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Processes whose command line holds the text, as they stand now.
int processesNowWith(const std::string& text) {
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    // Read with plain reads: a process that ends meanwhile fails the read
    // (ESRCH), which a stream buffer would throw for.
    std::string cmdline;
    const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      cmdline.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    if (cmdline.find(text) != std::string::npos) ++found;
  }
  return found;
}

}  // namespace

int processesWith(const std::string& text) {
  int found = processesNowWith(text);
  for (int waited = 0; found > 0 && waited < 2000; waited += 20) {
    ::usleep(20 * 1000);
    found = processesNowWith(text);
  }
  return found;
}

}  // namespace testsupport
