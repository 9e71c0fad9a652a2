// The program's start-up, options, key definitions and file loop, run end to
// end on a fresh machine whose front-end types the answers.
#include "control/program_entry.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "platform/console_services.h"

namespace tapvue {
namespace {

using testing::ControlRig;
using testing::InFolder;
using testing::sjis;
using testing::smallTrailerFile;
using testing::smallTrailerSummary;
using testing::TempTree;

const std::string kHint = "\t\t使用方法は 「？」 キーで。\n";
const std::string kAsk = "[y/n/q]<";

using Field = std::array<uint8_t, 6>;

Field definition(Program& p, int key) {
  Field f{};
  keyDefRead(p, key, f.data());
  return f;
}

Field fieldOf(const char* text) {
  Field f{};
  for (size_t i = 0; i < f.size() && text[i] != 0; ++i) f[i] = static_cast<uint8_t>(text[i]);
  return f;
}

// -------------------------------------------------------------- options

struct OptionCase {
  const char* argument;
  uint16_t flags;
};

class ParseOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ParseOption, GivesTheFlagsOfTheArgument) {
  ControlRig rig;
  EXPECT_EQ(parseOption(rig.program, GetParam().argument), GetParam().flags);
  EXPECT_TRUE(rig.output.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ParseOption,
                         ::testing::Values(OptionCase{"-a", 2}, OptionCase{"-A", 2},
                                           OptionCase{"-xa", 2}, OptionCase{"-aa", 2},
                                           OptionCase{"-x", 0}, OptionCase{"-", 0},
                                           OptionCase{"a", 0}, OptionCase{"", 0},
                                           OptionCase{"x-a", 0}));

const std::string kUsage =
    "\t\x1b[33m1993 4/4 v-5.9\x1b[m\n"
    "打鍵データのグラフック表示。起動後は？でヘルプ、Ｑで終了\n\n"
    "use TAPVUE ｛-a｝｛表示したい打鍵ファイル名｝。。。\n\n"
    "ファイル名にはワイルドカードが使用できます。\n"
    "省略時には tq.tqd が指定されたと解釈します。\n"
    "オプション -a が指定されると、ワイルドカードで指定された全ファイルに対し"
    "（打鍵ファイルと判断されないファイルであっても）表示を試みます。\n\n"
    "   例：  tapvue a:         A:*.* に合致する打鍵ファイルの表示\n"
    "         tapvue -a tq0.01  破損した打鍵ファイルtq0.01を強制的に表示\n";

TEST(ParseOptionUsage, PrintsTheUsageAndEndsWithStatusOne) {
  for (const char* argument : {"-?", "-a?", "-x?a"}) {
    ControlRig rig;
    try {
      parseOption(rig.program, argument);
      ADD_FAILURE() << argument << " did not end the program";
    } catch (const pc98::ProgramExit& e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(rig.output, sjis(kUsage)) << argument;
  }
}

// -------------------------------------------------------------- start-up

class RunProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // Definitions of the user's own, of full field length, to be given back.
    keyDefSet(rig.program, 0x15, fieldOf("ROLLUP").data());
    keyDefSet(rig.program, 0x16, fieldOf("RD").data());
    keyDefSet(rig.program, 0x1E, fieldOf("").data());
    rig.machine.dos.setDrive('A', tree.root().string());
  }

  int run(std::vector<std::string> args, std::vector<std::string> keys) {
    rig.host.script.assign(keys.begin(), keys.end());
    return runProgram(rig.program, args);
  }

  void expectKeysGivenBack() {
    EXPECT_EQ(definition(rig.program, 0x15), fieldOf("ROLLUP"));
    EXPECT_EQ(definition(rig.program, 0x16), fieldOf("RD"));
    EXPECT_EQ(definition(rig.program, 0x1E), fieldOf(""));
  }

