// The time scale, the key-pattern search with its escapes, lead and
// messages, and the jump to a time from the start or the end.
#include <gtest/gtest.h>

#include <cstdio>

#include "viewer_fixture.h"

namespace tapvue {
namespace {

using viewertest::axisAt;
using viewertest::charStep;
using viewertest::keyStep;
using viewertest::letterKey;
using viewertest::lineStep;
using viewertest::Recording;
using viewertest::rowLabelSeconds;
using viewertest::sjis;
using viewertest::Step;
using viewertest::typed;
using viewertest::ViewerRig;
namespace keynum = pc98::keynum;

Recording steady(int seconds) {
  Recording r;
  for (int s = 0; s < seconds; ++s) r.tap(s * 100 + 50, 0x1D);
  return r;
}

int topRowStart(ViewerRig& rig) {
  return positionTime(rig.p, rig.p.view.topRowDepth);
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<Step> repeat(const Step& s, int n) {
  return std::vector<Step>(static_cast<size_t>(n), s);
}

// ---------------------------------------------------------- parseSeconds

struct SecondsCase {
  const char* text;
  int ticks;
};

class ParseSeconds : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(ParseSeconds, GivesTicksOrNothing) {
  EXPECT_EQ(parseSeconds(GetParam().text), GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseSeconds,
    ::testing::Values(SecondsCase{"3", 300}, SecondsCase{"2.5", 250}, SecondsCase{"0.05", 5},
                      SecondsCase{".5", 50}, SecondsCase{"1.234", 123}, SecondsCase{"1a2", 1200},
                      SecondsCase{"327.67", 32767}, SecondsCase{"327.68", 0}, SecondsCase{"400", 0},
                      SecondsCase{"700", 0}, SecondsCase{"0", 0}, SecondsCase{"", 0},
                      SecondsCase{"abc", 0}, SecondsCase{"1.", 100}, SecondsCase{"1.x5", 100},
                      SecondsCase{"99999999999999999999", 0}, SecondsCase{"0.01", 1}));

// ------------------------------------------------------------ time scale

TEST(ChangeScale, ReturnAtOnceAndTheSameSecondsChangeNothing) {
  ViewerRig plain(steady(200));
  ASSERT_TRUE(plain.run(""));
  ViewerRig rig(steady(200));
  rig.takeOutput();
  ASSERT_TRUE(rig.run(std::vector<Step>{charStep('T'), charStep('\r'), lineStep("3")}));
  EXPECT_EQ(rig.p.view.rowWidth, 600);
  EXPECT_EQ(rig.p.view.rowTicks, 300);
  EXPECT_TRUE(rig.planes() == plain.planes());
  const std::string out = rig.takeOutput();
  EXPECT_NE(out.find(sjis("\ntime scale change\a\n\n画面右端は？ ")), std::string::npos);
  EXPECT_NE(out.find(sjis("\n１行の秒数(3.00 sec)<")), std::string::npos);
  EXPECT_EQ(rig.p.view.cursorState, CursorState::kHidden);
}

TEST(ChangeScale, NewEdgeAndSecondsRedrawFromTheOldTopRow) {
  ViewerRig rig(steady(200));
  // 300 pixels left: 18 steps of 16 and 12 single steps.
  std::vector<Step> keys = {charStep('T')};
  keys =
      keys + repeat(keyStep(keynum::kLeft, pc98::kShift), 18) + repeat(keyStep(keynum::kLeft), 12);
  keys = keys + std::vector<Step>{charStep('\r'), lineStep("1.5")};
  ASSERT_TRUE(rig.run(keys));
  EXPECT_EQ(rig.p.view.rowWidth, 300);
  EXPECT_EQ(rig.p.view.rowTicks, 150);
  EXPECT_EQ(rig.p.view.limitWidth, 300);
  const int seconds[] = {0, 1, 3, 4, 6, 7, 9, 10};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rowLabelSeconds(rig.machine, 25 + 50 * i), seconds[i]) << i;
  // The axis ends at the new width.
  EXPECT_EQ(rig.machine.graphics.colourAt(335, 25 + 50), 7);
  EXPECT_EQ(rig.machine.graphics.colourAt(400, 25 + 50), 0);
}

TEST(ChangeScale, ShorterRowsAtTheEndOfTheDataLetTheViewMoveOn) {
  ViewerRig rig(steady(60));
  ASSERT_TRUE(rig.run("  "));
  ASSERT_EQ(rig.p.view.endOfData, true);
  ASSERT_TRUE(rig.run(std::vector<Step>{charStep('T'), charStep('\r'), lineStep("1")}));
  // Rows of 1 s from 48 s: the window ends before the data does.
  EXPECT_EQ(rig.p.view.endOfData, false);
  const int top = topRowStart(rig);
  ASSERT_TRUE(rig.run(std::vector<Step>{}));  // the loop's own first page
  EXPECT_GT(topRowStart(rig), top);
}

TEST(ChangeScale, AnInvalidAnswerKeepsTheTicksButTakesTheEdge) {
  ViewerRig rig(steady(200));
  std::vector<Step> keys = {charStep('T')};
  keys = keys + repeat(keyStep(keynum::kLeft, pc98::kShift), 10);
  keys = keys + std::vector<Step>{charStep('x'), lineStep("400")};
  ASSERT_TRUE(rig.run(keys));
  EXPECT_EQ(rig.p.view.rowWidth, 600 - 160);
  EXPECT_EQ(rig.p.view.rowTicks, 300);
}

TEST(ChangeScale, AnEdgeLeftOfSeventyTwoFallsBackToTheFullWidth) {
  ViewerRig rig(steady(200));
  rig.p.view.rowWidth = 40;
  rig.p.view.limitWidth = 40;
  rig.p.windowTable[0].rowWidth = 40;
  // The cursor starts at the old edge, x = 76; ten pixels left is x = 66.
  std::vector<Step> keys = {charStep('T')};
  keys =
      keys + repeat(keyStep(keynum::kLeft), 10) + std::vector<Step>{charStep('\r'), lineStep("")};
  ASSERT_TRUE(rig.run(keys));
  EXPECT_EQ(rig.p.view.rowWidth, 600);
}

TEST(ChangeScale, InAnUpperWindowTheBottomWindowKeepsItsScale) {
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run("\x17"));
  std::vector<Step> keys = {keyStep(keynum::kUp, pc98::kCtrl), charStep('T'), charStep('\r'),
                            lineStep("6")};
  ASSERT_TRUE(rig.run(keys));
  EXPECT_EQ(rig.p.view.currentWindow, 0);
  EXPECT_EQ(rig.p.view.rowTicks, 600);
  EXPECT_EQ(rig.p.windowTable[1].rowTicks, 300);
  ASSERT_EQ(selectWindow(rig.p, 1), 0);
  EXPECT_EQ(rig.p.view.rowTicks, 300);
}

TEST(ShowRuler, TwiceMovesTheRowsDownAndAPageScrollsThemAway) {
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run("tt"));
  EXPECT_EQ(rowLabelSeconds(rig.machine, 125), 0);
  EXPECT_EQ(rowLabelSeconds(rig.machine, 175), 3);
  // The ruler's digits: 0 to 3 above the axis, no row label.
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), -1);
  EXPECT_TRUE(axisAt(rig.machine, 25));
  EXPECT_TRUE(axisAt(rig.machine, 75));
  // A page forward continues after the last visible data row (15 s).
  ViewerRig paged(steady(200));
  ASSERT_TRUE(paged.run("tt "));
  EXPECT_EQ(rowLabelSeconds(paged.machine, 25), 18);
}

