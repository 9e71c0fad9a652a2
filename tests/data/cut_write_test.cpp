// Cut-and-write, the writing side: a table of stretches written into real
// output files, compared byte for byte (shifted times, interval marks, extra
// units, the display filter), the proposed output names, a table of the
// questions of the name, and the trailer with its edited title.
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

  // Writes a stretch as the viewer does, from the file being viewed.
  bool write(int32_t startOffset, int32_t startTime, int32_t endTime) {
    return writeRange(rd(), p().cut, p().control.currentFileName, startOffset, startTime, endTime);
  }

  // Ends the output (trailer, close) and returns its bytes.
  Bytes finish(const std::string& name) {
    endOutput(p().machine, p().cut, p().control.inputHandle);
    return fileBytes(name);
  }

  // The records of a file as the reader delivers them, with their times.
  std::vector<Timed> readBack(const Bytes& file) {
    openData(file);
    std::vector<Timed> out;
    KeyRecord r;
    while (readNext(rd(), r) == 0) out.push_back({r.time, r.code});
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

// --- Stretches ---------------------------------------------------------------

// One writeRange: the remembered start's offset and time, and the end time.
struct Stretch {
  int32_t offset;
  int32_t start;
  int32_t end;
};

// An input's units, the stretches cut from it (with the display filter at
// the time of writing), and the record units the output holds.
struct StretchCase {
  const char* name;
  Bytes input;
  std::vector<Stretch> stretches;
  Bytes written;
  uint16_t filter = 0;
  // The viewer has read the whole input before (its marks are known).
  bool readFirst = false;
  int32_t outputTime = -1;  // when not -1, the output's time afterwards
};

void PrintTo(const StretchCase& c, std::ostream* os) {
  *os << c.name;
}

class Stretches : public CutWriteTest, public ::testing::WithParamInterface<StretchCase> {};

TEST_P(Stretches, WriteTheirRecordsShifted) {
  const StretchCase& c = GetParam();
  input(c.input);
  if (c.readFirst) {
    KeyRecord r;
    while (readNext(rd(), r) == 0) {
    }
  }
  type({"\r"});  // the proposed name
  p().reader.filterFlags = c.filter;
  for (const Stretch& st : c.stretches) write(st.offset, st.start, st.end);
  p().reader.filterFlags = 0;
  if (c.outputTime >= 0) {
    EXPECT_EQ(p().cut.outputTime, c.outputTime);
  }
  type({"\r"});  // the title, empty
  const Bytes out = finish("TEST.TQA");
  EXPECT_EQ(unitsOf(out, 4 + 2 + 1 + 2), c.written);
}

const Bytes kLabel = {0x00, 'x', 0x00};
const Bytes kDigit = {0x00, 0x03, 0x00};
const Bytes kFlags = {1, 2, 0x40, 4, 5, 6};  // units that do not begin with FEh

INSTANTIATE_TEST_SUITE_P(
    CutWrite, Stretches,
    ::testing::Values(
        StretchCase{"TwoFollowOneAnother",
                    join({unit(0x1D, 100), unit(0x9D, 150), unit(0x1E, 250), unit(0x9E, 320)}),
                    {{3, 0, 300}, {3, 0, 300}},
                    join({unit(0x1D, 100), unit(0x9D, 150), unit(0x1E, 250), unit(0x1D, 400),
                          unit(0x9D, 450), unit(0x1E, 550)}),
                    0,
                    false,
                    600},
        // From offset 6 (the second record) at 150 to 250: the record at
        // exactly 250 is copied, the one after is not.
        StretchCase{"FromTheRememberedOffsetToRecordsAtItsEnd",
                    join({unit(0x1D, 100), unit(0x9D, 150), unit(0x1E, 250), unit(0x9E, 251)}),
                    {{6, 150, 250}},
                    join({unit(0x9D, 0), unit(0x1E, 100)})},
        // A at 65000 in interval 0, B at 65636 in interval 1; a second
        // stretch from 70000 on, and 140000 lies in interval 2.
        StretchCase{"MarksForTheOutputsIntervals",
                    join({unit(0x1D, 65000), unit(0xFF, 0xFFFF), unit(0x1E, 100)}),
                    {{3, 0, 70000}, {3, 0, 70000}},
                    join({unit(0x1D, 65000), unit(0xFF, 1), unit(0x1E, 100), unit(0xFF, 2),
                          unit(0x1D, static_cast<uint16_t>(135000)),
                          unit(0x1E, static_cast<uint16_t>(135636))}),
                    0,
                    false,
                    140000},
        // A at 65000 in interval 0, B at 65636 and C at 65700 in interval 1.
        // The start is set at 65100, in the pause: its offset is B's, after
        // the mark.
        StretchCase{"StartingInAPauseBeforeAMark",
                    join({unit(0x1D, 65000), unit(0xFF, 0xFFFF), unit(0x1E, 100), unit(0x1F, 164)}),
                    {{9, 65100, 65700}},
                    join({unit(0x1E, 536), unit(0x1F, 600)}),
                    0,
                    true},
        // The record before the start (as from a start remembered in
        // another file) is not copied with a time before the output's start.
        StretchCase{"EmptyAdvancesTimeAndAddsMarks",
                    unit(0x1D, 100),
                    {{3, 200, 200 + 140000}},
                    join({unit(0xFF, 1), unit(0xFF, 2)}),
                    0,
                    false,
                    140000},
        // Starting at the 7Ch record: times shift by -100.
        StretchCase{"ExtraUnitsAndExtendedKeysAreCopied",
                    join({unit(0x1D, 100), unit(0x7C, 110), kLabel, unit(0x7F, 120), kDigit,
                          unit(0x7D, 130), kFlags, unit(0xFD, 0xF001), unit(0x35, 140),
                          unit(0xFD, 0x1234), unit(0xFE, 0), unit(0x9D, 150)}),
                    {{6, 100, 200}},
                    join({unit(0x7C, 10), kLabel, unit(0x7F, 20), kDigit, unit(0x7D, 30), kFlags,
                          unit(0xFD, 0xF001), unit(0x35, 40), unit(0xFD, 0x1234), unit(0x9D, 50)})},
        StretchCase{"RecordsHiddenByTheFilterAreLeftOut",
                    join({unit(0x1D, 100), unit(0x9D, 150), unit(0x78, 160), unit(0x1E, 170)}),
                    {{3, 0, 300}},
                    join({unit(0x1D, 100), unit(0x1E, 170)}),
                    0x0002 | 0x0004},  // key breaks and event 78h
        StretchCase{"TheLabelOfAHiddenEventIsNoRecord",
                    join({unit(0x1D, 100), unit(0x7C, 110), kLabel, unit(0x1E, 120)}),
                    {{3, 0, 300}},
                    join({unit(0x1D, 100), unit(0x1E, 120)}),
                    0x0020},
        // Offset 0 is the magic, not data.
        StretchCase{"AStartOutsideTheDataAreaStartsAtItsBeginning",
                    join({unit(0x1D, 100), unit(0x9D, 150)}),
                    {{0, 0, 300}},
                    join({unit(0x1D, 100), unit(0x9D, 150)})}),
    [](const ::testing::TestParamInfo<StretchCase>& param) { return param.param.name; });

// --- The output's name -------------------------------------------------------

// Files there before (holding "old"), the answers typed at the name editor
// and the questions, what the output becomes, and the messages on the way.
struct NameCase {
  const char* name;
  std::vector<std::string> existing;
  std::vector<std::string> typed;
  std::string written;  // the output file, empty when none is written
  std::vector<std::string> messages;
  int exitStatus = -1;  // when not -1, the program ends with this status
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputName : public CutWriteTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OutputName, IsProposedAndAsked) {
  const NameCase& c = GetParam();
  input(unit(0x1D, 100));
  const Bytes inputBytes = fileBytes("TEST.TQD");
  for (const std::string& f : c.existing) std::ofstream(root() / f) << "old";
  for (const std::string& t : c.typed) type({t});
  try {
    EXPECT_EQ(write(3, 0, 300), !c.written.empty()) << "whether a stretch was written";
    EXPECT_EQ(c.exitStatus, -1) << "the program went on";
  } catch (const pc98::ProgramExit& e) {
    EXPECT_EQ(e.status, c.exitStatus);
  }
  const std::string o = output();
  size_t at = 0;
  for (const std::string& m : c.messages) {
    at = o.find(sjis(m), at);
    ASSERT_NE(at, std::string::npos) << m << " in " << o;
    ++at;
  }
  for (const std::string& f : c.existing) {
    if (f != c.written) {
      EXPECT_EQ(fileBytes(f), (Bytes{'o', 'l', 'd'})) << f;
    }
  }
  if (c.written.empty()) {
    EXPECT_EQ(p().cut.outputHandle, 0);
    EXPECT_EQ(p().cut.outputTime, 0);
  } else {
    const Bytes out = finish(c.written);
    EXPECT_EQ(fileBytes("TEST.TQD"), inputBytes) << "the input is never written";
    EXPECT_EQ(readBack(out), (std::vector<Timed>{{100, 0x1D}}));
  }
  EXPECT_TRUE(host_.script.empty());
  p().cut.outputHandle = 0;
}

std::vector<std::string> everyLetterBut(char skipped) {
  std::vector<std::string> names;
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (c != skipped) names.push_back(std::string("TEST.TQ") + c);
  }
  return names;
}

