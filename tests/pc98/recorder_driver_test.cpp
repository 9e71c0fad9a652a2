// The recorder driver's timer services (countdown, call-later, switch request)
// on the machine's clock, and the poll rule that moves the simulated clock.
#include <gtest/gtest.h>

#include <vector>

#include "pc98/clock.h"
#include "pc98/machine.h"
#include "pc98/recorder_driver.h"

namespace pc98 {
namespace {

// Each test gets a fresh clock and driver. The clock is declared first because members are built
// in declaration order and the driver's constructor is handed it.
struct DriverTest : testing::Test {
  Clock clock{Clock::Mode::Simulated};
  RecorderDriver driver{clock};
};

TEST_F(DriverTest, CountdownRunsOutAfterItsTicks) {
  // With the start at tick 7 the countdown ends at tick 107. A driver that compared the clock with
  // a bare 100 would already report it run out at tick 106, where one tick is still left.
  clock.advance(7);  // started at some time other than 0
  driver.countdownStart(100);
  EXPECT_NE(driver.countdownState(), 0);
  clock.advance(99);
  EXPECT_NE(driver.countdownState(), 0) << "one tick is left";
  clock.advance(1);
  EXPECT_EQ(driver.countdownState(), 0);
  clock.advance(1000);
  EXPECT_EQ(driver.countdownState(), 0) << "it stays run out";
}

TEST_F(DriverTest, CountdownRestartsAndCountsWorkAsTime) {
  driver.countdownStart(2);
  clock.advance(5);
  ASSERT_EQ(driver.countdownState(), 0);
  driver.countdownStart(3);
  EXPECT_NE(driver.countdownState(), 0);
  // The restart at tick 5 is due at tick 8. One unit less than three ticks of work leaves the
  // clock at tick 7, and the single unit below completes the third tick.
  clock.work(3 * Clock::kWorkUnitsPerTick - 1);
  EXPECT_NE(driver.countdownState(), 0);
  clock.work(1);
  EXPECT_EQ(driver.countdownState(), 0);
}

TEST_F(DriverTest, CountdownOfZeroOrLessHasRunOut) {
  // The clock stays at 0 throughout, so the countdown has to be over as soon as it is started.
  for (int ticks : {0, -1, -100000}) {
    driver.countdownStart(ticks);
    EXPECT_EQ(driver.countdownState(), 0) << ticks;
  }
}

TEST_F(DriverTest, CallLaterRunsOnceWhenDueAtASafePoint) {
  int calls = 0;
  driver.callLater(150, [&] { ++calls; });
  EXPECT_TRUE(driver.callLaterPending());
  clock.advance(149);
  driver.timerSafePoint();
  EXPECT_EQ(calls, 0) << "not yet due";
  clock.advance(1);
  EXPECT_EQ(calls, 0) << "time alone runs nothing: only a safe point does";
  driver.timerSafePoint();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(driver.callLaterPending());
  clock.advance(1000);
  driver.timerSafePoint();
  EXPECT_EQ(calls, 1) << "entered once";
}

TEST_F(DriverTest, CallbackThatRegistersItselfAgainRunsAgain) {
  std::vector<int64_t> times;
  std::function<void()> progress = [&] {
    times.push_back(clock.now());
    // The new registration is made while the old callback is still running, so a driver that
    // cleared its pending entry after the call would lose it.
    if (times.size() < 3) driver.callLater(300, progress);
  };
  driver.callLater(150, progress);
  // A safe point in every tick lets each call run in the very tick it is due: 150, then 150 + 300
  // = 450, then 750. The third call finds three times stored and registers nothing.
  for (int t = 0; t < 2000; ++t) {
    clock.advance(1);
    driver.timerSafePoint();
  }
  EXPECT_EQ(times, (std::vector<int64_t>{150, 450, 750}));
  EXPECT_FALSE(driver.callLaterPending());
}

TEST_F(DriverTest, EndCallLaterStopsAPendingCallback) {
  int calls = 0;
  driver.callLater(10, [&] { ++calls; });
  driver.endCallLater();
  EXPECT_FALSE(driver.callLaterPending());
  clock.advance(20);
  driver.timerSafePoint();
  EXPECT_EQ(calls, 0);
}

TEST_F(DriverTest, ANewRegistrationReplacesTheOldOne) {
  int first = 0, second = 0;
  driver.callLater(5, [&] { ++first; });
  driver.callLater(50, [&] { ++second; });
  // Tick 10 is past the first callback's due time but short of the second's, so a first
  // registration that had survived would show here.
  clock.advance(10);
  driver.timerSafePoint();
  EXPECT_EQ(first + second, 0);
  clock.advance(40);
  driver.timerSafePoint();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(DriverTest, SwitchRequestAnswersOncePerRequest) {
  EXPECT_EQ(driver.switchRequest(), 0);
  driver.requestSwitch();
  driver.requestSwitch();  // two presses before a call are one request
  // Reading the request also clears it, which is why the same call answers 0 straight afterwards.
  EXPECT_EQ(driver.switchRequest(), 1);
  EXPECT_EQ(driver.switchRequest(), 0);
  driver.requestSwitch();
  EXPECT_EQ(driver.switchRequest(), 1);
}

TEST(ClockModes, SimulatedTimeIsWorkAndAdvanceRealTimeIgnoresAdvance) {
  Clock simulated(Clock::Mode::Simulated);
  // Two whole ticks come from the work and five from the advance, making 7; the 10 units left over
  // don't show in now().
  simulated.work(Clock::kWorkUnitsPerTick * 2 + 10);
  simulated.advance(5);
  EXPECT_EQ(simulated.now(), 7);
  simulated.advance(-3);
  EXPECT_EQ(simulated.now(), 7) << "time never goes back";

  Clock real(Clock::Mode::Real);
  real.advance(1000000);
  real.work(Clock::kWorkUnitsPerTick * 1000000);
  // Had either call moved this clock, it would read at least 1000000. The work is still tallied in
  // workDone().
  EXPECT_LT(real.now(), 1000) << "real time is the host's";
  EXPECT_EQ(real.workDone(), Clock::kWorkUnitsPerTick * 1000000);
}

// The poll rule of a machine without a front-end.
TEST(PollRule, IdlePollsLetOneTickPassWorkMakesThemBusy) {
  Machine m(Clock::Mode::Simulated);
  m.biosKeySense();  // the first poll follows the start-up: busy
  // Taken after the busy poll has used up the start-up work, so that each poll from here on counts
  // one tick unless new work precedes it.
  const int64_t t0 = m.clock.now();
  m.biosKeySense();
  m.biosShiftState();
  m.devicePoll();
  EXPECT_EQ(m.clock.now(), t0 + 3) << "three idle polls";

  // A busy poll uses up the work noted before it, so each case below supplies its own work just
  // before polling.
  m.noteWork();
  m.biosKeySense();
  EXPECT_EQ(m.clock.now(), t0 + 3) << "screen or file work makes the poll busy";

  m.consoleWrite(std::string_view("x"));
  m.biosKeySense();
  EXPECT_EQ(m.clock.now(), t0 + 3) << "console output is work";

  m.clock.work(1);
  m.biosKeySense();
  EXPECT_EQ(m.clock.now(), t0 + 3) << "records read are work";
}

TEST(PollRule, ACountdownPolledInALoopRunsOut) {
  Machine m(Clock::Mode::Simulated);
  m.driver.countdownStart(100);
  int polls = 0;
  // The cap on polls ends the loop with a failure, not a hang, if polling ever stops moving the
  // clock.
  while (m.driver.countdownState() != 0 && polls < 1000) {
    m.devicePoll();
    ++polls;
  }
  EXPECT_EQ(m.driver.countdownState(), 0);
  // One busy poll after the start-up plus 100 idle ones.
  EXPECT_LE(polls, 101);
}

TEST(PollRule, ABlockingReadMakesTheNextPollBusy) {
  Machine m(Clock::Mode::Simulated);
  m.biosKeySense();
  // This idle poll leaves no earlier work outstanding, so only the blocking read can make the last
  // poll busy.
  m.biosKeySense();
  // The key must be waiting before the read, which would otherwise throw HostExit.
  m.keyboard.pressKey(0x1D, 0);
  EXPECT_EQ(m.consoleGetChar(), 'a');
  const int64_t t = m.clock.now();
  m.biosShiftState();  // the command that the key started reads the state
  EXPECT_EQ(m.clock.now(), t);
}

TEST(PollRule, WithoutAHostABlockingReadEndsTheRun) {
  Machine m(Clock::Mode::Simulated);
  EXPECT_THROW(m.biosKeyRead(), HostExit);
  EXPECT_THROW(m.consoleGetChar(), HostExit);
  EXPECT_THROW(m.readLine(10), HostExit);
}

}  // namespace
}  // namespace pc98
