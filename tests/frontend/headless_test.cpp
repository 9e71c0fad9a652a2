// The headless runner: when scripted keys are typed for blocking reads, key
// polls and shift-state polls, the held keys, the ticks, the pictures and the
// end of the script; console input with key definitions through the platform
// services; and the runner's command line, end to end.
#include "frontend/headless.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/host_options.h"
#include "frontend/key_script.h"
#include "pc98/machine.h"
#include "platform/console_services.h"
#include "program.h"
#include "support/test_support.h"

namespace tapvue {
namespace {

namespace fs = std::filesystem;
using pc98::kCaps;
using pc98::kCtrl;
using pc98::kShift;

// A fresh folder that goes away with the test, by its path.
struct TempDir {
  testsupport::TempDrive drive;
  std::string path = drive.root().string();
};

std::string readAll(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  return out;
}

class HeadlessTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    messages = std::tmpfile();
    ASSERT_NE(messages, nullptr);
  }
  void TearDown() override {
    machine.host = nullptr;
    if (messages) std::fclose(messages);
  }

  void play(const std::string& script) {
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(parseKeyScript(script, events, error)) << error;
    host = std::make_unique<HeadlessHost>(std::move(events), dir.path, messages);
    machine.host = host.get();
  }

  // As a program that is busy between its polls (drawing, reading).
  int busyKeySense() {
    machine.noteWork();
    return machine.biosKeySense();
  }
  // As a program that polls in a loop with nothing else to do.
  int idleKeySense() {
    machine.biosKeySense();
    return machine.biosKeySense();
  }

  // The run ends as a used-up script ends it.
  void expectEndOfScript(const std::function<void()>& wait) {
    try {
      wait();
      ADD_FAILURE() << "the run did not end";
    } catch (const pc98::HostExit& e) {
      EXPECT_EQ(e.status, 3);
    }
    ASSERT_FALSE(host->shotsTaken().empty());
    EXPECT_EQ(host->shotsTaken().back(), "end");
    EXPECT_TRUE(fs::exists(dir.path + "/end.png"));
    const std::string said = readAll(messages);
    const size_t at = said.find("used up");
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("used up", at + 7), std::string::npos) << "one line: " << said;
    EXPECT_EQ(said.back(), '\n');
  }

  TempDir dir;
  std::FILE* messages = nullptr;
  pc98::Machine machine{pc98::Clock::Mode::Simulated};
  std::unique_ptr<HeadlessHost> host;
};

TEST_F(HeadlessTest, BlockingReadsTakeTheKeysInOrderThenTheRunEnds) {
  play("ab{RET}{F1}");
  EXPECT_EQ(machine.consoleGetChar(), 'a');
  EXPECT_EQ(machine.biosKeyRead(), 0x2D62);
  EXPECT_EQ(machine.readLine(10), "");
  EXPECT_EQ(machine.consoleGetChar(), 0x1B) << "f.1 sends ESC S";
  EXPECT_EQ(machine.consoleGetChar(), 'S');
  expectEndOfScript([&] { machine.consoleGetChar(); });
}

TEST_F(HeadlessTest, DesktopEventsWaitForTheCommandPromptAndTheStripGoesWithEveryPicture) {
  play("{CLICK:100,30}a{SHOT:s}b");
  // A prompt's read passes over the click; it waits for the command prompt.
  EXPECT_EQ(machine.consoleGetChar(), 'a');
  pc98::HostEvent e;
  EXPECT_EQ(machine.consoleGetCommand(e), std::nullopt);
  EXPECT_EQ(e.kind, pc98::HostEvent::Kind::Click);
  EXPECT_EQ(e.x, 100);
  EXPECT_EQ(e.y, 30);
  // What the program and the devices hand over is the text of the strip.
  pc98::ViewSnapshot view;
  view.fileName = "tq.tqd";
  machine.showStatus(view);
  machine.showHostMessage("page 1 printed");
  EXPECT_EQ(machine.consoleGetCommand(e), std::optional<uint8_t>('b'));
  std::ifstream status(dir.path + "/s.status.txt");
  std::string first, second;
  std::getline(status, first);
  std::getline(status, second);
  EXPECT_EQ(first, "tq.tqd");
  EXPECT_EQ(second, "page 1 printed");
}

