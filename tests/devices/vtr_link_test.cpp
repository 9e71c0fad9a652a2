// The tape recorder link against a scripted controller on the serial line: the
// digit commands, the position read-back of "G", the jump of "g", the reply
// lines as they are read, and the ways out of every wait (the countdown for a
// dead deck, CTRL-C).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devices/devices.h"
#include "devices_fixture.h"

namespace tapvue::devicestest {
namespace {

// The text the tests search the console for to tell a failed exchange from a good one. Where a
// position read fails, a space and the last line read follow it.
constexpr const char* kDeck = "テープデッキは正常ですか？";

TEST(VtrKey, EveryDigitSendsItsCommandAndTakesTheAcknowledgement) {
  // The index is the digit itself, so the order carries meaning; "ST" stands under both 0 and 8.
  // The entries have no CR, which is added both for the peer's script and for the bytes expected
  // on the line.
  const char* commands[10] = {"ST", "SL-", "PS", "SL+", "RW", "PL", "FF", "RW0", "ST", "FF0"};
  for (int digit = 0; digit <= 9; ++digit) {
    SCOPED_TRACE(digit);
    Rig rig;
    rig.connectPeer({{std::string(commands[digit]) + "\r", "CP\r"}});
    EXPECT_EQ(vtrKey(rig.p, digit), 0);
    EXPECT_EQ(rig.peer.received, std::string(commands[digit]) + "\r");
    EXPECT_FALSE(rig.saw(kDeck));
  }
}

TEST(VtrKey, ValuesOutsideTheDigitsSendNothing) {
  // 53 is the ASCII code of '5': passing the character in place of its value is refused like any
  // other number outside 0 to 9.
  for (int digit : {-1, 10, 53}) {
    Rig rig;
    rig.connectPeer({});
    EXPECT_EQ(vtrKey(rig.p, digit), -1);
    EXPECT_EQ(rig.peer.received, "");
    EXPECT_FALSE(rig.saw(kDeck));
  }
}

TEST(VtrSend, SkipsEveryLineBeforeTheAcknowledgement) {
  Rig rig;
  // An "AO" left from the previous operation, a stray line, then "CP".
  rig.connectPeer({{"PL\r", "AO\rPLAY\rCP\r"}});
  EXPECT_EQ(vtrSend(rig.p, "PL"), 0);
  // The line buffer keeps the last line read, CR included. "CP\r" here means the wait went past
  // "AO" and "PLAY" and stopped at the acknowledgement.
  EXPECT_STREQ(rig.p.vtr.line, "CP\r");
}

// A deck that does not answer in time fails on the countdown, with the deck
// message; the wait ends on the simulated clock, never by a hang.
TEST(VtrKey, ADeckThatDoesNotAnswerFailsOnTheCountdown) {
  struct Case {
    const char* name;
    // False leaves the line with no peer at all, and the reply is then not used.
    bool connected;
    std::string reply;
  };
  // "C" without a CR never becomes a line, while "AO" is a whole line but not the acknowledgement.
  // Both must run into the countdown just as silence does.
  const Case cases[] = {
      {"dead device", false, ""},
      {"silent controller", true, ""},
      {"acknowledgement cut off", true, "C"},
      {"other lines only", true, "AO\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.connected) rig.connectPeer({{"PL\r", c.reply}});
    const int64_t start = rig.machine.clock.now();
    EXPECT_EQ(vtrKey(rig.p, 5), -1);
    EXPECT_TRUE(rig.saw(kDeck));
    // A lower bound on the simulated clock: giving up sooner would fail a deck that is merely
    // slow. The CTRL-C test below uses the same 100 as its upper bound.
    EXPECT_GE(rig.machine.clock.now() - start, 100);
  }
}

TEST(VtrKey, CtrlCEndsTheWaitForTheAcknowledgement) {
  Rig rig;
  rig.connectPeer({{"FF\r", ""}});
  rig.host.script.push_back(ctrlC(10));
  const int64_t start = rig.machine.clock.now();
  EXPECT_EQ(vtrKey(rig.p, 6), -1);
  EXPECT_TRUE(rig.saw(kDeck));
  // Less time than the countdown needs, so it was the key that ended the wait.
  EXPECT_LT(rig.machine.clock.now() - start, 100);
}

TEST(AuxReadLine, NothingWaitingLeavesTheBufferAlone) {
  Rig rig;
  rig.connectPeer({});
  char buffer[VtrLink::kLineSize] = "keep";
  // A result of 0 means the buffer was not written. A caller has to look at the result first, as
  // the buffer may still hold an older line.
  EXPECT_EQ(auxReadLine(rig.p, buffer), 0);
  EXPECT_STREQ(buffer, "keep");
}

TEST(AuxReadLine, LinesAreKeptWithinTheBuffer) {
  struct Case {
    std::string sent;
    // Counts everything read up to and including the CR, even the part that was not kept.
    // "PG012345678901234\r" gives 18 although only nine characters remain.
    int length;
    std::string kept;
  };
  const Case cases[] = {
      {"CP\r", 3, "CP\r"},
      {"PLAY-PS\r", 8, "PLAY-PS\r"},
      {"12345678\r", 9, "12345678\r"},
      // Too long: read to its CR, kept in part and without the CR.
      {"123456789\r", 10, "123456789"},
      {"PG012345678901234\r", 18, "PG0123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    Rig rig;
    rig.connectPeer({{"RP0\r", c.sent + "CP\r"}});
    // auxWaitLine only reads, so the test sends the command that makes the peer answer. Without it
    // there would be nothing to wait for.
    ASSERT_EQ(rig.machine.aux.write(reinterpret_cast<const uint8_t*>("RP0\r"), 4), 4);
    char buffer[VtrLink::kLineSize + 4];
    // Four spare bytes follow the size the link may use. Filled with 'z', they show a write past
    // the limit, which the returned length alone would not.
    std::memset(buffer, 'z', sizeof buffer);
    ASSERT_EQ(auxWaitLine(rig.p, buffer), c.length);
    EXPECT_EQ(std::string(buffer), c.kept);
    for (size_t i = VtrLink::kLineSize; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'z');
    // The next line starts in step.
    EXPECT_EQ(auxWaitLine(rig.p, buffer), 3);
    EXPECT_STREQ(buffer, "CP\r");
  }
}

TEST(AuxReadLine, AStreamWithoutLineEndsIsNoReply) {
  Rig rig;
  rig.connectPeer({{"RF\r", std::string(300, 'A')}});
  ASSERT_EQ(rig.machine.aux.write(reinterpret_cast<const uint8_t*>("RF\r"), 3), 3);
  char buffer[VtrLink::kLineSize];
  // Bytes without a CR are no line however many arrive: the result is -1, not a length, and the
  // wait still ends.
  EXPECT_EQ(auxWaitLine(rig.p, buffer), -1);
}

TEST(BreakCheck, OnlyCtrlCBreaksAndOtherKeysAreDropped) {
  Rig rig;
  EXPECT_EQ(breakCheck(rig.p), 0);
  rig.machine.keyboard.pressKey(kKeyQ, 0);
  EXPECT_EQ(breakCheck(rig.p), 0);
  // The check takes the key out of the keyboard buffer even when it is no break, so it cannot turn
  // up later as a typed command. CTRL-C below is taken out in the same way.
  EXPECT_TRUE(rig.machine.keyboard.biosEmpty());
  rig.machine.keyboard.pressKey(kKeyC, pc98::kCtrl);
  EXPECT_EQ(breakCheck(rig.p), -1);
  EXPECT_TRUE(rig.machine.keyboard.biosEmpty());
}

// --- "G": the counter adjustment ---

std::vector<PeerStep> positionExchange(const std::string& state, const std::string& seconds,
                                       const std::string& frames) {
  // The order is fixed: state, then seconds, then frames. The state and seconds arguments bring
  // their own CR, and the frames line is the last of its reply, with no "AO" after it.
  return {{"DS0\r", "CP\r" + state + "AO\r"},
          {"RP0\r", "CP\r" + seconds + "AO\r"},
          {"RF\r", "CP\r" + frames}};
}

TEST(VtrPlayAt, GReadsThePositionAndSetsTheOffset) {
  Rig rig;
  rig.connectPeer(positionExchange("PLAY-PS\r", "PG0123\r", "FG15\r"));
  // vtrPlayAt tells its two commands apart by the shift state: with SHIFT it reads the position
  // ("G"), without it the tape jumps ("g").
  rig.machine.keyboard.shiftState = pc98::kShift;
  vtrPlayAt(rig.p, 1000);
  EXPECT_EQ(rig.peer.received, "DS0\rRP0\rRF\r");
  // Times are in hundredths of a second at 30 frames a second: 123 s give 12300 and 15 frames give
  // 15 * 100 / 30 = 50, together 12350. The offset is that position less the shown time, 11350
  // here.
  EXPECT_EQ(rig.p.vtr.tapeOffset, 12350 - 1000);
  EXPECT_FALSE(rig.saw(kDeck));
}

TEST(VtrReadPosition, PositionsFromTheReplies) {
  struct Case {
    const char* seconds;
    const char* frames;
    int32_t position;
  };
  // Frames round down: 29 * 100 / 30 is 96. A sign or a leading space is accepted, and the number
  // ends at the first other character, so "PG7xyz" with one frame is 700 + 3.
  const Case cases[] = {
      {"PG0123\r", "FG15\r", 12350}, {"PG0\r", "FG29\r", 96},           {"PG-5\r", "FG0\r", -500},
      {"PG 42\r", "FG+3\r", 4210},   {"PG999999\r", "FG1\r", 99999903}, {"PG7xyz\r", "FG1\r", 703},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    Rig rig;
    rig.connectPeer(positionExchange("PLAY-PS\r", c.seconds, c.frames));
    int32_t position = 0;
    EXPECT_EQ(vtrReadPosition(rig.p, position), 0);
    EXPECT_EQ(position, c.position);
  }
}

TEST(VtrPlayAt, AFailedGKeepsTheOldOffset) {
  struct Case {
    const char* name;
    std::vector<PeerStep> steps;
    std::string message;
  };
  const std::string deckWith = std::string(kDeck) + " ";
  // The message ends with the line last read, which tells where the exchange broke off.
  // "PG1234567890" loses its CR when it is cut to nine characters and is refused, though digits
  // follow the "PG". With no answer to "RP0" the line shown is still the "AO" of "DS0".
  const Case cases[] = {
      {"stopped deck",
       {{"DS0\r", "CP\rSTOP\rAO\r"}},
       "テープを一時停止にしてコマンドを実行して下さい STOP\r"},
      {"no number after PG", positionExchange("PLAY-PS\r", "PG\r", "FG1\r"), deckWith + "PG\r"},
      {"not PG", positionExchange("PLAY-PS\r", "XX12\r", "FG1\r"), deckWith + "XX12\r"},
      {"no number after FG", positionExchange("PLAY-PS\r", "PG12\r", "FG-\r"), deckWith + "FG-\r"},
      {"seconds cut off", positionExchange("PLAY-PS\r", "PG1234567890\r", "FG1\r"),
       deckWith + "PG1234567"},
      {"no acknowledgement of RP0",
       {{"DS0\r", "CP\rPLAY-PS\rAO\r"}, {"RP0\r", ""}},
       deckWith + "AO\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.connectPeer(c.steps);
    // A value none of these exchanges would produce, so any write to the offset shows.
    rig.p.vtr.tapeOffset = 777;
    rig.machine.keyboard.shiftState = pc98::kShift;
    rig.host.script.push_back(TypedKey{kKeyY});  // the key that ends the message
    vtrPlayAt(rig.p, 1000);
    EXPECT_EQ(rig.p.vtr.tapeOffset, 777);
    EXPECT_TRUE(rig.saw(c.message)) << rig.console;
    EXPECT_TRUE(rig.host.script.empty()) << "no key was waited for";
  }
}

TEST(VtrPlayAt, CtrlCWhileWaitingForTheStateFailsG) {
  Rig rig;
  rig.connectPeer({{"DS0\r", "CP\r"}});
  rig.p.vtr.tapeOffset = 5;
  rig.machine.keyboard.shiftState = pc98::kShift;
  // Two keys are needed: CTRL-C ends the wait for the state line, and the second key ends the
  // message that follows.
  rig.host.script = {ctrlC(50), TypedKey{kKeyY}};
  vtrPlayAt(rig.p, 1000);
  EXPECT_EQ(rig.p.vtr.tapeOffset, 5);
  // "DS0" was acknowledged but no state came, so "CP" is still the last line read.
  EXPECT_TRUE(rig.saw(std::string(kDeck) + " CP\r"));
}

// --- "g": the jump ---

TEST(VtrJumpCommand, SecondsAndFrames) {
  struct Case {
    int32_t time;
    const char* command;
  };
  // The reverse conversion rounds down too: 12345 is 123 s and 45 hundredths, and 45 * 30 / 100
  // gives frame 13. Frames therefore stay within 0 to 29. The seconds go beyond 16 bits without
  // wrapping.
  const Case cases[] = {
      {12345, "JP123:13"},     {300, "JP3:0"},         {12399, "JP123:29"},
      {3276799, "JP32767:29"}, {3276800, "JP32768:0"}, {INT32_MAX, "JP21474836:14"},
  };
  for (const Case& c : cases) {
    char command[32];
    vtrJumpCommand(c.time, command, sizeof command);
    EXPECT_STREQ(command, c.command) << c.time;
  }
}

TEST(VtrPlayAt, GJumpsToTheShownTimeAndWaitsForTheEnd) {
  struct Case {
    int32_t time;
    int32_t offset;
    const char* command;  // nullptr: nothing is sent
  };
  // Time and offset are added before the test against 300: 200 + 100 is just enough for a jump,
  // 400 - 101 = 299 is not. The last case gives 12350, which is 123 s and 50 * 30 / 100 = 15
  // frames.
  const Case cases[] = {
      {12345, 0, "JP123:13"}, {299, 0, nullptr},    {300, 0, "JP3:0"},
      {200, 100, "JP3:0"},    {400, -101, nullptr}, {0, 12350, "JP123:15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    Rig rig;
    rig.p.vtr.tapeOffset = c.offset;
    if (c.command) {
      rig.connectPeer({{std::string(c.command) + "\r", "CP\rAO\r"}});
    } else {
      rig.connectPeer({});
    }
    vtrPlayAt(rig.p, c.time);
    if (c.command) {
      EXPECT_EQ(rig.peer.received, std::string(c.command) + "\r");
      EXPECT_TRUE(rig.saw(std::string("\nＣＶＣコマンド ") + c.command + " を実行中です"));
      // The last line is "AO", not "CP": the jump waits for the end of the movement as well as for
      // the acknowledgement.
      EXPECT_STREQ(rig.p.vtr.line, "AO\r");
    } else {
      EXPECT_EQ(rig.peer.received, "");
      EXPECT_TRUE(rig.saw("\n対応するビデオ記録が有りませんので無視します"));
    }
    EXPECT_EQ(rig.p.vtr.tapeOffset, c.offset);
  }
}

TEST(VtrPlayAt, CtrlCEndsTheWaitForTheEndOfTheJump) {
  Rig rig;
  // The jump is acknowledged but its "AO" never comes, so only a key can end this wait.
  rig.connectPeer({{"JP123:13\r", "CP\r"}});
  // A key other than CTRL-C is dropped and the wait goes on.
  rig.host.script = {TypedKey{kKeyQ, 0, 20}, ctrlC(60)};
  vtrPlayAt(rig.p, 12345);
  EXPECT_TRUE(rig.host.script.empty());
  EXPECT_TRUE(rig.machine.keyboard.biosEmpty());
  EXPECT_TRUE(rig.saw("\nＣＶＣコマンド JP123:13 を実行中です"));
}

TEST(VtrPlayAt, ADeadDeckStillShowsTheJumpAndCtrlCEndsTheWait) {
  Rig rig;
  rig.host.script = {ctrlC(500)};
  vtrPlayAt(rig.p, 12345);
  // No peer is connected, so the command is never acknowledged; the message must appear all the
  // same, and the wait after it must still heed CTRL-C.
  EXPECT_TRUE(rig.saw("\nＣＶＣコマンド JP123:13 を実行中です"));
  EXPECT_TRUE(rig.host.script.empty());
}

}  // namespace
}  // namespace tapvue::devicestest
