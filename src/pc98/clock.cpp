/*
 * Counts real time from the clock's construction, unmoved by changes to the host's date.
 */
#include "pc98/clock.h"

namespace pc98 {

Clock::Clock(Mode mode) : mode_(mode), start_(std::chrono::steady_clock::now()) {}

int64_t Clock::realNow() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  // Part ticks are dropped: 29 ms gives 2.
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 10;
}

}  // namespace pc98