TEST_F(HeadlessTest, ALineReadTakesKeysUpToReturn) {
  play("12{BS}3{RET}x");
  EXPECT_EQ(machine.readLine(10), "13");
  EXPECT_EQ(machine.consoleGetChar(), 'x');
}

TEST_F(HeadlessTest, ALineReadKeepsDoubleByteCharactersWhole) {
  // Limit 3: "a" and one double-byte character fit; the second does not, and
  // neither of its bytes is kept. BS takes a double-byte character as a whole.
  play("a{SJIS:889F}{SJIS:88A0}b{RET}{SJIS:889F}{BS}c{RET}");
  EXPECT_EQ(machine.readLine(3), "a\x88\x9f");
  EXPECT_EQ(machine.readLine(3), "c");
}

TEST_F(HeadlessTest, HeldKeysShowFromTheReadOfTheirKeyToTheReadOfTheNext) {
  play("{CTRL+c}{SHIFT+SPACE}x");
  EXPECT_EQ(machine.biosShiftState(), 0) << "nothing held before the first read";
  EXPECT_EQ(machine.consoleGetChar(), 0x03);
  EXPECT_EQ(machine.biosShiftState(), kCtrl);
  EXPECT_EQ(machine.biosShiftState(), kCtrl) << "still held while the command runs";
  EXPECT_EQ(machine.consoleGetChar(), ' ');
  EXPECT_EQ(machine.biosShiftState(), kShift);
  EXPECT_EQ(machine.consoleGetChar(), 'x');
  EXPECT_EQ(machine.biosShiftState(), 0);
}

TEST_F(HeadlessTest, LonePressesAndLocksAreSeenOnePerShiftPollBeforeTheNextKey) {
  play("{SHIFT}{CAPS}{CTRL}a");
  // The loop of a screen that watches the special keys until a key waits.
  std::vector<int> states;
  int key = -1;
  for (int i = 0; i < 20 && key < 0; ++i) {
    states.push_back(machine.biosShiftState());
    key = machine.biosKeySense();
  }
  // The first look is the state the screen starts from.
  EXPECT_EQ(states, (std::vector<int>{0, kShift, 0, kCaps, kCaps | kCtrl, kCaps}));
  EXPECT_EQ(key, 0x1D41) << "the A key with CAPS on";
  EXPECT_EQ(machine.biosKeyRead(), 0x1D41);
}

TEST_F(HeadlessTest, AProgramPollingOnlyForKeysGetsPastPressesAndLocks) {
  play("{SHIFT}{CAPS}x");
  int key = -1, polls = 0;
  while (key < 0 && polls < 10) {
    key = machine.biosKeySense();
    ++polls;
  }
  EXPECT_EQ(key, 0x2A58) << "x with CAPS on";
  EXPECT_EQ(machine.keyboard.shiftState, kCaps);
}

TEST_F(HeadlessTest, ABlockingReadPlaysPressesAndLocksOnTheWay) {
  play("{KANA}{GRPH}a{KANA}a");
  EXPECT_EQ(machine.biosKeyRead(), 0x1DC1);
  EXPECT_EQ(machine.keyboard.shiftState, pc98::kKana) << "the lock, and no GRPH left held";
  EXPECT_EQ(machine.biosKeyRead(), 0x1D61);
  EXPECT_EQ(machine.keyboard.shiftState, 0);
}

TEST_F(HeadlessTest, BusyKeyPollsSeeNoKeyIdlePollsDo) {
  play("xy");
  for (int i = 0; i < 100; ++i) ASSERT_EQ(busyKeySense(), -1) << i;
  EXPECT_EQ(idleKeySense(), 0x2A78);
  EXPECT_EQ(idleKeySense(), 0x2A78) << "the key stays until it is read";
  EXPECT_EQ(machine.biosKeyRead(), 0x2A78);
  EXPECT_TRUE(machine.keyboard.biosEmpty()) << "no key was typed over the waiting one";
  EXPECT_EQ(idleKeySense(), 0x1579);
}