TEST(ShowRuler, InAWindowOfOneFullHeightRow) {
  ViewerRig rig(steady(200));
  ASSERT_TRUE(rig.run(""));
  rig.host.script.push_back(lineStep("1"));
  ASSERT_EQ(setRowsPerWindow(rig.p), 0);
  ASSERT_EQ(rig.p.view.rowHeight, 400);
  ASSERT_TRUE(rig.run("t"));
  EXPECT_TRUE(axisAt(rig.machine, 25));
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), -1);  // the ruler, not a row
}

// -------------------------------------------------------------- search

const uint8_t A = letterKey('a'), B = letterKey('b'), C = letterKey('c'), X = letterKey('x');

Recording searchData() {
  Recording r;
  // a c at 5 s, 6 s; a, SHIFT, b at 40 s; a x b at 80 s; a b at 120 s.
  r.tap(500, A);
  r.tap(600, C);
  r.record(4000, A);
  r.record(4010, 0x70);
  r.record(4020, static_cast<uint8_t>(A | 0x80));
  r.record(4030, B);
  r.record(4040, 0xF0);
  r.record(4050, static_cast<uint8_t>(B | 0x80));
  r.tap(8000, A);
  r.tap(8100, X);
  r.tap(8200, B);
  r.tap(12000, A);
  r.tap(12100, B);
  r.tap(30000, C);
  return r;
}

