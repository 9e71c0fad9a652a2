// STUB: to be replaced.
#include "pc98/recorder_driver.h"
#include "pc98/clock.h"
namespace pc98 {
void RecorderDriver::countdownStart(int) {}
int RecorderDriver::countdownState() const { return 0; }
int RecorderDriver::switchRequest() { return 0; }
void RecorderDriver::callLater(int, std::function<void()>) {}
void RecorderDriver::endCallLater() {}
void RecorderDriver::timerSafePoint() {}
}  // namespace pc98