TEST_F(HeadlessTest, TicksLetTheNextKeyReachABusyPollAfterThemOnly) {
  play("{TICKS:10}x");
  busyKeySense();  // the script reaches the ticks here
  const int64_t start = machine.clock.now();
  int polls = 0;
  while (busyKeySense() < 0 && polls < 1000) {
    machine.clock.work(pc98::Clock::kWorkUnitsPerTick);  // one tick of records
    ++polls;
  }
  EXPECT_EQ(machine.clock.now() - start, 10);
  EXPECT_EQ(machine.biosKeyRead(), 0x2A78);
}

TEST_F(HeadlessTest, TicksPassAtOnceForABlockingRead) {
  play("{TICKS:250}x");
  const int64_t start = machine.clock.now();
  EXPECT_EQ(machine.consoleGetChar(), 'x');
  EXPECT_GE(machine.clock.now() - start, 250);
}

TEST_F(HeadlessTest, ACallLaterFiresDuringTicksBeforeAnAbortingKey) {
  // A search that shows its progress every 150 ticks and is aborted by a key
  // typed 400 ticks after it began.
  play("{TICKS:400}{ESC}");
  int progress = 0;
  std::function<void()> show = [&] {
    ++progress;
    machine.driver.callLater(150, show);
  };
  machine.driver.callLater(150, show);
  int steps = 0;
  while (busyKeySense() < 0 && steps < 100000) {
    machine.clock.work(8);
    machine.driver.timerSafePoint();
    ++steps;
  }
  EXPECT_EQ(progress, 2);
  EXPECT_EQ(machine.biosKeyRead(), 0x001B);
}

TEST_F(HeadlessTest, APictureIsTakenWhenTheProgramNextWaits) {
  play("a{SHOT:s1}b");
  EXPECT_EQ(machine.consoleGetChar(), 'a');
  machine.consoleWrite(std::string_view("hello"));
  for (int i = 0; i < 10; ++i) busyKeySense();
  EXPECT_TRUE(host->shotsTaken().empty()) << "a busy program has no picture taken";
  EXPECT_EQ(machine.consoleGetChar(), 'b');
  ASSERT_EQ(host->shotsTaken(), std::vector<std::string>{"s1"});
  for (const char* ext : {".png", ".txt", ".gvram"}) {
    EXPECT_TRUE(fs::exists(dir.path + "/s1" + ext)) << ext;
  }
  EXPECT_EQ(fs::file_size(dir.path + "/s1.gvram"), 96000u);
  std::ifstream txt(dir.path + "/s1.txt");
  std::string first;
  std::getline(txt, first);
  EXPECT_EQ(first, "hello");
}

TEST_F(HeadlessTest, AnIdleKeyPollTakesDuePicturesToo) {
  play("{SHOT:menu}x");
  busyKeySense();
  EXPECT_TRUE(host->shotsTaken().empty());
  EXPECT_EQ(idleKeySense(), 0x2A78);
  EXPECT_EQ(host->shotsTaken(), std::vector<std::string>{"menu"});
}