  TempTree tree;
  ControlRig rig;
};

TEST_F(RunProgram, WithoutArgumentsPrintsTheHintAndLooksForTheDefaultFile) {
  InFolder here(tree.root());
  // No TQ.TQD: the run offered no file and fails.
  EXPECT_EQ(run({}, {}), 1);
  EXPECT_EQ(rig.output, sjis(kHint));
  expectKeysGivenBack();

  // The default name is found in lower case too.
  tree.file("tq.tqd", smallTrailerFile());
  ControlRig again;
  again.host.script = {"n"};
  EXPECT_EQ(runProgram(again.program, {}), 0);
  EXPECT_EQ(again.output, sjis(kHint) + "\nTQ.TQD\t" + smallTrailerSummary() + kAsk);
}

TEST_F(RunProgram, TheLastPatternCountsAndTheLastOptionReplacesTheOthers) {
  tree.file("x.tqd", smallTrailerFile());
  tree.file("y.tqd", smallTrailerFile());
  tree.file("junk.bin", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46});
  EXPECT_EQ(run({"a:x.tqd", "a:y.tqd"}, {"n"}), 0);
  EXPECT_EQ(rig.output, "\na:y.tqd\t" + smallTrailerSummary() + kAsk);

  // "-x" after "-a" takes the force back: the unrecognised file is skipped
  // silently, without a question.
  ControlRig second;
  second.machine.dos.setDrive('A', tree.root().string());
  EXPECT_EQ(runProgram(second.program, {"-a", "a:junk.bin", "-x"}), 1);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(second.host.waits, 0);
}

TEST_F(RunProgram, ForcedDisplayAsksAboutAnUnrecognisedFile) {
  tree.file("junk.bin", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x00, 0x00, 0x00});
  EXPECT_EQ(run({"-a", "a:junk.bin"}, {"n"}), 0);
  EXPECT_EQ(rig.output, sjis("\na:junk.bin\t----打鍵データではありません----"
                             "表示を試みますか[y/n/q]<"));
  EXPECT_EQ(rig.program.file.dataStart, 0);
  EXPECT_EQ(rig.program.file.dataEnd, 6);

  // A file without one whole unit has nothing to display.
  tree.file("two", {0x41, 0x42});
  ControlRig tiny;
  tiny.machine.dos.setDrive('A', tree.root().string());
  tiny.host.script = {"y"};
  EXPECT_EQ(runProgram(tiny.program, {"-a", "a:two"}), 0);
  EXPECT_EQ(tiny.output, sjis("\na:two\t----打鍵データではありません----"
                              "表示を試みますか[y/n/q]<この打鍵データ部は空です。"));
}

TEST_F(RunProgram, AnswersSkipEndOrDisplay) {
  struct Case {
    const char* answer;
    int questions;  // files asked about before the loop ended
    bool displayed;
  };
  const std::vector<Case> cases = {
      {"n", 3, false},    {"\x1b", 3, false}, {"x", 3, false}, {"Q", 1, false}, {"q", 1, false},
      {"\x03", 1, false}, {"y", 3, true},     {"Y", 3, true},  {" ", 3, true},  {"\r", 3, true},
  };
  for (const char* f : {"a.tqd", "b.tqd", "c.tqd"}) tree.file(f, smallTrailerFile());
  for (const Case& c : cases) {
    ControlRig r;
    keyDefSet(r.program, 0x15, fieldOf("ROLLUP").data());
    r.machine.dos.setDrive('A', tree.root().string());
    // While the program asks, the three keys carry the viewer's meanings.
    // The answer goes to each question, "q" to a command loop that waits.
    std::vector<Field> seen;
    r.host.onWait = [&](pc98::Machine& m) {
      seen = {definition(r.program, 0x15), definition(r.program, 0x16),
              definition(r.program, 0x1E)};
      if (r.host.waits > 20) throw pc98::HostExit{3};
      const bool asking = r.output.size() >= kAsk.size() &&
                          r.output.compare(r.output.size() - kAsk.size(), kAsk.size(), kAsk) == 0;
      m.keyboard.typeConsoleBytes(asking ? c.answer : "q");
    };
    try {
      EXPECT_EQ(runProgram(r.program, {"a:*.tqd"}), 0) << c.answer;
    } catch (const pc98::HostExit&) {
      ADD_FAILURE() << "answer " << int(c.answer[0]) << ": the program wanted more keys";
    }
    size_t asked = 0;
    for (size_t at = r.output.find(kAsk); at != std::string::npos;
         at = r.output.find(kAsk, at + 1)) {
      ++asked;
    }
    EXPECT_EQ(asked, static_cast<size_t>(c.questions)) << "answer " << int(c.answer[0]);
    EXPECT_EQ(seen, (std::vector<Field>{fieldOf("d"), fieldOf("u"), fieldOf("?")}));
    EXPECT_EQ(definition(r.program, 0x15), fieldOf("ROLLUP"));
    if (c.displayed) {
      // The view was set up on the last file's data area.
      EXPECT_EQ(r.program.reader.dataStart, 3);
      EXPECT_EQ(r.program.reader.dataEnd, 9);
      EXPECT_EQ(r.program.view.cursorX, 36);
      EXPECT_EQ(r.program.view.cursorY, 25);
      EXPECT_EQ(r.program.view.rowStartTime, 0);
      EXPECT_NE(r.output.find("\x1b[25;0H"), std::string::npos);
    } else {
      EXPECT_EQ(r.output.find("\x1b[25;0H"), std::string::npos);
    }
    EXPECT_EQ(r.program.control.inputHandle, 0);
  }
}