const char* const kNamePrompt = "\n出力ファイル名 < ";
const char* const kExistsZ = "\nA:\\TEST.TQZは存在します。重ね書きしてよろしいですか (y/n) <";

INSTANTIATE_TEST_SUITE_P(
    CutWrite, OutputName,
    ::testing::Values(
        NameCase{"TheProposalIsTaken", {}, {"\r", "\r"}, "TEST.TQA", {kNamePrompt}},
        NameCase{"TheProposalSkipsNamesThatExist",
                 {"TEST.TQA"},
                 {"\r", "\r"},
                 "TEST.TQB",
                 {kNamePrompt}},
        // All names exist: "Z" is proposed; "n" asks for the name again,
        // "y" takes it.
        NameCase{"AnExistingNameIsOverwrittenOnlyAfterYes",
                 everyLetterBut('D'),
                 {"\r", "n", "\r", "y", "\r"},
                 "TEST.TQZ",
                 {kNamePrompt, kExistsZ, kNamePrompt, kExistsZ}},
        NameCase{"CtrlCAtTheOverwriteQuestionEndsTheProgramWithStatusZero",
                 everyLetterBut('D'),
                 {"\r", "\x03"},
                 "",
                 {kExistsZ},
                 0},
        NameCase{"CtrlCAtTheNameWritesNothing", {}, {"\x03"}, "", {"\n出力を中止しました。"}},
        // The proposal TEST.TQA edited into TEST.TQD, refused, then TEST.TQB.
        NameCase{"TheFileBeingViewedIsNotOverwritten",
                 {},
                 {"\bD\r\r", "\bB\r\r", "\r"},
                 "TEST.TQB",
                 {"表示中のファイルには出力できません。"}}),
    [](const ::testing::TestParamInfo<NameCase>& param) { return param.param.name; });