TEST_F(HeadlessTest, PicturesStillDueAreTakenAtTheProgramsEnd) {
  play("{SHOT:first}x{SHOT:second}");
  host->finish(machine);
  EXPECT_EQ(host->shotsTaken(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(fs::exists(dir.path + "/second.gvram"));
}

TEST_F(HeadlessTest, AnIdleKeyPollWithTheScriptUsedUpEndsTheRun) {
  play("");
  EXPECT_EQ(busyKeySense(), -1) << "a busy program runs on";
  expectEndOfScript([&] { idleKeySense(); });
}

TEST_F(HeadlessTest, ALonePressNotYetReleasedKeepsTheRunGoing) {
  play("{SHIFT}");
  EXPECT_EQ(machine.biosShiftState(), 0);
  EXPECT_EQ(machine.biosShiftState(), kShift);
  EXPECT_EQ(machine.biosKeySense(), -1);
  EXPECT_EQ(machine.biosShiftState(), 0);
  expectEndOfScript([&] { idleKeySense(); });
}

TEST_F(HeadlessTest, ShiftJisBytesComeThroughConsoleInput) {
  play("{SJIS:889F}{RET}");
  EXPECT_EQ(machine.consoleGetChar(), 0x88);
  EXPECT_EQ(machine.consoleGetChar(), 0x9F);
  EXPECT_EQ(machine.consoleGetChar(), 0x0D);
}

// A program that waits on the keyboard BIOS (as the special-key screens do)
// never sees the bytes of a front-end processor: they wait for console input
// and hold up neither the keys after them nor the end of the script.
TEST_F(HeadlessTest, ShiftJisBytesAtAKeyPollHoldUpNothing) {
  play("{SJIS:82A0}x");
  int key = -1;
  for (int polls = 0; key < 0 && polls < 100; ++polls) key = machine.biosKeySense();
  EXPECT_EQ(key, 0x2A78);
  EXPECT_EQ(machine.biosKeyRead(), 0x2A78);
  expectEndOfScript([&] {
    for (int polls = 0; polls < 100; ++polls) machine.biosKeySense();
  });
  // Console input still gets the bytes, before anything typed later.
  EXPECT_EQ(machine.keyboard.consoleTake(), std::optional<uint8_t>(0x82));
  EXPECT_EQ(machine.keyboard.consoleTake(), std::optional<uint8_t>(0xA0));
}

TEST_F(HeadlessTest, SwitchRequestReachesTheDriverInScriptOrder) {
  play("a{SWITCH}b");
  EXPECT_EQ(machine.consoleGetChar(), 'a');
  EXPECT_EQ(machine.driver.switchRequest(), 0);
  EXPECT_EQ(machine.consoleGetChar(), 'b');
  EXPECT_EQ(machine.driver.switchRequest(), 1);
  EXPECT_EQ(machine.driver.switchRequest(), 0);
}

TEST_F(HeadlessTest, AWaitingChildGetsTheNextKeyThenTheRunEnds) {
  play("e");
  machine.host->waitForChild(machine, -1, 5);
  EXPECT_EQ(machine.keyboard.consoleTake(), std::optional<uint8_t>('e'));
  expectEndOfScript([&] { machine.host->waitForChild(machine, -1, 5); });
}

TEST_F(HeadlessTest, ASwitchRequestWhileAChildRunsComesAloneBeforeTheNextKey) {
  play("{SWITCH}q");
  machine.host->waitForChild(machine, -1, 1);
  EXPECT_EQ(machine.driver.switchRequest(), 1);
  EXPECT_TRUE(machine.keyboard.consoleEmpty()) << "the key after it waits for the next read";
  EXPECT_EQ(machine.consoleGetChar(), 'q');
}

TEST_F(HeadlessTest, BellsAreCountedNotShown) {
  play("");
  machine.consoleWrite(std::string_view("\a\a"));
  EXPECT_EQ(host->bells(), 2);
}

// Console input through the platform services: key definitions apply to
// conGetChar, never to keyRead.
TEST_F(HeadlessTest, DefinitionsApplyToConsoleInputNotToTheKeyboardBios) {
  Program p(machine);
  keyDefSet(p.machine, 0x15, reinterpret_cast<const uint8_t*>("d"));
  keyDefSet(p.machine, 0x1E, reinterpret_cast<const uint8_t*>("?"));
  play("{ROLLUP}{ROLLUP}{HELP}{UP}{UP}{CTRL+c}");
  EXPECT_EQ(conGetChar(p.machine), 'd');
  EXPECT_EQ(keyRead(p.machine), 0x3600);
  EXPECT_EQ(conGetChar(p.machine), '?');
  EXPECT_EQ(conGetChar(p.machine), 0x0B);
  EXPECT_EQ(keyRead(p.machine), 0x3A0B);
  EXPECT_EQ(conGetChar(p.machine), 0x03) << "CTRL-C comes back as 3";
}

struct FieldCase {
  int number;
  std::string string;
  std::string field;  // what keyDefRead gives: 16 or 6 bytes
};

TEST_F(HeadlessTest, KeyDefSetFillsTheFieldOfTheKey) {
  const FieldCase cases[] = {
      {0x15, "abcdef", "abcdef"},
      {0x15, "ab", std::string("ab\0\0\0\0", 6)},
      {0x15, "abcdefgh", "abcdef"},
      {0x1E, "", std::string(6, '\0')},
      {0x0A, "EXIT\r", std::string("EXIT\r") + std::string(11, '\0')},
      {0x01, "0123456789abcdefXYZ", "0123456789abcdef"},
      {0x14, "0123456789abcdef", "0123456789abcdef"},
  };
  Program p(machine);
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.string + " at " + std::to_string(c.number));
    keyDefSet(p.machine, c.number, reinterpret_cast<const uint8_t*>(c.string.c_str()));
    uint8_t read[17];
    std::fill(std::begin(read), std::end(read), 0xEE);
    keyDefRead(p.machine, c.number, read);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), c.field.size()), c.field);
    EXPECT_EQ(read[c.field.size()], 0xEE) << "nothing past the field";
  }
}