// The search keys: "/", the pattern keys, RETURN (with SHIFT for upwards).
std::vector<Step> search(const std::vector<Step>& pattern, uint8_t returnHeld = 0) {
  std::vector<Step> keys = {charStep('/')};
  keys = keys + pattern;
  keys.push_back(keyStep(keynum::kReturn, returnHeld));
  return keys;
}

TEST(Search, FindsTheKeysWithModifiersAndReleasesBetween) {
  ViewerRig rig(searchData());
  rig.takeOutput();
  ASSERT_TRUE(rig.run(search(typed("ab"))));
  EXPECT_EQ(topRowStart(rig), 4000);
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 40);
  const std::string out = rig.takeOutput();
  EXPECT_NE(out.find(sjis("\n\x1b[25;0H\n検索文字列<ab")), std::string::npos);
  // Again: the next hit after the last one, then the one after that.
  ASSERT_TRUE(rig.run(search({})));
  EXPECT_EQ(topRowStart(rig), 12000);
}

TEST(Search, UpwardsWithShiftOnReturn) {
  ViewerRig rig(searchData());
  ASSERT_TRUE(rig.run(search(typed("ab"))));
  ASSERT_TRUE(rig.run(search({})));
  ASSERT_EQ(topRowStart(rig), 12000);
  ASSERT_TRUE(rig.run(search(typed("a"), pc98::kShift)));
  EXPECT_EQ(topRowStart(rig), 8000);
}

TEST(Search, UpwardsLooksFirstAtTheRecordJustAboveTheWindow) {
  Recording r;
  r.record(1000, A);  // no release: the record before the top row's first
  r.tap(3000, C);
  r.tap(3500, C);
  ViewerRig rig(r);
  ASSERT_TRUE(rig.run(std::vector<Step>{charStep('2'), charStep('9'), charStep('g')}));
  ASSERT_EQ(topRowStart(rig), 2900);
  ASSERT_TRUE(rig.run(search(typed("a"), pc98::kShift)));
  EXPECT_EQ(topRowStart(rig), 1000);
}

TEST(Search, AHitAfterTheEndWasReachedLetsTheViewMoveOn) {
  // A press of the A key every second, and of B once, at 10.70 s.
  Recording r;
  for (int s = 0; s < 120; ++s) {
    r.tap(s * 100 + 50, 0x1D);
    if (s == 10) r.tap(s * 100 + 70, B);
  }
  ViewerRig early(r);
  ASSERT_TRUE(early.run("      "));
  ASSERT_EQ(early.p.view.endOfData, true);
  ASSERT_TRUE(early.run(search(typed("b"), pc98::kShift)));
  EXPECT_EQ(early.p.view.endOfData, false);
  const int at = topRowStart(early);
  EXPECT_EQ(at, 1070);

  // A row forward moves on instead of ringing.
  const int bells = early.host.bells;
  ASSERT_TRUE(early.run("j"));
  EXPECT_EQ(early.host.bells, bells);
  EXPECT_GT(topRowStart(early), at);
}