TEST_F(RunProgram, QuittingLeavesTheOtherFilesUnvisitedAndGivesTheKeysBack) {
  tree.file("only.tqd", smallTrailerFile());
  EXPECT_EQ(run({"a:only.tqd"}, {"Q"}), 0);
  EXPECT_EQ(rig.output, "\na:only.tqd\t" + smallTrailerSummary() + kAsk);
  EXPECT_EQ(rig.program.control.currentFileName, "a:only.tqd");
  expectKeysGivenBack();
}

TEST_F(RunProgram, AJapaneseFileNameIsShownInShiftJis) {
  tree.file("データ.tqd", smallTrailerFile());
  EXPECT_EQ(run({"a:*.tqd"}, {"n"}), 0);
  EXPECT_EQ(rig.output, "\na:" + sjis("データ.tqd") + "\t" + smallTrailerSummary() + kAsk);
  // The name itself stays the host's, for opening and for the output name.
  EXPECT_EQ(rig.program.control.currentFileName, "a:データ.tqd");
}

TEST_F(RunProgram, AnEmptyDataAreaIsReported) {
  // All zero: a trailer file without a trailer and without records.
  tree.file("zero.tqd", std::vector<uint8_t>(12, 0));
  EXPECT_EQ(run({"a:zero.tqd"}, {"y"}), 0);
  EXPECT_EQ(rig.output, sjis("\na:zero.tqd\t[y/n/q]<この打鍵データ部は空です。"));
}

// Skipped without a word on the screen; the run, having offered no file,
// ends with status 1 and the front-end says why on standard error.
TEST_F(RunProgram, MissingAndTinyFilesAreSkippedSilently) {
  tree.file("two", {'Z', 'T'});
  tree.file("none", {});
  EXPECT_EQ(run({"a:missing.tqd"}, {}), 1);
  EXPECT_EQ(nothingOfferedMessage(rig.program),
            "tapvue: the pattern \"a:missing.tqd\" names no file\n");
  EXPECT_EQ(run({"a:two"}, {}), 1);
  EXPECT_EQ(run({"a:none"}, {}), 1);
  EXPECT_EQ(nothingOfferedMessage(rig.program),
            "tapvue: the pattern \"a:none\" names 1 file, and no keystroke data file among them "
            "(-a offers every file the pattern names)\n");
  EXPECT_EQ(rig.output, "");
  expectKeysGivenBack();
}

TEST_F(RunProgram, UsageEndsBeforeAnyKeyIsRedefined) {
  EXPECT_EQ(run({"a:x.tqd", "-?"}, {}), 1);
  EXPECT_EQ(rig.output, sjis(kUsage));
  EXPECT_FALSE(rig.program.control.keysRedefined);
  expectKeysGivenBack();
}

TEST_F(RunProgram, ARefusedPatternEndsWithAFailure) {
  EXPECT_EQ(run({"a:*\\*\\*\\*\\*\\*"}, {}), 1);
  EXPECT_EQ(rig.output,
            sjis("\nファイル名のワイルドカードは 5 階層までです：a:*\\*\\*\\*\\*\\*\n"));
  expectKeysGivenBack();
}