TEST_F(HeadlessTest, KeyDefinitionsOfKeyNumberZeroOrLessAreLeftAlone) {
  Program p(machine);
  for (int number : {0, -1, -0x15}) {
    keyDefSet(p.machine, number, reinterpret_cast<const uint8_t*>("zz"));
    uint8_t read[16];
    std::fill(std::begin(read), std::end(read), 0xEE);
    keyDefRead(p.machine, number, read);
    EXPECT_EQ(read[0], 0xEE) << number;
  }
  play("{F1}");
  EXPECT_EQ(conGetChar(p.machine), 0x1B) << "the defaults are untouched";
  EXPECT_EQ(conGetChar(p.machine), 'S');
}

// --- The runner's command line, as a user runs it ---

struct RunResult {
  int status = -1;
  std::string err;
};

RunResult runTapvue(const std::string& dir, const std::string& arguments) {
  const std::string errPath = dir + "/stderr.txt";
  const std::string command = "cd '" + dir + "' && '" TAPVUE_BINARY_DIR "/tapvue' " + arguments +
                              " </dev/null >/dev/null 2>'" + errPath + "'";
  RunResult r;
  const int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  std::ifstream in(errPath);
  std::stringstream text;
  text << in.rdbuf();
  r.err = text.str();
  return r;
}

struct CommandLineCase {
  const char* arguments;
  int status;
  const char* says;
};

TEST(RunnerCommandLine, RefusesBadOptionsAndScriptsBeforeRunning) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // A file far too long for a key script (sparse: it takes no disk).
  std::ofstream(dir.path + "/huge.keys").close();
  ASSERT_EQ(::truncate((dir.path + "/huge.keys").c_str(), (off_t{16} << 20) + 1), 0);
  const CommandLineCase cases[] = {
      {"--headless --keys-text 'ab{NOPE}'", 2, "line 1, column 3: unknown name {NOPE}"},
      {"--headless --keys-text 'x\n{CTRL+'", 2, "line 2, column 1"},
      {"--headless --bogus", 2, "unknown option --bogus"},
      {"--headless --keys", 2, "--keys needs a value"},
      {"--headless --keys missing.keys", 2, "--keys missing.keys"},
      {"--headless --keys .", 2, "--keys .: not a file"},
      {"--headless --keys huge.keys", 2, "--keys huge.keys: longer than 16 MiB"},
      {"--headless --keys-text a --keys b", 2, "not both"},
      {"--headless --scale 0", 2, "--scale"},
      {"--headless --driver-tables missing.tbl", 2, "--driver-tables missing.tbl"},
      {"--headless --aux tcp:nohost", 2, "--aux tcp:nohost"},
      {"--version", 0, ""},
      {"--help", 0, ""},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const RunResult r = runTapvue(dir.path, c.arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir.path + "/end.png")) << "nothing ran";
}

TEST(RunnerCommandLine, APictureAndTheConsoleLogOfAShortRun) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  fs::create_directory(dir.path + "/out");
  const RunResult r =
      runTapvue(dir.path, "--headless --keys-text '{SHOT:s}' --shots out --console-log log.bin");
  EXPECT_NE(r.status, 2) << r.err;
  EXPECT_NE(r.status, -1) << r.err;
  for (const char* ext : {".png", ".txt", ".gvram"}) {
    EXPECT_TRUE(fs::exists(dir.path + "/out/s" + ext)) << ext << "\n" << r.err;
  }
  ASSERT_TRUE(fs::exists(dir.path + "/log.bin"));
  EXPECT_GT(fs::file_size(dir.path + "/log.bin"), 0u) << "the program wrote its hint";
}