TEST_F(CutWriteTest, AnOutputEndedStartsANewFileAtTheNextWrite) {
  input(join({unit(0x1D, 100), unit(0x9D, 150)}));
  type({"\r", "A\r\r", "\r", "B\r\r"});
  write(3, 0, 300);
  endOutput(p().machine, p().cut, p().control.inputHandle);
  EXPECT_EQ(p().cut.outputHandle, 0);
  write(6, 150, 300);
  endOutput(p().machine, p().cut, p().control.inputHandle);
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
  write(3, 0, 300);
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
  EXPECT_THROW(write(3, 0, 300), pc98::HostExit);
  EXPECT_NE(output().find(sjis("出力ファイルへの書き込みに失敗しました。")), std::string::npos);
  p().cut.outputHandle = 0;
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
  write(3, 0, 300);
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
  write(3, 0, 300);
  EXPECT_THROW(endOutput(p().machine, p().cut, p().control.inputHandle), pc98::HostExit);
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
  write(3, 0, 300);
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
  write(3, 0, 300);
  const Bytes out = finish("TEST.TQA");
  clearOutput();
  openInput(out, "OUT.TQD");
  inspectTrailer(p().machine, p().control.inputHandle, p().file);
  EXPECT_EQ(output(), sjis("MORBELL v-15.15\nタイトル：AB"));
}

}  // namespace
}  // namespace tapvue::testing
