// The recorder driver's timer services: the countdown, the switch request and
// call-later, all counted on the machine's clock. The table services are in
// driver_tables.cpp.
#include "pc98/recorder_driver.h"

#include <algorithm>
#include <utility>

#include "pc98/clock.h"

namespace pc98 {
namespace {

// CX carries the tick count: 0 to FFFFh.
int64_t tickCount(int ticks) {
  return std::clamp(ticks, 0, 0xFFFF);
}

}  // namespace

void RecorderDriver::countdownStart(int ticks) {
  countdownEnd_ = clock_.now() + tickCount(ticks);
}

int RecorderDriver::countdownState() const {
  const int64_t left = countdownEnd_ - clock_.now();
  return left > 0 ? static_cast<int>(left) : 0;
}

int RecorderDriver::switchRequest() {
  const bool asked = switchPending_;
  switchPending_ = false;
  return asked ? 1 : 0;
}

void RecorderDriver::callLater(int ticks, std::function<void()> callback) {
  callbackDue_ = clock_.now() + tickCount(ticks);
  callback_ = std::move(callback);
}

void RecorderDriver::endCallLater() {
  callback_ = nullptr;
}

void RecorderDriver::runDueCallback() {
  // The callback is entered once; it may register itself (or another) again,
  // which must not be undone when it returns.
  std::function<void()> due = std::move(callback_);
  callback_ = nullptr;
  due();
}

}  // namespace pc98