TEST(RunnerCommandLine, AUsedUpScriptEndsAWaitingProgramWithStatusThree) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // Not a recording: with -a the program still asks whether to show it.
  std::ofstream(dir.path + "/X.DAT") << "not a recording";
  const RunResult waits = runTapvue(dir.path, "--headless --keys-text '' -a X.DAT");
  EXPECT_EQ(waits.status, 3) << waits.err;
  EXPECT_EQ(std::count(waits.err.begin(), waits.err.end(), '\n'), 1) << waits.err;
  std::ifstream end(dir.path + "/end.txt");
  std::stringstream text;
  text << end.rdbuf();
  EXPECT_NE(text.str().find("[y/n/q]<"), std::string::npos) << text.str();

  fs::remove(dir.path + "/end.txt");
  const RunResult quits = runTapvue(dir.path, "--headless --keys-text q -- -a X.DAT");
  EXPECT_EQ(quits.status, 0) << quits.err;
  EXPECT_FALSE(fs::exists(dir.path + "/end.txt")) << "the program ended by itself";
}

// Host files that cannot serve as what their option asks for are refused by
// name with status 2 before anything runs, and left as they were: a folder,
// a device or a pipe for the driver tables (a folder aborted the run, the
// others read for ever), a plain file for the serial line (it was opened for
// writing and overwritten), a recording or an input of the run for the
// console log or the printer's file (the log emptied the recording being
// viewed; a printout was appended to a recording's trailer).
TEST(RunnerCommandLine, HostFilesThatCannotServeAreRefusedAndLeftAlone) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(::mkfifo((dir.path + "/pipe.tables").c_str(), 0600), 0);
  const std::string notes = "IMPORTANT NOTES\n";
  std::ofstream(dir.path + "/notes.txt") << notes;
  const auto notesTime = fs::last_write_time(dir.path + "/notes.txt");
  const std::string recording = [] {
    std::ifstream in(TAPVUE_SOURCE_DIR "/samples/demo.tqd", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  for (const char* name : {"rec.tqd", "other.tqd"}) {
    std::ofstream(dir.path + "/" + name, std::ios::binary) << recording;
  }
  std::ofstream(dir.path + "/script.keys") << "q";
  const CommandLineCase cases[] = {
      {"--headless --keys-text q --console-log rec.tqd rec.tqd", 2,
       "--console-log rec.tqd: it is the file to view"},
      {"--headless --keys-text q --console-log other.tqd rec.tqd", 2,
       "--console-log other.tqd: it is a keystroke data file, which it would destroy"},
      {"--headless --console-log rec.tqd", 2, "--console-log rec.tqd: it is a keystroke data file"},
      {"--headless --keys script.keys --console-log script.keys rec.tqd", 2,
       "--console-log script.keys: it is the key script"},
      {"--headless --keys-text q --printer other.tqd rec.tqd", 2,
       "--printer other.tqd: it is a keystroke data file, which it would destroy"},
      {"--headless --keys script.keys --printer script.keys rec.tqd", 2,
       "--printer script.keys: it is the key script"},
      {"--headless --driver-tables .", 2,
       "--driver-tables .: the driver table file . is not a plain file"},
      {"--headless --driver-tables /dev/zero", 2, "/dev/zero is not a plain file"},
      {"--headless --driver-tables pipe.tables", 2, "pipe.tables is not a plain file"},
      {"--headless --aux notes.txt --keys-text q", 2, "--aux notes.txt: not a serial line"},
      {"--headless --aux . --keys-text q", 2, "--aux .: not a serial line"},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const RunResult r = runTapvue(dir.path, c.arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  const auto contents = [&dir](const char* name) {
    std::ifstream in(dir.path + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(contents("notes.txt"), notes);
  EXPECT_EQ(fs::last_write_time(dir.path + "/notes.txt"), notesTime);
  EXPECT_EQ(contents("rec.tqd"), recording);
  EXPECT_EQ(contents("other.tqd"), recording);
  EXPECT_EQ(contents("script.keys"), "q");
  // A console log on a named pipe that nobody reads is refused at once; it
  // held the run before it started, where even SIGTERM could not end it.
  ASSERT_EQ(::mkfifo((dir.path + "/log.pipe").c_str(), 0600), 0);
  const RunResult pipe = runTapvue(dir.path, "--headless --keys-text q --console-log log.pipe");
  EXPECT_EQ(pipe.status, 2) << pipe.err;
  EXPECT_NE(pipe.err.find("--console-log log.pipe: a pipe that nobody reads"), std::string::npos)
      << pipe.err;
  // A log of a run of its own is written anew, as before.
  std::ofstream(dir.path + "/old.log") << "an old log";
  const RunResult again =
      runTapvue(dir.path, "--headless --keys-text q --console-log old.log rec.tqd");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(contents("old.log").find("[y/n/q]<"), std::string::npos) << contents("old.log");
  // A character device is a serial line.
  const RunResult device = runTapvue(dir.path, "--headless --aux /dev/null --keys-text q");
  EXPECT_EQ(device.status, 1) << device.err << " (no recording: the program's own failure)";
  EXPECT_EQ(device.err.find("--aux"), std::string::npos) << device.err;
}

// The pictures' folder is made with its parents, so that the README's example
// works as written in a fresh checkout; one that cannot be made is named.
TEST(RunnerCommandLine, ThePicturesFolderIsMadeWhenItIsNotThere) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  fs::create_directory(dir.path + "/samples");
  fs::copy_file(TAPVUE_SOURCE_DIR "/samples/demo.tqd", dir.path + "/samples/demo.tqd");
  const RunResult readme = runTapvue(
      dir.path,
      "--headless --keys-text 'y{SHOT:first}jjj{SHOT:later}' --shots out samples/demo.tqd");
  EXPECT_EQ(readme.status, 3) << readme.err;
  for (const char* name : {"first", "later", "end"}) {
    for (const char* ext : {".png", ".txt", ".gvram"}) {
      EXPECT_TRUE(fs::exists(dir.path + "/out/" + name + ext)) << name << ext << "\n" << readme.err;
    }
  }
  const RunResult deep = runTapvue(dir.path, "--headless --keys-text '{SHOT:s}' --shots a/b/c");
  EXPECT_TRUE(fs::exists(dir.path + "/a/b/c/s.png")) << deep.err;

  std::ofstream(dir.path + "/plain") << "x";
  const RunResult bad = runTapvue(dir.path, "--headless --keys-text '{SHOT:s}' --shots plain/x");
  EXPECT_EQ(bad.status, 2) << bad.err;
  EXPECT_NE(bad.err.find("--shots plain/x: cannot make the folder"), std::string::npos) << bad.err;
  const RunResult notFolder = runTapvue(dir.path, "--headless --shots plain");
  EXPECT_EQ(notFolder.status, 2) << notFolder.err;
  EXPECT_NE(notFolder.err.find("--shots plain: not a folder"), std::string::npos) << notFolder.err;
}

// Outputs that cannot be written fail the run with status 4 and say so: a
// console log on a full device (it used to end with status 0), the pictures
// "end" where a folder takes their name (the message said they were taken).
TEST(RunnerCommandLine, OutputsThatCannotBeWrittenFailTheRun) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::ofstream(dir.path + "/X.DAT") << "not a recording";
  const RunResult log =
      runTapvue(dir.path, "--headless --keys-text q --console-log /dev/full -a X.DAT");
  EXPECT_EQ(log.status, 4) << log.err;
  EXPECT_NE(log.err.find("--console-log /dev/full could not be written: "), std::string::npos)
      << log.err;

  fs::create_directory(dir.path + "/end.png");
  const RunResult end = runTapvue(dir.path, "--headless --keys-text '' -a X.DAT");
  EXPECT_EQ(end.status, 4) << end.err;
  EXPECT_NE(end.err.find("pictures end not written: cannot write"), std::string::npos) << end.err;
  EXPECT_NE(end.err.find("pictures \"end\" could not be written, exit status 4"), std::string::npos)
      << end.err;
  EXPECT_EQ(end.err.find("taken"), std::string::npos) << end.err;
}

TEST(HostOptionsParsing, OptionsComeFirstAndTheRestIsTheProgramsCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> program;
  };
  const Case cases[] = {
      {{"--headless", "-a", "--keys", "x"}, {"-a", "--keys", "x"}},
      {{"--headless", "--", "--keys", "x"}, {"--keys", "x"}},
      {{"--headless", "TQ.TQD", "--"}, {"TQ.TQD", "--"}},
      {{"--headless", "--shots=out", "a:"}, {"a:"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(parseHostOptions(c.args, o, error)) << error;
    EXPECT_EQ(o.programArgs, c.program);
  }
  HostOptions o;
  std::string error;
  ASSERT_TRUE(
      parseHostOptions({"--headless", "--keys-text", "{RET}", "--shots", "d", "--aux", "pty",
                        "--printer", "|lpr", "--driver-tables", "t.txt", "--console-log", "c.log"},
                       o, error));
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.haveKeysText);
  EXPECT_EQ(o.keysText, "{RET}");
  EXPECT_EQ(o.shotsDir, "d");
  EXPECT_EQ(o.aux, "pty");
  EXPECT_EQ(o.printer, "|lpr");
  EXPECT_EQ(o.driverTables, "t.txt");
  EXPECT_EQ(o.consoleLog, "c.log");

  // Numbers far too long are refused without being formed.
  for (const char* option : {"--scroll-rate", "--scale"}) {
    HostOptions big;
    EXPECT_FALSE(parseHostOptions({option, "99999999999999999999999"}, big, error)) << option;
    EXPECT_NE(error.find(option), std::string::npos) << error;
  }
}

// A program polling a live serial line for a reply, with the script used up:
// each idle poll gives the line a tick of real time, a reply ends the wait
// as it comes, and only a line silent for the limit ends the run. On the dead
// device nothing can come, and the used-up script ends the run at once.
TEST_F(HeadlessTest, AUsedUpScriptWaitsForALiveLineUntilItFallsSilent) {
  play("");
  host->setSilentLineLimit(300);
  std::string error;
  ASSERT_TRUE(machine.aux.configure("pty", error)) << error;
  const int peer = ::open(machine.aux.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(peer, 0);
  const uint8_t command[] = {'P', 'L', '\r'};
  ASSERT_EQ(machine.aux.write(command, 3), 3);
  // The reply comes 50 ms into the wait; the ticks that pass meanwhile are
  // about the real time that passed.
  std::thread answer([peer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(::write(peer, "CP\r", 3), 3);
  });
  const int64_t before = machine.clock.now();
  const auto started = std::chrono::steady_clock::now();
  auto pollLine = [this] {
    machine.devicePoll();
    if (machine.aux.inputReady()) return true;
    return machine.biosKeySense() != -1;
  };
  while (!pollLine()) {
  }
  answer.join();
  const double waitedTicks = static_cast<double>(machine.clock.now() - before);
  const double realTicks =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() * 100;
  EXPECT_GE(waitedTicks, 2);
  EXPECT_LE(waitedTicks, realTicks + 2);
  while (machine.aux.readByte() >= 0) {
  }
  // Nothing more comes: the run ends once the line has been silent so long.
  expectEndOfScript([&] {
    for (;;) pollLine();
  });
  EXPECT_GE(machine.aux.msSinceActivity(), 300);
  EXPECT_NE(readAll(messages).find("silent for 0.3 s"), std::string::npos);
  ::close(peer);
}

TEST_F(HeadlessTest, AUsedUpScriptEndsAWaitOnTheDeadDeviceAtOnce) {
  play("");
  const uint8_t command[] = {'P', 'L', '\r'};
  ASSERT_EQ(machine.aux.write(command, 3), 3);
  const auto started = std::chrono::steady_clock::now();
  expectEndOfScript([&] {
    for (;;) {
      machine.devicePoll();
      machine.aux.inputReady();
      machine.biosKeySense();
    }
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

}  // namespace
}  // namespace tapvue