TEST(Search, TheEscapeForAnyKey) {
  ViewerRig rig(searchData());
  // a, any key, b: the place at 80 s.
  ASSERT_TRUE(rig.run(search(typed("a\\?b"))));
  EXPECT_EQ(topRowStart(rig), 8000);
  EXPECT_EQ(rig.p.search.keyPattern[0], A);
  EXPECT_EQ(rig.p.search.keyPattern[1], kPatternAnyKey);
  EXPECT_EQ(rig.p.search.keyPattern[2], B);
  EXPECT_EQ(rig.p.search.keyPattern[3], kPatternEnd);
}

const std::string kNotFound =
    "\x1b[0;0H\n\a目的の打鍵データは見つかりませんでした。\n\n何かキーを押して下さい。";

TEST(Search, APatternBeginningWithAnyKeyFindsNothing) {
  ViewerRig rig(searchData());
  ASSERT_TRUE(rig.run(""));
  const auto picture = rig.planes();
  rig.takeOutput();
  ASSERT_TRUE(rig.run(search(typed("\\?a")) + std::vector<Step>{charStep('x')}));
  EXPECT_NE(rig.takeOutput().find(sjis(kNotFound) + "\x1b[25;0H"), std::string::npos);
  // The view is unchanged (the loop's own synthetic page aside).
  ViewerRig again(searchData());
  ASSERT_TRUE(again.run(""));
  ASSERT_TRUE(again.run(""));
  EXPECT_TRUE(rig.planes() == again.planes());
  (void)picture;
}

struct EscapeCase {
  const char* name;
  std::vector<uint16_t> keys;
  std::vector<uint8_t> bytes;
};

class BuildPattern : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(BuildPattern, ResolvesEscapes) {
  EXPECT_EQ(buildPattern(GetParam().keys), GetParam().bytes);
}

