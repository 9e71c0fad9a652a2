// Wrappers of the resident recorder driver's services.
#include "platform/driver_services.h"

#include "program.h"

namespace tapvue {

uint16_t driverVersion(Program& p) {
  return p.machine.driver.resident() ? p.machine.driver.version() : 0;
}

int driverKeyTable(Program& p, int number) {
  uint32_t address = 0;
  const int result = p.machine.driver.keyTable(number, address);
  if (result == 0) p.driver.keyTableAddress = address;
  return result;
}

void driverCountdownStart(Program& p, int ticks) {
  p.machine.driver.countdownStart(ticks);
}

int driverCountdownState(Program& p) {
  p.machine.devicePoll();
  return p.machine.driver.countdownState();
}

int driverSwitchRequest(Program& p) {
  return p.machine.driver.switchRequest();
}

void driverCallLater(Program& p, int ticks, void (*function)(Program&)) {
  p.driver.callLaterFunction = function;
  p.machine.driver.callLater(ticks, [&p] {
    if (auto* f = p.driver.callLaterFunction) f(p);
  });
}

void driverEndCallLater(Program& p) {
  p.machine.driver.endCallLater();
  p.driver.callLaterFunction = nullptr;
}

void timerSafePoint(Program& p) {
  p.machine.driver.timerSafePoint();
}

}  // namespace tapvue
