// The program's start-up, options, key definitions and file loop, run end to
// end on a fresh machine whose front-end types the answers.
#include "control/program_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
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
  keyDefRead(p.machine, key, f.data());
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
    keyDefSet(rig.machine, 0x15, fieldOf("ROLLUP").data());
    keyDefSet(rig.machine, 0x16, fieldOf("RD").data());
    keyDefSet(rig.machine, 0x1E, fieldOf("").data());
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
    keyDefSet(r.machine, 0x15, fieldOf("ROLLUP").data());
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

// A press every second for a minute, then a mark of interval 600 and one more
// press: a trailer file without trailer.
std::vector<uint8_t> fatalMarkFile() {
  std::vector<uint8_t> f = {0, 0, 0};
  auto unit = [&f](uint8_t code, uint16_t value) {
    f.insert(f.end(), {code, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
  };
  for (uint16_t t = 100; t <= 6000; t += 100) unit(0x1D, t);
  unit(0xFF, 600);
  unit(0x1E, 10);
  f.insert(f.end(), {0, 0});
  return f;
}

// The ends of the run inside a command while a cut-and-write output is open:
// "c" at the first page, "w" a page on, then a jump to 100 s (which meets
// the mark of interval 600), or the script used up. The output keeps
// its stretch (the presses at 1 to 24 s) and gets its trailer, with the title
// typed when there is a key for it.
TEST_F(RunProgram, AnOutputOpenAtAnEndInsideACommandGetsItsTrailer) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool fatal;
    std::vector<uint8_t> trailer;
  } const cases[] = {
      {"the fatal mark",
       {"y", "\x1b", "c", "f", "\x1b", "w", "\r", "1", "0", "0", "g", "T", "\r", "\r"},
       true,
       {0, 0, 0, 0, 0xFF, 0x01, 'T', 0, 6, 0}},
      {"the front-end ending the run",
       {"y", "\x1b", "c", "f", "\x1b", "w", "\r"},
       false,
       {0, 0, 0, 0, 0xFF, 0x01, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree files;
    files.file("rec.tqd", fatalMarkFile());
    ControlRig here;
    here.machine.dos.setDrive('A', files.root().string());
    here.host.script.assign(c.keys.begin(), c.keys.end());
    if (c.fatal) {
      EXPECT_EQ(runProgram(here.program, {"a:rec.tqd"}), 1);
      EXPECT_NE(here.output.find(sjis("１００時間以上はサポートしていません")), std::string::npos);
    } else {
      EXPECT_THROW(runProgram(here.program, {"a:rec.tqd"}), pc98::HostExit);
    }
    EXPECT_TRUE(here.host.script.empty());
    EXPECT_EQ(here.program.cut.outputHandle, 0);
    std::ifstream in(files.root() / "rec.tqA", std::ios::binary);
    const std::vector<uint8_t> out{std::istreambuf_iterator<char>(in), {}};
    std::vector<uint8_t> expected = {0, 0, 0};
    for (uint16_t t = 100; t <= 2400; t += 100)
      expected.insert(expected.end(),
                      {0x1D, static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8)});
    expected.insert(expected.end(), c.trailer.begin(), c.trailer.end());
    EXPECT_EQ(out, expected);
  }
}

// A disk that fills while cut-and-write writes (here: a limit on the size of
// files): every failed write is said on the screen, the recording is left as
// it was, and the run ends with a failure instead of the status of success.
TEST_F(RunProgram, AFullDiskFailsTheRunAndLeavesTheRecordingAlone) {
  std::vector<uint8_t> recording = {0, 0, 0};
  for (uint16_t t = 10; t <= 30000; t += 10)
    recording.insert(recording.end(),
                     {0x1D, static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8)});
  recording.insert(recording.end(), {0, 0});
  ASSERT_GT(recording.size(), 8192u);
  tree.file("big.tqd", recording);
  // c at the start, w at the end: the whole recording into big.tqA.
  rig.host.script.assign({"y", "\x1b", "c", testsupport::ScriptedHost::key(0x21, pc98::kShift),
                          "\x1b", "w", "\r", "x", "q", "x", "\r"});
  int status = -1;
  {
    const testsupport::FileSizeLimit full(4096);
    ASSERT_TRUE(full.set());
    try {
      status = runProgram(rig.program, {"a:big.tqd"});
    } catch (const pc98::HostExit&) {
      ADD_FAILURE() << "the keys ran out:\n" << pc98::sjisToUtf8(rig.output);
    }
  }

  EXPECT_EQ(status, kOutputNotWritten);
  const std::string failed =
      sjis("出力ファイルへの書き込みに失敗しました。何かキーを押して下さい。");
  size_t times = 0;
  for (size_t at = rig.output.find(failed); at != std::string::npos;
       at = rig.output.find(failed, at + 1))
    ++times;
  EXPECT_EQ(times, 2u) << "once for the records, once for the trailer";
  EXPECT_TRUE(rig.host.script.empty());
  std::ifstream in(tree.root() / "big.tqd", std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), recording);
  EXPECT_EQ(std::filesystem::file_size(tree.root() / "big.tqA"), 4096u);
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
  bool table;         // the driver has conversion table 0
  KeyTableMode mode;  // after start-up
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

constexpr KeyTableMode kNone = KeyTableMode::kNoDriver;
constexpr KeyTableMode kTable = KeyTableMode::kDriverTable;
constexpr KeyTableMode kBuiltIn = KeyTableMode::kBuiltIn;
INSTANTIATE_TEST_SUITE_P(Versions, DriverCheck,
                         ::testing::Values(DriverCase{0x017F, true, kNone, false},
                                           DriverCase{0x0180, true, kTable, true},
                                           DriverCase{0x01FE, true, kTable, true},
                                           DriverCase{0x01FF, true, kNone, false},
                                           DriverCase{0x024F, true, kNone, false},
                                           DriverCase{0x0250, true, kTable, true},
                                           DriverCase{0x02FE, false, kBuiltIn, true},
                                           DriverCase{0x02FF, true, kNone, false},
                                           DriverCase{0x8200, true, kNone, false}));

TEST(DriverCheckAbsent, NoDriverMeansNoTablesAndNoMessage) {
  ControlRig rig;
  TempTree tree;
  rig.machine.dos.setDrive('A', tree.root().string());
  EXPECT_EQ(runProgram(rig.program, {"a:nothing"}), 1);  // no file offered
  EXPECT_EQ(rig.program.keyTables.keyTableMode, KeyTableMode::kNoDriver);
  EXPECT_EQ(rig.output, "");
}

}  // namespace
}  // namespace tapvue
