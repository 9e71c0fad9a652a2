// Wrappers of the resident recorder driver's services.
#include "platform/driver_services.h"

#include <utility>

#include "pc98/machine.h"

namespace tapvue {

uint16_t driverVersion(pc98::Machine& m) {
  return m.driver.resident() ? m.driver.version() : 0;
}

// The driver answers into a local, so whatever it leaves there with a non-zero result never
// reaches the caller's variable.
int driverKeyTable(pc98::Machine& m, int number, uint32_t& address) {
  uint32_t got = 0;
  const int result = m.driver.keyTable(number, got);
  if (result == 0) address = got;
  return result;
}

void driverCountdownStart(pc98::Machine& m, int ticks) {
  m.driver.countdownStart(ticks);
}

// Polls the devices first, so the state returned is the one after that poll; driverSwitchRequest
// does not poll.
int driverCountdownState(pc98::Machine& m) {
  m.devicePoll();
  return m.driver.countdownState();
}

int driverSwitchRequest(pc98::Machine& m) {
  return m.driver.switchRequest();
}

// The function runs after this call has returned, so anything it captures by reference must live
// until then.
void driverCallLater(pc98::Machine& m, int ticks, std::function<void()> function) {
  m.driver.callLater(ticks, std::move(function));
}

void driverEndCallLater(pc98::Machine& m) {
  m.driver.endCallLater();
}

void timerSafePoint(pc98::Machine& m) {
  m.driver.timerSafePoint();
}

}  // namespace tapvue
