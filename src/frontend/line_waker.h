// Wakes a front-end that sleeps in its own event wait when a descriptor (the
// serial line) becomes readable: a thread of its own watches the descriptor
// while it is armed and calls the wake function once, from that thread. The
// window pushes an event of its own there, which ends its SDL wait, so that a
// reply of the tape recorder is read the moment it comes instead of at the
// end of a timer tick; nothing is polled meanwhile.
#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace tapvue {

class LineWaker {
 public:
  // `wake` is called on the watching thread: it must be safe there (SDL's
  // SDL_PushEvent is).
  explicit LineWaker(std::function<void()> wake);
  ~LineWaker();
  LineWaker(const LineWaker&) = delete;
  LineWaker& operator=(const LineWaker&) = delete;

  // Watches fd until it is readable (or hung up), then calls the wake
  // function once and stops watching. An fd already readable wakes at once.
  // False when no thread could be started: the caller then sleeps as it
  // would without the waker.
  bool arm(int fd);
  // Stops watching; a wake already given stays given.
  void disarm();
  // Ends the watching thread, after any wake it was giving; arm starts it
  // again. The destructor does this too.
  void stop();

 private:
  void watch();
  void nudge();

  std::function<void()> wake_;
  std::mutex mutex_;
  int fd_ = -1;  // watched while armed_
  bool armed_ = false;
  bool ends_ = false;
  int nudge_[2] = {-1, -1};  // a pipe that makes the thread look again
  std::thread thread_;
};

}  // namespace tapvue
