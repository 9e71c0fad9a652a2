// Cut-and-write, the writing side: stretches written into real output files
// and read back through the reader (shifted times, interval marks, extra
// units, the display filter), the proposed output names, the questions of
// the name, and the trailer with its edited title.
#include "data/cut_write.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data_fixture.h"
#include "platform/console_services.h"

namespace tapvue::testing {
namespace {

// A front-end that types the next scripted console bytes whenever the
// program waits, and ends the run when the script is used up.
using TypingHost = testsupport::ScriptedHost;

struct Timed {
  int32_t time;
  uint8_t code;
  bool operator==(const Timed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Timed& t) {
  return os << "{" << t.time << " " << std::hex << int(t.code) << std::dec << "}";
}

class CutWriteTest : public DataTest {
 protected:
  CutWriteTest() {
    machine().host = &host_;
    p().control.currentFileName = "A:\\TEST.TQD";
  }

  // Opens an input of the trailer kind without trailer holding these units.
  void input(const Bytes& units) { openData(plainTrailerFile(units)); }

  void type(std::initializer_list<std::string> steps) {
    for (const std::string& s : steps) host_.script.push_back(s);
  }

  Bytes fileBytes(const std::string& name) const {
    std::ifstream in(root() / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Files for every letter of the proposal (the input is TEST.TQD).
  void takeEveryLetter() {
    for (char c = 'A'; c <= 'Z'; ++c) {
      if (c != 'D') std::ofstream(root() / (std::string("TEST.TQ") + c)) << "old";
    }
  }

  // Ends the output (trailer, close) and returns its bytes.
  Bytes finish(const std::string& name) {
    endOutput(p());
    return fileBytes(name);
  }

  // The records of a file as the reader delivers them, with their times.
  std::vector<Timed> readBack(const Bytes& file) {
    openData(file);
    std::vector<Timed> out;
    KeyRecord r;
    while (readNext(p(), r) == 0) out.push_back({r.time, r.code});
    return out;
  }

  TypingHost host_;
};

// The output's record units, between its magic and its trailer.
Bytes unitsOf(const Bytes& file, size_t trailerBytes) {
  return Bytes(file.begin() + 3, file.end() - static_cast<std::ptrdiff_t>(trailerBytes));
}

TEST(ProposedOutputName, FollowsTheLetterRule) {
  struct Case {
    const char* current;
    const char* proposal;
  } cases[] = {
      {"DATA.TQD", "DATA.TQA"},
      {"DATA.T", "DATA.TA"},
      {"DATA", "DAA"},
      {"TQ.TQD", "TQ1.TQD"},
      {"tq.tqd", "TQ1.TQD"},
      {"Tq.tqd", "Tq.tqA"},
      {"D", "DA"},
      {"A:\\LOGS.D\\DATA", "A:\\LOGS.D\\DAA"},
      {"logs/x.tqd", "logs/x.tqA"},
      // The second byte of a double-byte character is neither a separator
      // nor a dot.
      {"\x95\x5C"
       "DATA",
       "\x95\x5C"
       "A"},
      {"\x95\x5C.TQD", "\x95\x5C.TQA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proposeOutputName(c.current), c.proposal) << c.current;
  }
}

TEST_F(CutWriteTest, TwoStretchesFollowOneAnother) {
  input(join({unit(0x1D, 100), unit(0x9D, 150), unit(0x1E, 250), unit(0x9E, 320)}));
  type({"\r"});  // the proposed name
  writeRange(p(), 3, 0, 300);
  writeRange(p(), 3, 0, 300);
  type({"\r"});  // the title, empty
  const Bytes out = finish("TEST.TQA");
  const std::vector<Timed> expected = {{100, 0x1D}, {150, 0x9D}, {250, 0x1E},
                                       {400, 0x1D}, {450, 0x9D}, {550, 0x1E}};
  EXPECT_EQ(readBack(out), expected);
}

TEST_F(CutWriteTest, AStretchStartsAtItsRememberedOffsetAndEndsWithRecordsAtItsEnd) {
  // The stretch from offset 6 (the second record) at time 150 to 250: the
  // record at exactly 250 is copied, the one after is not.
  input(join({unit(0x1D, 100), unit(0x9D, 150), unit(0x1E, 250), unit(0x9E, 251)}));
  type({"\r", "\r"});
  writeRange(p(), 6, 150, 250);
  const std::vector<Timed> expected = {{0, 0x9D}, {100, 0x1E}};
  EXPECT_EQ(readBack(finish("TEST.TQA")), expected);
}

TEST_F(CutWriteTest, MarksAreWrittenForTheOutputsIntervals) {
  // A at 65000 in interval 0, B at 65636 in interval 1.
  input(join({unit(0x1D, 65000), unit(0xFF, 0xFFFF), unit(0x1E, 100)}));
  type({"\r", "\r"});
  writeRange(p(), 3, 0, 70000);
  // A stretch without records still moves the output on, with its marks.
  writeRange(p(), 3, 0, 70000);
  const Bytes out = finish("TEST.TQA");
  const Bytes expectedUnits = join({unit(0x1D, 65000), unit(0xFF, 1), unit(0x1E, 100),
                                    // The second stretch starts at 70000.
                                    unit(0xFF, 2), unit(0x1D, static_cast<uint16_t>(135000)),
                                    unit(0x1E, static_cast<uint16_t>(135636)),
                                    // 140000 lies in interval 2.
                                    Bytes{}});
  EXPECT_EQ(unitsOf(out, 4 + 2 + 1 + 2), expectedUnits);
  const std::vector<Timed> expected = {
      {65000, 0x1D}, {65636, 0x1E}, {135000, 0x1D}, {135636, 0x1E}};
  EXPECT_EQ(readBack(out), expected);
}

TEST_F(CutWriteTest, AStretchStartingInAPauseBeforeAMarkKeepsItsFirstRecords) {
  // A at 65000 in interval 0, B at 65636 and C at 65700 in interval 1. The
  // start is set at 65100, in the pause: its offset is B's, after the mark.
  input(join({unit(0x1D, 65000), unit(0xFF, 0xFFFF), unit(0x1E, 100), unit(0x1F, 164)}));
  KeyRecord r;
  while (readNext(p(), r) == 0) {
  }  // the viewer has read past the mark
  type({"\r", "\r"});
  writeRange(p(), 9, 65100, 65700);
  const std::vector<Timed> expected = {{536, 0x1E}, {600, 0x1F}};
  EXPECT_EQ(readBack(finish("TEST.TQA")), expected);
}

TEST_F(CutWriteTest, AnEmptyStretchAdvancesTimeAndAddsMarks) {
  // The record before the stretch's start (as from a start remembered in
  // another file) is not copied with a time before the output's start.
  input(join({unit(0x1D, 100)}));
  type({"\r", "\r"});
  writeRange(p(), 3, 200, 200 + 140000);
  EXPECT_EQ(p().cut.outputTime, 140000);
  const Bytes out = finish("TEST.TQA");
  EXPECT_EQ(unitsOf(out, 4 + 2 + 1 + 2), join({unit(0xFF, 1), unit(0xFF, 2)}));
}

TEST_F(CutWriteTest, ExtraUnitsAndExtendedKeysAreCopied) {
  const Bytes label = {0x00, 'x', 0x00};
  const Bytes digit = {0x00, 0x03, 0x00};
  const Bytes flags = {1, 2, 0x40, 4, 5, 6};
  input(join({unit(0x1D, 100), unit(0x7C, 110), label, unit(0x7F, 120), digit, unit(0x7D, 130),
              flags, unit(0xFD, 0xF001), unit(0x35, 140), unit(0xFD, 0x1234), unit(0xFE, 0),
              unit(0x9D, 150)}));
  type({"\r", "\r"});
  writeRange(p(), 6, 100, 200);  // starts at the 7Ch record: times shift by -100
  const Bytes out = finish("TEST.TQA");
  const Bytes expectedUnits =
      join({unit(0x7C, 10), label, unit(0x7F, 20), digit, unit(0x7D, 30), flags, unit(0xFD, 0xF001),
            unit(0x35, 40), unit(0xFD, 0x1234), unit(0x9D, 50)});
  EXPECT_EQ(unitsOf(out, 4 + 2 + 1 + 2), expectedUnits);
}

TEST_F(CutWriteTest, RecordsHiddenByTheDisplayFilterAreLeftOut) {
  input(join({unit(0x1D, 100), unit(0x9D, 150), unit(0x78, 160), unit(0x1E, 170)}));
  p().reader.filterFlags = 0x0002 | 0x0004;  // key breaks and event 78h
  type({"\r", "\r"});
  writeRange(p(), 3, 0, 300);
  p().reader.filterFlags = 0;
  const std::vector<Timed> expected = {{100, 0x1D}, {170, 0x1E}};
  EXPECT_EQ(readBack(finish("TEST.TQA")), expected);
}

TEST_F(CutWriteTest, AnOutputEndedStartsANewFileAtTheNextWrite) {
  input(join({unit(0x1D, 100), unit(0x9D, 150)}));
  type({"\r", "A\r\r", "\r", "B\r\r"});
  writeRange(p(), 3, 0, 300);
  endOutput(p());
  EXPECT_EQ(p().cut.outputHandle, 0);
  writeRange(p(), 6, 150, 300);
  endOutput(p());
  const Bytes first = fileBytes("TEST.TQA");
  const Bytes second = fileBytes("TEST.TQB");
  EXPECT_EQ(readBack(first), (std::vector<Timed>{{100, 0x1D}, {150, 0x9D}}));
  EXPECT_EQ(readBack(second), (std::vector<Timed>{{0, 0x9D}}));
  // Each with its own trailer and title.
  EXPECT_EQ(Bytes(first.end() - 4, first.end()), (Bytes{'A', 0, 6, 0}));
  EXPECT_EQ(Bytes(second.end() - 4, second.end()), (Bytes{'B', 0, 6, 0}));
}

TEST_F(CutWriteTest, AFailingWriteIsReportedAndWaitsForAKey) {
  input(join({unit(0x1D, 100)}));
  p().cut.outputHandle = 19;  // a handle that is not open: every write fails
  type({"x"});
  writeRange(p(), 3, 0, 300);
  EXPECT_NE(output().find(sjis("出力ファイルへの書き込みに失敗しました。")), std::string::npos);
  EXPECT_TRUE(host_.script.empty()) << "the message waited for a key";
  EXPECT_EQ(host_.bells, 1);
  EXPECT_EQ(p().cut.outputTime, 300);
  p().cut.outputHandle = 0;
}

// The run may end (the window closed) while the failure message waits for
// its key: the end goes through to the caller instead of aborting the
// program.
TEST_F(CutWriteTest, TheRunEndingAtAFailedWritesMessageEndsItCleanly) {
  input(join({unit(0x1D, 100)}));
  p().cut.outputHandle = 19;  // a handle that is not open: every write fails
  EXPECT_THROW(writeRange(p(), 3, 0, 300), pc98::HostExit);
  EXPECT_NE(output().find(sjis("出力ファイルへの書き込みに失敗しました。")), std::string::npos);
  p().cut.outputHandle = 0;
}

TEST_F(CutWriteTest, TheLabelOfAHiddenEventIsNotTakenForARecord) {
  input(join({unit(0x1D, 100), unit(0x7C, 110), Bytes{0x00, 'x', 0x00}, unit(0x1E, 120)}));
  p().reader.filterFlags = 0x0020;  // events 7Ch
  type({"\r", "\r"});
  writeRange(p(), 3, 0, 300);
  p().reader.filterFlags = 0;
  const Bytes out = finish("TEST.TQA");
  EXPECT_EQ(unitsOf(out, 4 + 2 + 1 + 2), join({unit(0x1D, 100), unit(0x1E, 120)}));
}

TEST_F(CutWriteTest, ARememberedStartOutsideTheDataAreaStartsAtItsBeginning) {
  input(join({unit(0x1D, 100), unit(0x9D, 150)}));
  type({"\r", "\r"});
  writeRange(p(), 0, 0, 300);  // offset 0 is the magic, not data
  const std::vector<Timed> expected = {{100, 0x1D}, {150, 0x9D}};
  EXPECT_EQ(readBack(finish("TEST.TQA")), expected);
}

TEST_F(CutWriteTest, TheProposalSkipsNamesThatExist) {
  input(join({unit(0x1D, 100)}));
  std::ofstream(root() / "TEST.TQA") << "x";
  type({"\r", "\r"});
  writeRange(p(), 3, 0, 300);
  EXPECT_NE(output().find(sjis("\n出力ファイル名 < ")), std::string::npos);
  const Bytes out = finish("TEST.TQB");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(fileBytes("TEST.TQA"), Bytes{'x'});
}

TEST_F(CutWriteTest, AnExistingNameIsOverwrittenOnlyAfterYes) {
  input(join({unit(0x1D, 100)}));
  takeEveryLetter();
  // All names exist: "Z" is proposed; "n" asks for the name again, "y" takes it.
  type({"\r", "n", "\r", "y", "\r"});
  writeRange(p(), 3, 0, 300);
  const std::string question =
      sjis("\nA:\\TEST.TQZは存在します。重ね書きしてよろしいですか (y/n) <");
  const std::string o = output();
  const size_t first = o.find(question);
  ASSERT_NE(first, std::string::npos) << o;
  EXPECT_NE(o.find(question, first + 1), std::string::npos) << "asked again after n";
  const Bytes out = finish("TEST.TQZ");
  EXPECT_EQ(readBack(out), (std::vector<Timed>{{100, 0x1D}}));
}

TEST_F(CutWriteTest, CtrlCAtTheOverwriteQuestionEndsTheProgramWithStatusZero) {
  input(join({unit(0x1D, 100)}));
  takeEveryLetter();
  type({"\r", "\x03"});
  try {
    writeRange(p(), 3, 0, 300);
    FAIL() << "the program went on";
  } catch (const pc98::ProgramExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_EQ(fileBytes("TEST.TQZ"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(CutWriteTest, CtrlCAtTheNameWritesNothing) {
  input(join({unit(0x1D, 100)}));
  type({"\x03"});
  writeRange(p(), 3, 0, 300);
  EXPECT_EQ(p().cut.outputHandle, 0);
  EXPECT_EQ(p().cut.outputTime, 0);
  EXPECT_FALSE(std::filesystem::exists(root() / "TEST.TQA"));
}

// The trailer of the output, after its units.
struct TrailerCase {
  const char* name;
  Bytes inputTrailer;  // appended after the input's units ({0, 0} for none)
  std::string typed;   // at the title editor
  Bytes expected;      // the output's bytes after its units
};

class FinishOutput : public CutWriteTest, public ::testing::WithParamInterface<TrailerCase> {};

TEST_P(FinishOutput, CopiesTheInputsTrailerAndTheEditedTitle) {
  const TrailerCase& c = GetParam();
  openData(join({Bytes{0, 0, 0}, unit(0x1D, 100), c.inputTrailer}));
  type({"\r", c.typed});
  writeRange(p(), 3, 0, 300);
  const Bytes out = finish("TEST.TQA");
  ASSERT_GE(out.size(), c.expected.size());
  EXPECT_EQ(Bytes(out.end() - static_cast<std::ptrdiff_t>(c.expected.size()), out.end()),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trailers, FinishOutput,
    ::testing::Values(
        // No trailer in the input: version 01FFh, the typed title.
        TrailerCase{"None", {0, 0}, "AB\r\r", {0, 0, 0, 0, 0xFF, 0x01, 'A', 'B', 0, 7, 0}},
        // The version and start time are copied, the old title proposed.
        TrailerCase{"WithStartTime",
                    {0, 0, 0, 0, 0x03, 0x02, 93, 4, 4, 10, 20, 30, 'X', 'Y', 0, 13, 0},
                    "\r",
                    {0, 0, 0, 0, 0x03, 0x02, 93, 4, 4, 10, 20, 30, 'X', 'Y', 0, 13, 0}},
        // Kind 1 has no start time.
        TrailerCase{"KindOne",
                    {0, 0, 0, 0, 0x15, 0x01, 'Q', 0, 6, 0},
                    "\r",
                    {0, 0, 0, 0, 0x15, 0x01, 'Q', 0, 6, 0}},
        // CTRL-C at the title: no title bytes at all.
        TrailerCase{"CtrlC",
                    {0, 0, 0, 0, 0x03, 0x02, 93, 4, 4, 10, 20, 30, 'X', 'Y', 0, 13, 0},
                    "\x03",
                    {0, 0, 0, 0, 0x03, 0x02, 93, 4, 4, 10, 20, 30, 10, 0}},
        // A trailer length beyond the file is no trailer to copy from.
        TrailerCase{"LengthTooLarge", {0xFF, 0x7F}, "\r", {0, 0, 0, 0, 0xFF, 0x01, 0, 5, 0}}),
    [](const ::testing::TestParamInfo<TrailerCase>& param) { return param.param.name; });

// The run may end (the window closed) while the title is edited: the output
// still gets a whole trailer, without a title as after CTRL-C, and is closed,
// so that its records can be read back.
TEST_F(CutWriteTest, TheRunEndingAtTheTitleLeavesAWholeOutputFile) {
  input(join({unit(0x1D, 100)}));
  type({"\r"});  // the proposed name; nothing is typed at the title
  writeRange(p(), 3, 0, 300);
  EXPECT_THROW(endOutput(p()), pc98::HostExit);
  EXPECT_EQ(p().cut.outputHandle, 0);
  const Bytes out = fileBytes("TEST.TQA");
  ASSERT_GE(out.size(), 8u);
  EXPECT_EQ(Bytes(out.end() - 8, out.end()), (Bytes{0, 0, 0, 0, 0xFF, 0x01, 4, 0}));
  EXPECT_EQ(readBack(out), (std::vector<Timed>{{100, 0x1D}}));
}

TEST_F(CutWriteTest, ALongInputTitleIsCutToTheEditBuffer) {
  Bytes title(500, 'T');
  title.push_back(0);
  const uint16_t length = static_cast<uint16_t>(2 + 6 + title.size() + 2);
  openData(join({Bytes{0, 0, 0}, unit(0x1D, 100), Bytes{0, 0, 0, 0, 0x03, 0x02, 93, 4, 4, 1, 2, 3},
                 title, Bytes{static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)}}));
  type({"\r", "\r"});
  writeRange(p(), 3, 0, 300);
  const Bytes out = finish("TEST.TQA");
  const size_t trailerLength = out[out.size() - 2] | out[out.size() - 1] << 8;
  const size_t titleBytes = trailerLength - 10;
  EXPECT_GT(titleBytes, 300u);
  EXPECT_LE(titleBytes, 411u);
  EXPECT_EQ(out[out.size() - 3], 0) << "the title ends with its NUL";
  // The output reads back with its records and its trailer.
  EXPECT_EQ(readBack(out), (std::vector<Timed>{{100, 0x1D}}));
}

TEST_F(CutWriteTest, AnOutputWithoutTrailerInTheInputShowsTheMorbellLabel) {
  input(join({unit(0x1D, 100)}));
  type({"\r", "AB\r\r"});
  writeRange(p(), 3, 0, 300);
  const Bytes out = finish("TEST.TQA");
  clearOutput();
  openInput(out, "OUT.TQD");
  inspectTrailer(p());
  EXPECT_EQ(output(), sjis("MORBELL v-15.15\nタイトル：AB"));
}

TEST_F(CutWriteTest, TheFileBeingViewedIsNotOverwritten) {
  input(join({unit(0x1D, 100)}));
  const Bytes before = fileBytes("TEST.TQD");
  // The proposal TEST.TQA edited into TEST.TQD, refused, then TEST.TQB.
  type({"\bD\r\r", "\bB\r\r", "\r"});
  writeRange(p(), 3, 0, 300);
  EXPECT_EQ(fileBytes("TEST.TQD"), before);
  EXPECT_NE(output().find(sjis("表示中のファイルには出力できません。")), std::string::npos);
  EXPECT_FALSE(finish("TEST.TQB").empty());
}

}  // namespace
}  // namespace tapvue::testing
