// The serial line's waker: one thread, blocked in poll on a pipe of its own
// and, while armed, the watched descriptor.
#include "frontend/line_waker.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tapvue {

LineWaker::LineWaker(std::function<void()> wake) : wake_(std::move(wake)) {}

LineWaker::~LineWaker() {
  stop();
  for (int fd : nudge_) {
    if (fd >= 0) ::close(fd);
  }
}

void LineWaker::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ends_ = true;
    armed_ = false;
  }
  nudge();
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  ends_ = false;
}

void LineWaker::nudge() {
  const char byte = 1;
  // A full pipe already says "look again".
  while (::write(nudge_[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

bool LineWaker::arm(int fd) {
  if (fd < 0) return false;
  if (!thread_.joinable()) {
    if (nudge_[0] < 0 && ::pipe2(nudge_, O_CLOEXEC | O_NONBLOCK) != 0) {
      nudge_[0] = nudge_[1] = -1;
      return false;
    }
    try {
      thread_ = std::thread([this] { watch(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
    armed_ = true;
  }
  nudge();
  return true;
}

void LineWaker::disarm() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!armed_) return;
    armed_ = false;
  }
  nudge();
}

void LineWaker::watch() {
  for (;;) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ends_) return;
      if (armed_) fd = fd_;
    }
    pollfd p[2] = {{nudge_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(p, fd >= 0 ? 2 : 1, -1) < 0) continue;  // EINTR: look again
    if (p[0].revents != 0) {
      char bytes[64];
      while (::read(nudge_[0], bytes, sizeof bytes) > 0) {
      }
      continue;  // armed, disarmed or ending: look at the state again
    }
    if (fd >= 0 && p[1].revents != 0) {
      bool give = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only for the watch still wanted; one wake per arming, so that a
        // line left unread does not wake the window over and over.
        give = armed_ && fd_ == fd;
        if (give) armed_ = false;
      }
      if (give) wake_();
    }
  }
}

}  // namespace tapvue