TEST_F(RunProgram, FatalEndsAndAnEndedFrontEndStillGiveTheKeysBack) {
  tree.file("one.tqd", smallTrailerFile());
  // A fatal end inside the file loop: its status is the program's.
  rig.host.onWait = [](pc98::Machine&) { throw pc98::ProgramExit{1}; };
  EXPECT_EQ(run({"a:one.tqd"}, {}), 1);
  expectKeysGivenBack();
  EXPECT_EQ(rig.program.control.inputHandle, 0);

  // The front-end ending the run passes through, after the same clean-up.
  rig.host.onWait = nullptr;
  EXPECT_THROW(run({"a:one.tqd"}, {}), pc98::HostExit);
  expectKeysGivenBack();
  EXPECT_EQ(rig.program.control.inputHandle, 0);
}

TEST_F(RunProgram, TheVectorsThatTheGraphicsSetUpChangedAreGivenBackOnEveryEnd) {
  tree.file("one.tqd", smallTrailerFile());
  struct Case {
    const char* inViewer;  // what happens when the command loop waits
    int status;
  };
  for (const Case& c : {Case{"q", 0}, Case{"\x03", 0}, Case{nullptr, 1}}) {
    ControlRig r;
    r.machine.dos.setDrive('A', tree.root().string());
    uint32_t* vector = r.machine.vectors.vector;
    vector[0xC0] = 0x11112222;
    vector[0xC5] = 0x33334444;
    vector[0x83] = 0x55556666;
    bool viewed = false;
    r.host.onWait = [&](pc98::Machine& m) {
      if (r.host.waits == 1) {
        m.keyboard.typeConsoleBytes("y");
        return;
      }
      viewed = vector[0xC0] != 0x11112222;  // the graphics set-up has run
      // A fatal end while the file is displayed.
      if (c.inViewer == nullptr) throw pc98::ProgramExit{1};
      m.keyboard.typeConsoleBytes(c.inViewer);
    };
    EXPECT_EQ(runProgram(r.program, {"a:one.tqd"}), c.status);
    EXPECT_TRUE(viewed);
    EXPECT_EQ(vector[0xC0], 0x11112222u);
    EXPECT_EQ(vector[0xC5], 0x33334444u);
    EXPECT_EQ(vector[0x83], 0x55556666u);
    EXPECT_FALSE(r.program.control.keysRedefined);
  }
}

// -------------------------------------------------------------- the driver

struct DriverCase {
  uint16_t version;
  bool table;     // the driver has conversion table 0
  uint16_t mode;  // keyTableMode after start-up
  bool message;
};

class DriverCheck : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DriverCheck, ChoosesTheKeyTableModeByVersion) {
  const DriverCase& c = GetParam();
  ControlRig rig;
  std::array<int32_t, pc98::RecorderDriver::kTableSets> sets;
  sets.fill(-1);
  if (c.table) sets[0] = 0x100;
  rig.machine.driver.install(c.version, std::vector<uint8_t>(0x10000, 0), sets);
  TempTree tree;
  rig.machine.dos.setDrive('A', tree.root().string());
  EXPECT_EQ(runProgram(rig.program, {"a:nothing"}), 1);  // no file offered
  EXPECT_EQ(rig.program.keyTables.keyTableMode, c.mode);
  const std::string message = sjis(
      "打鍵コードの文字表示は\x1b[33mQARN/morbell\x1b[mの変換表を参照します。\n"
      "「カナ+ｒ」,「CAPS+ｒ」コマンドが有効です\n\n");
  EXPECT_EQ(rig.output, c.message ? message : "") << std::hex << c.version;
}

INSTANTIATE_TEST_SUITE_P(
    Versions, DriverCheck,
    ::testing::Values(DriverCase{0x017F, true, 0, false}, DriverCase{0x0180, true, 1, true},
                      DriverCase{0x01FE, true, 1, true}, DriverCase{0x01FF, true, 0, false},
                      DriverCase{0x024F, true, 0, false}, DriverCase{0x0250, true, 1, true},
                      DriverCase{0x02FE, false, 2, true}, DriverCase{0x02FF, true, 0, false},
                      DriverCase{0x8200, true, 0, false}));

TEST(DriverCheckAbsent, NoDriverMeansNoTablesAndNoMessage) {
  ControlRig rig;
  TempTree tree;
  rig.machine.dos.setDrive('A', tree.root().string());
  EXPECT_EQ(runProgram(rig.program, {"a:nothing"}), 1);  // no file offered
  EXPECT_EQ(rig.program.keyTables.keyTableMode, 0);
  EXPECT_EQ(rig.output, "");
}

}  // namespace
}  // namespace tapvue
