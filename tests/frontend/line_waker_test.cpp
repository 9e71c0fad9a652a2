// The serial line's waker: armed on a descriptor, it calls its wake function
// once the descriptor is readable, once per arming; disarmed, it stays quiet.
#include "frontend/line_waker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tapvue {
namespace {

// Counts the wakes; waits for one with a safety limit only (a broken waker
// fails the test instead of hanging it).
class Wakes {
 public:
  void wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    cv_.notify_all();
  }
  bool waitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  void put() { ASSERT_EQ(::write(fd[1], "x", 1), 1); }
  int fd[2] = {-1, -1};
};

TEST(LineWakerTest, WakesOncePerArmingWhenTheLineHasAByte) {
  Wakes wakes;
  LineWaker waker([&wakes] { wakes.wake(); });
  Pipe line;
  // A byte coming while armed wakes.
  ASSERT_TRUE(waker.arm(line.fd[0]));
  line.put();
  ASSERT_TRUE(wakes.waitFor(1));
  // Left unread, it wakes again only when armed again, and then at once.
  ASSERT_TRUE(waker.arm(line.fd[0]));
  ASSERT_TRUE(wakes.waitFor(2));
  waker.disarm();
  EXPECT_EQ(wakes.count(), 2);
}

TEST(LineWakerTest, ADisarmedLineIsNotWatched) {
  Wakes wakes;
  LineWaker waker([&wakes] { wakes.wake(); });
  Pipe quiet, other;
  ASSERT_TRUE(waker.arm(quiet.fd[0]));
  waker.disarm();
  quiet.put();
  // The next arming watches the other line; only its byte wakes, so the
  // count stays one while the first line's byte waits unread.
  ASSERT_TRUE(waker.arm(other.fd[0]));
  other.put();
  ASSERT_TRUE(wakes.waitFor(1));
  waker.disarm();
  EXPECT_EQ(wakes.count(), 1);
  EXPECT_FALSE(waker.arm(-1));
  // Stopped, it starts again at the next arming.
  waker.stop();
  ASSERT_TRUE(waker.arm(other.fd[0]));
  ASSERT_TRUE(wakes.waitFor(2));
}

}  // namespace
}  // namespace tapvue