constexpr uint16_t esc(uint8_t character) {
  return static_cast<uint16_t>(0x0D00 | character);
}
constexpr uint16_t key(uint8_t number, uint8_t character) {
  return static_cast<uint16_t>(number << 8 | character);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BuildPattern,
    ::testing::Values(
        EscapeCase{"PlainKeys", {key(0x1D, 'a'), key(0x1E, 's')}, {0x1D, 0x1E}},
        EscapeCase{
            "FunctionKeys",
            {esc(0x5C), key(0x0A, '0'), esc(0x5C), key(0x01, '1'), esc(0x5C), key(0x09, '9')},
            {0x6B, 0x62, 0x6A}},
        EscapeCase{
            "Letters",
            {esc(0x5C), key(0x2D, 'b'), esc(0x5C), key(0x2B, 'c'), esc(0x5C), key(0x1F, 'd'),
             esc(0x5C), key(0x12, 'e'), esc(0x5C), key(0x2E, 'n'), esc(0x5C), key(0x13, 'r'),
             esc(0x5C), key(0x1E, 's'), esc(0x5C), key(0x14, 't'), esc(0x5C), key(0x32, '?')},
            {0x0E, 0x61, 0x39, 0x00, 0x1C, 0x1C, 0x60, 0x0F, 0xFE}},
        EscapeCase{"EscapeTwiceIsTheYenKey", {esc(0x5C), esc(0x5C)}, {0x0D}},
        EscapeCase{"UpperCaseIsNotAnEscapeLetter", {esc(0x5C), key(0x2D, 'B')}, {0x0D}},
        EscapeCase{"EscapeAloneAtTheEndIsItself", {key(0x1D, 'a'), esc(0x5C)}, {0x1D, 0x0D}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Search, BackspaceDeleteAndEscapeWhileTyping) {
  ViewerRig rig(searchData());
  // "x", BS, "a", "b": the pattern is ab.
  std::vector<Step> keys = typed("x");
  keys.push_back(keyStep(keynum::kBackspace));
  keys = keys + typed("ab");
  ASSERT_TRUE(rig.run(search(keys)));
  EXPECT_EQ(topRowStart(rig), 4000);
  // DEL drops everything typed so far.
  ViewerRig del(searchData());
  keys = typed("cc");
  keys.push_back(keyStep(keynum::kDel));
  keys = keys + typed("ab");
  ASSERT_TRUE(del.run(search(keys)));
  EXPECT_EQ(topRowStart(del), 4000);
  // ESC after the first key: no search, nothing changes.
  ViewerRig cancelled(searchData());
  ASSERT_TRUE(
      cancelled.run(std::vector<Step>{charStep('/'), charStep('a'), keyStep(keynum::kEsc)}));
  EXPECT_EQ(cancelled.p.search.keyPattern[0], kPatternEnd);
  // The first page as drawn: its top row begins at 3 s, the row before the
  // first record at 5 s.
  EXPECT_EQ(topRowStart(cancelled), 300);
}

TEST(Search, MoreThanNinetyNineKeysRingAndAreNotTaken) {
  ViewerRig rig(searchData());
  std::vector<Step> keys = repeat(charStep('c'), 99) + typed("ab");
  ASSERT_TRUE(rig.run(search(keys) + std::vector<Step>{charStep('x')}));
  EXPECT_GE(rig.host.bells, 2);
  int n = 0;
  while (rig.p.search.keyPattern[static_cast<size_t>(n)] != kPatternEnd) ++n;
  EXPECT_EQ(n, kMaxPatternKeys);
}

TEST(Search, RepeatedBeforeAnyPatternSaysNothingWasFound) {
  ViewerRig rig(searchData());
  rig.takeOutput();
  ASSERT_TRUE(rig.run(search({}) + std::vector<Step>{charStep('x')}));
  EXPECT_NE(rig.takeOutput().find(sjis(kNotFound)), std::string::npos);
  EXPECT_EQ(topRowStart(rig), 300);  // still the first page
}

TEST(Search, RepeatedInANewFileStartsAtTheTopRow) {
  ViewerRig rig(searchData());
  ASSERT_TRUE(rig.run(search(typed("ab"))));
  ASSERT_EQ(topRowStart(rig), 4000);
  // The next file: the resume point of the last one means nothing here.
  rig.setUpFile();
  ASSERT_TRUE(rig.run(search({})));
  EXPECT_EQ(topRowStart(rig), 4000);
}

TEST(Search, AKeyDuringTheSearchAbortsItAtTheRecordWhereItsTicksHavePassed) {
  // Only ordinary records, one unit each: every record read is one unit of
  // work, so the record where the key stops the search follows from the
  // ticks alone.
  Recording r;
  for (int i = 0; i < 3000; ++i) r.tap(i * 10, C);
  r.tap(40000, A);
  ViewerRig rig(r);
  ASSERT_TRUE(rig.run(""));
  rig.takeOutput();
  for (Step s : typed("a")) rig.host.script.push_back(s);
  rig.host.script.push_back(keyStep(keynum::kReturn));
  rig.host.script.push_back(charStep('z'));  // typed while the search runs
  rig.host.script.push_back(charStep('x'));  // ends the message
  constexpr int kTicks = 7;
  rig.host.deliverAfterTicks = kTicks;  // counted from the search's first key poll
  const int32_t topBefore = topRowStart(rig);
  EXPECT_EQ(searchCommand(rig.p), 0);
  EXPECT_TRUE(rig.host.script.empty());
  // The first key poll follows the first record of the window's top row (the
  // first of the data); the key is there at the first poll after the record
  // whose unit let the seventh tick from then pass.
  const int64_t w0 = rig.host.firstPollWork;
  ASSERT_GE(w0, 0);
  constexpr int64_t perTick = pc98::Clock::kWorkUnitsPerTick;
  const int64_t records = perTick * (w0 / perTick + kTicks) - w0;
  EXPECT_EQ(rig.p.reader.recordStart, rig.p.reader.dataStart + 3 * records);
  const std::string out = rig.takeOutput();
  EXPECT_NE(out.find(sjis("\x1b[0;0H\n\a検索を中止します\n\n何かキーを押して下さい。\x1b[25;0H")),
            std::string::npos);
  EXPECT_EQ(out.find(sjis(kNotFound)), std::string::npos);
  EXPECT_EQ(topRowStart(rig), topBefore);  // the view is unchanged
}

TEST(Search, ALongSearchShowsItsProgress) {
  Recording r;
  for (int i = 0; i < 40000; ++i) r.tap(i * 10, C);
  ViewerRig rig(r);
  rig.takeOutput();
  ASSERT_TRUE(rig.run(search(typed("a")) + std::vector<Step>{charStep('x')}));
  const std::string out = rig.takeOutput();
  EXPECT_NE(out.find(sjis("\x1b[25;0H\nただ今、ファイルの")), std::string::npos);
  char whole[32];
  std::snprintf(whole, sizeof whole, "%x", static_cast<unsigned>(rig.p.reader.dataEnd));
  EXPECT_NE(out.find(sjis(std::string("番地をアクセスしています。（全体で") + whole + "） \n")),
            std::string::npos);
  EXPECT_NE(out.find(sjis(kNotFound)), std::string::npos);
  EXPECT_FALSE(rig.machine.driver.callLaterPending());
}

TEST(SearchLead, StartsTheDisplayEventsAndTimeBeforeTheHit) {
  ViewerRig rig(searchData());
  rig.takeOutput();
  rig.host.script.push_back(lineStep("2"));
  rig.host.script.push_back(lineStep("50"));
  rig.host.script.push_back(charStep('j'));
  rig.host.deliverAtPoll = 0;  // the key comes while the message waits
  setSearchLead(rig.p);
  EXPECT_EQ(rig.p.search.searchLeadEvents, 2);
  EXPECT_EQ(rig.p.search.searchLeadTime, 50);
  const std::string out = rig.takeOutput();
  EXPECT_EQ(
      out.substr(
          0, sjis("\nサーチコマンドにおいて表示開始位置は、見つかった(\x1b[33m0\x1b[m)事象手前 <")
                 .size()),
      sjis("\nサーチコマンドにおいて表示開始位置は、見つかった(\x1b[33m0\x1b[m)事象手前 <"));
  EXPECT_NE(out.find(sjis("そのさらに(\x1b[33m0\x1b[m0msec)手前から表示開始 <")),
            std::string::npos);
  EXPECT_NE(out.find(sjis("にセットしました")), std::string::npos);
  // The key that ended the message is still there for the loop.
  EXPECT_FALSE(rig.machine.keyboard.biosEmpty());
  rig.machine.keyboard.clear();
  // Two presses before the hit at 120 s are those at 81 s and 82 s... the
  // second press before it is x at 81 s; half a second earlier is 80.5 s.
  ASSERT_TRUE(rig.run(std::vector<Step>{charStep('G'), charStep('g')}));
  ASSERT_TRUE(rig.run(std::vector<Step>{charStep('9'), charStep('0'), charStep('g')}));
  ASSERT_TRUE(rig.run(search(typed("ab"))));
  EXPECT_EQ(topRowStart(rig), 8100 - 50);
}

TEST(SearchLead, ALeadBeforeTheStartShowsTheFirstRecordFromTimeZero) {
  Recording r;
  r.tap(30, A);
  r.tap(60, B);
  r.tap(5000, C);
  ViewerRig rig(r);
  rig.p.search.searchLeadTime = 50;
  ASSERT_TRUE(rig.run(search(typed("ab"))));
  EXPECT_EQ(topRowStart(rig), 0);
  ASSERT_EQ(seekPosition(rig.p, rig.p.view.topRowDepth), 0);
  KeyRecord first;
  ASSERT_EQ(readNext(readerOf(rig.p), first), 0);
  EXPECT_EQ(first.code, A);
  EXPECT_EQ(first.tick, 30);
}

TEST(SearchLead, ANonNumericAnswerKeepsTheValue) {
  ViewerRig rig(searchData());
  rig.p.search.searchLeadEvents = 3;
  rig.p.search.searchLeadTime = 7;
  rig.host.script.push_back(lineStep("x"));
  rig.host.script.push_back(lineStep(""));
  rig.host.script.push_back(charStep('j'));
  rig.host.deliverAtPoll = 0;  // the key comes while the message waits
  setSearchLead(rig.p);
  EXPECT_EQ(rig.p.search.searchLeadEvents, 3);
  EXPECT_EQ(rig.p.search.searchLeadTime, 7);
}

// ---------------------------------------------------------------- jumps

TEST(Jump, GFromTheEndPlacesTheWindowBeforeTheEnd) {
  ViewerRig rig(steady(200));  // the last record at 199.55 s
  ASSERT_TRUE(rig.run("G"));
  EXPECT_EQ(rig.p.search.endTime, 19955);
  EXPECT_EQ(topRowStart(rig), 19955 - 2400);
  ViewerRig later(steady(200));
  ASSERT_TRUE(later.run(std::vector<Step>{charStep('1'), charStep('0'), charStep('G')}));
  EXPECT_EQ(topRowStart(later), 19955 - 1000 - 2400);
}

TEST(Jump, ALongJumpShowsItsProgressAndEndsIt) {
  Recording r;
  for (int i = 0; i < 40000; ++i) r.tap(i * 10, C);
  ViewerRig rig(r);
  rig.takeOutput();
  ASSERT_TRUE(rig.run("G"));
  const std::string out = rig.takeOutput();
  EXPECT_NE(out.find(sjis("\x1b[25;0H\nただ今、ファイルの")), std::string::npos);
  EXPECT_FALSE(rig.machine.driver.callLaterPending());
  EXPECT_EQ(rig.p.search.endTime, 399995);
  EXPECT_EQ(topRowStart(rig), 399995 - 2400);
}

TEST(Jump, GOnAShortRecordingStartsAtZero) {
  ViewerRig rig(steady(10));
  ASSERT_TRUE(rig.run("G"));
  EXPECT_EQ(topRowStart(rig), 0);
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 0);
}

TEST(Jump, PastTheEndOfAShortRecordingShowsNothingAndRings) {
  ViewerRig rig(steady(10));
  ASSERT_TRUE(rig.run(""));
  const int bells = rig.host.bells;
  ASSERT_TRUE(rig.run(std::vector<Step>{charStep('5'), charStep('0'), charStep('g')}));
  EXPECT_GT(rig.host.bells, bells);
  EXPECT_EQ(rig.p.view.endOfData, true);
  for (int row = 0; row < 8; ++row) EXPECT_FALSE(axisAt(rig.machine, 25 + 50 * row)) << row;
}

TEST(Jump, AcrossIntervalsUsesTheMarks) {
  // Presses every 10 s for 30 minutes: 27 intervals of 65536 ticks.
  Recording r;
  for (int s = 0; s < 1800; s += 10) r.tap(s * 100, 0x1D);
  ViewerRig rig(r);
  ASSERT_TRUE(rig.run(std::vector<Step>{charStep('1'), charStep('5'), charStep('0'), charStep('0'),
                                        charStep('g')}));
  EXPECT_EQ(topRowStart(rig), 150000);
  EXPECT_EQ(rig.p.search.endTime, 179005);  // found for a time past 655.35 s
  EXPECT_EQ(rowLabelSeconds(rig.machine, 25), 1500);
  // Back to 700 s with the mark of its interval known: the same picture as a
  // fresh jump there.
  ASSERT_TRUE(
      rig.run(std::vector<Step>{charStep('7'), charStep('0'), charStep('0'), charStep('g')}));
  ViewerRig fresh(r);
  ASSERT_TRUE(
      fresh.run(std::vector<Step>{charStep('7'), charStep('0'), charStep('0'), charStep('g')}));
  EXPECT_EQ(topRowStart(rig), 70000);
  EXPECT_TRUE(rig.planes() == fresh.planes());
}

}  // namespace
}  // namespace tapvue
