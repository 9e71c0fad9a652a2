// The option menu and what it reaches: the listing cut short by a key typed
// ahead, keys without a meaning, which commands run with the timeline hidden
// and which with it shown, cut-and-write at the cursor, the special-key
// screens, the child shell with its f.10 definition, and the editor with the
// switch between it and the viewer.
#include "viewer/option_menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/cut_write.h"
#include "devices/devices.h"
#include "display/special_key_screens.h"
#include "platform/driver_services.h"
#include "viewer/commands.h"
#include "viewer/viewer_fixture.h"

namespace tapvue {
namespace {

using viewertest::charStep;
using viewertest::Recording;
using viewertest::rowLabelSeconds;
using viewertest::sjis;
using viewertest::typed;
using viewertest::ViewerRig;

const char* const kFirstMenuLine = "オプションコマンド一覧";
const char* const kLastMenuLine = "1993 4/4 v-5.9";

// A key pressed every second for 30 seconds.
Recording everySecond() {
  Recording rec;
  for (int32_t t = 0; t < 3000; t += 100) rec.tap(t, 0x1D);
  return rec;
}

// The rig with its first page drawn, as the command loop leaves it.
class MenuTest : public ::testing::Test {
 protected:
  // The scripted front-end types at the key polls of the screens that poll
  // the keyboard once its list of shift states is used up (when a test asks
  // for it); it notes whether the graphics are shown at each key it types.
  MenuTest() : rig(everySecond()) {
    host.onInput = [this](pc98::Machine& m, const viewertest::Step&) {
      shownAtKeys.push_back(m.graphics.shown);
    };
    drawRows(rig.p, rig.p.view.rowsPerWindow);
    rig.takeOutput();
  }
  void keys(const std::string& text) {
    for (const viewertest::Step& s : typed(text)) host.script.push_back(s);
  }
  ViewerRig rig;
  testsupport::ScriptedHost& host = rig.host;
  std::vector<bool> shownAtKeys;
};

TEST_F(MenuTest, ListsItsLinesAndKeysWithoutMeaningOnlyClearAndShow) {
  for (const char* key : {"q", "\x1b", "z"}) {
    SCOPED_TRACE(key);
    const auto planes = rig.planes();
    const auto view = rig.p.view;
    printText(rig.p.machine, "old text");
    keys(key);
    optionMenu(rig.p);
    const std::string out = rig.takeOutput();
    EXPECT_NE(out.find(sjis(kFirstMenuLine)), std::string::npos);
    EXPECT_NE(out.find(sjis(kLastMenuLine)), std::string::npos);
    EXPECT_TRUE(rig.machine.graphics.shown);
    for (const auto& row : rig.machine.text.cell) {
      for (const auto& cell : row) ASSERT_EQ(cell.code, 0x20) << "the text screen is cleared";
    }
    EXPECT_EQ(rig.planes(), planes);
    EXPECT_EQ(rig.p.view.topRowDepth, view.topRowDepth);
    EXPECT_EQ(rig.p.view.rowStartTime, view.rowStartTime);
  }
}

TEST_F(MenuTest, AKeyTypedAheadStopsTheListingAndIsTheChoice) {
  // The key comes at the third look at the keyboard: two lines are written.
  host.deliverAtPoll = host.keyPolls + 3;
  keys("q");
  optionMenu(rig.p);
  const std::string out = rig.takeOutput();
  EXPECT_NE(out.find(sjis(kFirstMenuLine)), std::string::npos);
  EXPECT_NE(out.find(sjis("オプションコマンドの中止")), std::string::npos);
  EXPECT_EQ(out.find(sjis("ハードコピー")), std::string::npos) << "the listing went on";
  EXPECT_TRUE(host.script.empty()) << "the key typed ahead was taken as the choice";
  EXPECT_TRUE(rig.machine.graphics.shown);
}

TEST_F(MenuTest, QuestionsOfTheFirstChoiceStandAloneAndTheSecondSeeTheTimeline) {
  struct Case {
    std::vector<viewertest::Step> steps;  // the choice and the answer after it
    bool shownAtAnswer;
  } cases[] = {
      {{charStep('r'), charStep('x')}, false},             // special-key state
      {{charStep('n'), viewertest::lineStep("4")}, true},  // rows per window
  };
  host.typeAtKeyPolls = true;
  for (const Case& c : cases) {
    shownAtKeys.clear();
    for (const auto& s : c.steps) host.script.push_back(s);
    optionMenu(rig.p);
    ASSERT_EQ(shownAtKeys.size(), 2u);
    EXPECT_FALSE(shownAtKeys[0]) << "the menu hides the timeline";
    EXPECT_EQ(shownAtKeys[1], c.shownAtAnswer);
  }
  EXPECT_EQ(rig.p.view.rowsPerWindow, 4);
}

TEST_F(MenuTest, TheSpecialKeyStateIsSetOnlyWithReturn) {
  struct Case {
    char answer;
    bool redrawn;
  } cases[] = {{'x', false}, {'\r', true}};
  host.typeAtKeyPolls = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // kana goes down while the screen waits; the answer ends the choice.
    host.shiftStates = {0, pc98::kKana, pc98::kKana};
    keys(std::string("r") + c.answer);
    const auto planes = rig.planes();
    optionMenu(rig.p);
    EXPECT_TRUE(host.script.empty());
    EXPECT_EQ(rig.planes() != planes, c.redrawn);
    // The rows drawn after the top one start with the chosen state.
    const NodeRef head = rig.p.windowTable[0].positions;
    EXPECT_EQ(rig.p.positionPool.node[head].modifiers, c.redrawn ? pc98::kKana : 0);
  }
}

TEST_F(MenuTest, TheKeyTableQuestionIsAskedOnlyWithTheDriversTables) {
  host.typeAtKeyPolls = true;
  for (KeyTableMode mode : {KeyTableMode::kNoDriver, KeyTableMode::kDriverTable}) {
    SCOPED_TRACE(static_cast<int>(mode));
    rig.p.keyTables.keyTableMode = mode;
    keys(mode == KeyTableMode::kNoDriver ? "Rx" : "Rxx");
    optionMenu(rig.p);
    const std::string out = rig.takeOutput();
    EXPECT_EQ(out.find(sjis("表示に使用するキーテーブルはどうしますか")) != std::string::npos,
              mode != KeyTableMode::kNoDriver);
    EXPECT_TRUE(host.script.empty());
    EXPECT_EQ(rig.p.keyTables.keyTableMode, mode) << "X keeps the table";
  }
  // A table the driver does not have switches to the built-in tables.
  rig.p.keyTables.keyTableMode = KeyTableMode::kDriverTable;
  keys("Rx5");
  optionMenu(rig.p);
  EXPECT_EQ(rig.p.keyTables.keyTableMode, KeyTableMode::kBuiltIn);
}

TEST_F(MenuTest, CutAndWriteCopiesTheStretchBetweenTheCursorTimes) {
  // A fresh viewing: "c" at the top row (0 s), two rows down, "w" at the new
  // top row (6 s), the proposed name; the viewing ends, the title is empty.
  rig.setUpFile();
  keys(
      "\x1b"
      "cjj\x1b"
      "w\rq\r");
  try {
    commandLoop(rig.p);
  } catch (const pc98::HostExit&) {
    FAIL() << "the script ran out";
  }
  EXPECT_TRUE(host.script.empty());
  const std::string path = rig.machine.dos.hostPath("A:\\REC.TQA");
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GE(bytes.size(), 3u + 9u) << path;
  // The units: the presses at 0 to 6 s and the releases in between.
  const size_t units = (bytes.size() - 3 - 9) / 3;
  EXPECT_EQ(units, 13u);
  const size_t last = 3 + (units - 1) * 3;
  EXPECT_EQ(bytes[last], 0x1D);
  EXPECT_EQ(bytes[last + 1] | bytes[last + 2] << 8, 600);
  EXPECT_EQ(rig.p.cut.outputHandle, 0) << "the output is closed when the viewing ends";
  EXPECT_NE(rig.output.find(sjis("\ncut")), std::string::npos);
  EXPECT_NE(rig.output.find(sjis("\nwrite")), std::string::npos);
}

TEST_F(MenuTest, WriteBeforeTheRememberedStartIsRefused) {
  rig.p.cut.cutStartOffset = 3;
  rig.p.cut.cutStartTime = 2000;
  // The cursor at the start of the first row, at time 0.
  cutOrWriteAtCursor(rig.p, 'w');
  EXPECT_EQ(rig.p.cut.outputHandle, 0);
  EXPECT_EQ(rig.p.cut.outputTime, 0);
  EXPECT_GE(host.bells, 1);
  EXPECT_NE(rig.output.find(sjis("\n書き出しの終わりが始まり (ｃ) より前です。")),
            std::string::npos);
}

// --- Child programs ----------------------------------------------------------

// One thing the test front-end does at the next wait of either side: the
// switch asked for, a key typed to the viewer, bytes typed to the child (the
// viewer's idle key polls are waits too). A read with nothing left to do ends
// the run there.
using Action = testsupport::ScriptedHost::Input;
Action switchRequest() {
  Action a;
  a.act = [](pc98::Machine& m) { m.driver.requestSwitch(); };
  return a;
}
Action key(char c) {
  return charStep(c);
}
Action toChild(const std::string& bytes) {
  return Action(bytes);
}

// The menu's rig with a front-end that serves both the child and the viewer.
class ChildTest : public MenuTest {
 protected:
  ChildTest() {
    // The viewer starts afresh in the editor's place.
    rig.setUpFile();
    rig.machine.host = &childHost;
    childHost.typeAtKeyPolls = true;
    rig.machine.environment = {"PATH=/usr/bin:/bin", "COMSPEC=/bin/sh"};
  }
  // A program that reads one line and writes it into `got`.
  std::string lineReader() const { return "read line; printf %s \"$line\" > '" + got() + "'"; }
  std::string got() const { return (dir / "got").string(); }
  std::string gotText() const {
    std::ifstream in(got());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void useEditor(const std::string& command) {
    rig.machine.environment.push_back("TAPVUE_EDITOR=" + command);
  }

  testsupport::TempDrive drive;
  const std::filesystem::path& dir = drive.root();
  testsupport::ScriptedHost childHost;
};

TEST_F(ChildTest, TheShellGetsExitOnF10AndTheOldDefinitionComesBack) {
  // The interpreter: reads one line (f.10 types it) and ends.
  const std::filesystem::path shell = dir / "shell";
  {
    std::ofstream out(shell);
    out << "#!/bin/sh\n" << lineReader() << "\n";
  }
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  rig.machine.environment = {"PATH=/usr/bin:/bin", "COMSPEC=" + shell.string()};
  const std::string before = rig.machine.keyboard.definitionString(0x0A);
  rig.machine.graphics.shown = false;
  childHost.script = {testsupport::ScriptedHost::key(pc98::keynum::kF10)};
  runChildShell(rig.p);
  EXPECT_EQ(gotText(), "EXIT");
  EXPECT_EQ(rig.machine.keyboard.definitionString(0x0A), before);
  EXPECT_NE(rig.output.find(sjis("\nCOMMAND.COM を起動します。\nTAPVUEに戻るときは \033[33mEXIT"
                                 "\033[m コマンドを実行して下さい。")),
            std::string::npos);
  EXPECT_TRUE(rig.machine.graphics.shown) << "GSCREEN shows the graphics again";
}

// The shells at hand: f.10 types "EXIT", which each of them knows as a
// command of its own that ends it, and "exit" still ends it too. A shell
// that did not end would use up the front-end's waits and fail the run.
TEST_F(ChildTest, F10AndExitEndTheShellsAtHand) {
  const Action f10 = testsupport::ScriptedHost::key(pc98::keynum::kF10);
  int shells = 0;
  for (const char* shell :
       {"/bin/sh", "/bin/bash", "/bin/dash", "/usr/bin/bash", "/usr/bin/dash"}) {
    if (access(shell, X_OK) != 0) continue;
    ++shells;
    for (const bool withF10 : {true, false}) {
      SCOPED_TRACE(std::string(shell) + (withF10 ? " f.10" : " exit"));
      // The user's own ENV file is still read; its command runs before the
      // key is typed.
      const std::filesystem::path userEnv = dir / "user-env";
      std::ofstream(userEnv) << "touch '" << (dir / "user-env-read").string() << "'\n";
      std::filesystem::remove(dir / "user-env-read");
      rig.machine.environment = {"PATH=/usr/bin:/bin", std::string("COMSPEC=") + shell,
                                 "HOME=" + dir.string(), "ENV=" + userEnv.string()};
      childHost.childWaits = 0;
      childHost.script = {withF10 ? f10 : toChild("exit\r")};
      ASSERT_NO_THROW(runChildShell(rig.p));
      EXPECT_TRUE(childHost.script.empty());
      if (std::string(shell).find("bash") == std::string::npos) {
        EXPECT_TRUE(std::filesystem::exists(dir / "user-env-read"));
      }
    }
  }
  EXPECT_GE(shells, 1);
}

TEST_F(ChildTest, TheF10DefinitionComesBackWhenTheRunIsEnded) {
  const std::string before = rig.machine.keyboard.definitionString(0x0A);
  // The interactive shell waits for a line; the front-end ends the run.
  childHost.childWaits = 3000;
  EXPECT_THROW(runChildShell(rig.p), pc98::HostExit);
  EXPECT_EQ(rig.machine.keyboard.definitionString(0x0A), before);
}

TEST_F(ChildTest, WithoutCommandInterpreterNothingRuns) {
  rig.machine.environment = {"PATH=/usr/bin:/bin"};
  // The shell says that nothing ran, and waits for a key to let it be read.
  childHost.script = {key('x')};
  runChildShell(rig.p);
  EXPECT_NE(rig.output.find(sjis("\nCOMSPEC がないので、コマンドインタプリタを起動できません。"
                                 "何も実行していません。何かキーを押して下さい。")),
            std::string::npos);
  EXPECT_TRUE(childHost.script.empty()) << "the key was waited for";
  // The editor, started through the same interpreter, says so too.
  rig.output.clear();
  childHost.script = {key('y')};
  runEditor(rig.p, commandLoop);
  EXPECT_NE(rig.output.find(sjis("\nCOMSPEC がないので、コマンドインタプリタを起動できません。"
                                 "何も実行していません。何かキーを押して下さい。")),
            std::string::npos);
  EXPECT_TRUE(childHost.script.empty()) << "the key was waited for";
  EXPECT_EQ(childHost.childWaits, 0);
  EXPECT_FALSE(rig.p.editorSwitch.armed);
}

TEST_F(ChildTest, TheSwitchAlternatesBetweenTheEditorAndTheViewer) {
  useEditor(lineReader());
  // To the viewer; one row forward there; back to the editor, which gets
  // its line and ends.
  childHost.script = {switchRequest(), key('j'), switchRequest(), toChild("hello\r")};
  runEditor(rig.p, commandLoop);
  EXPECT_EQ(gotText(), "hello");
  // The viewer ran from its beginning (a page from the start) and moved on
  // by one row: its top row now shows second 3.
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 3);
  // What the viewer showed meanwhile reached the front-end, as without the
  // switch: the status strip followed it.
  ASSERT_FALSE(childHost.snapshots.empty());
  EXPECT_TRUE(childHost.snapshots.back().viewing);
  EXPECT_EQ(childHost.snapshots.back().cursorTime, 300);
  EXPECT_FALSE(rig.p.editorSwitch.armed);
  EXPECT_EQ(rig.machine.host, &childHost) << "the front-end is given back";
  EXPECT_FALSE(static_cast<bool>(rig.machine.child.dosCallHook));
}

TEST_F(ChildTest, TheViewerResumesWhereItStopped) {
  useEditor("read a; read b; printf %s \"$a$b\" > '" + got() + "'");
  childHost.script = {switchRequest(), key('j'), switchRequest(), toChild("x\r"),
                      switchRequest(), key('j'), switchRequest(), toChild("y\r")};
  runEditor(rig.p, commandLoop);
  EXPECT_EQ(gotText(), "xy");
  // Two rows on: the second visit went on from the first, not from the start.
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 6);
}

TEST_F(ChildTest, EndingTheViewerInTheEditorsPlaceReturnsToTheEditor) {
  useEditor(lineReader());
  childHost.script = {switchRequest(), key('q'), toChild("after\r")};
  runEditor(rig.p, commandLoop);
  EXPECT_EQ(gotText(), "after");
  EXPECT_FALSE(rig.p.editorSwitch.armed);
}

TEST_F(ChildTest, NoOtherEditorOrShellStartsFromTheViewerInTheEditorsPlace) {
  useEditor(lineReader());
  childHost.script = {switchRequest(), key('\x1b'),     key('S'),         key('\x1b'),
                      key('m'),        switchRequest(), toChild("done\r")};
  runEditor(rig.p, commandLoop);
  EXPECT_EQ(gotText(), "done");
  EXPECT_EQ(childHost.bells, 2);
}

TEST_F(ChildTest, TheEndOfTheRunInTheViewerReachesTheCallerAndDisarms) {
  useEditor("sleep 30");
  // The viewer waits for a key that never comes: the front-end ends the run.
  childHost.script = {switchRequest()};
  EXPECT_THROW(runEditor(rig.p, commandLoop), pc98::HostExit);
  EXPECT_FALSE(rig.p.editorSwitch.armed);
  EXPECT_EQ(rig.machine.host, &childHost);
  EXPECT_LT(childHost.childWaits, 3000) << "the sleeping editor was not waited for";
}

TEST_F(ChildTest, TheProgramsOwnWaitsPassUnchangedWhileArmed) {
  // A request from before the arming does not count.
  rig.machine.driver.requestSwitch();
  armSwitch(rig.p, commandLoop, 256, 1);
  EXPECT_EQ(rig.machine.driver.switchRequest(), 0);
  // One made now is left alone by the program's own key reads.
  rig.machine.driver.requestSwitch();
  childHost.script = {key('x')};
  EXPECT_EQ(conGetChar(rig.p.machine), 'x');
  EXPECT_EQ(rig.machine.driver.switchRequest(), 1);
  disarmSwitch(rig.p);
  EXPECT_EQ(rig.machine.host, &childHost);
}

}  // namespace
}  // namespace tapvue
