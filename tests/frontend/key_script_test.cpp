// The key script grammar: what each form types, and the refusals with their
// place in the script.
#include "frontend/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc98/keyboard.h"

namespace tapvue {
namespace {

using Kind = ScriptEvent::Kind;
using pc98::kCtrl;
using pc98::kGrph;
using pc98::kKana;
using pc98::kShift;
namespace keynum = pc98::keynum;

// Returns the events of a script that must be accepted. The check is an EXPECT because an ASSERT
// cannot be used in a function that returns a value, so after a refusal the caller still gets a
// vector back. Callers that index into it therefore assert its size first.
std::vector<ScriptEvent> parse(const std::string& script) {
  std::vector<ScriptEvent> events;
  std::string error;
  EXPECT_TRUE(parseKeyScript(script, events, error)) << script << ": " << error;
  return events;
}

// One script that must yield a single key event. held is a mask of modifier bits, and 0 means the
// key goes down alone.
struct KeyCase {
  const char* script;
  uint8_t key;
  uint8_t held;
};

// The modifiers written in a form are joined with those the character itself needs. {CTRL+c} gives
// key 0x2B with kCtrl, while {CTRL+C} gives the same key with kCtrl | kShift. A brace is doubled
// to be typed on its own, but after a modifier a single one is enough, as in {CTRL+{}.
TEST(KeyScriptKeys, EachFormTypesItsKey) {
  const KeyCase cases[] = {
      {"a", 0x1D, 0},
      {"A", 0x1D, kShift},
      {"!", 0x01, kShift},
      {"1", 0x01, 0},
      {" ", keynum::kSpace, 0},
      {"\\", 0x0D, 0},
      {"¥", 0x0D, 0},
      {"|", 0x0D, kShift},
      {"_", 0x33, 0},
      {"?", 0x32, kShift},
      {"}", 0x28, kShift},
      {"{{", 0x1B, kShift},
      {"ﾁ", 0x1D, kKana},
      {"ｧ", 0x03, kKana | kShift},
      {"ｰ", 0x0D, kKana},
      {"{RET}", keynum::kReturn, 0},
      {"{ESC}", keynum::kEsc, 0},
      {"{SPACE}", keynum::kSpace, 0},
      {"{BS}", keynum::kBackspace, 0},
      {"{ROLLUP}", keynum::kRollUp, 0},
      {"{ROLLDOWN}", keynum::kRollDown, 0},
      {"{HELP}", keynum::kHelp, 0},
      {"{F1}", keynum::kF1, 0},
      {"{F10}", keynum::kF10, 0},
      {"{VF5}", keynum::kVf1 + 4, 0},
      {"{NFER}", keynum::kNfer, 0},
      {"{COPY}", keynum::kCopy, 0},
      {"{CTRL+c}", 0x2B, kCtrl},
      {"{CTRL+w}", 0x11, kCtrl},
      {"{CTRL+C}", 0x2B, kCtrl | kShift},
      {"{SHIFT+1}", 0x01, kShift},
      {"{SHIFT+SPACE}", keynum::kSpace, kShift},
      {"{CTRL+DOWN}", keynum::kDown, kCtrl},
      {"{SHIFT+RET}", keynum::kReturn, kShift},
      {"{SHIFT+CTRL+GRPH+F1}", keynum::kF1, kShift | kCtrl | kGrph},
      {"{CTRL++}", 0x26, kCtrl | kShift},
      {"{CTRL+}}", 0x28, kCtrl | kShift},
      {"{CTRL+{}", 0x1B, kCtrl | kShift},
      {"{GRPH+ﾁ}", 0x1D, kGrph | kKana},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.script);
    const auto events = parse(c.script);
    // events[0] is read just below, so a wrong count has to stop here. The ASSERT leaves the whole
    // test, and later cases do not run.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Key);
    EXPECT_EQ(events[0].keyNumber, c.key);
    EXPECT_EQ(events[0].held, c.held);
  }
}

// The comparison is between characters, not key numbers: keyForCharacter may choose another key or
// state than the one the loop came from, as long as the character it types is the same.
TEST(KeyScriptKeys, CharactersTypeKeysThatGiveThemBack) {
  // Every character a main key gives, plain, shifted and in kana, is typed by
  // a key that gives exactly that character.
  const uint8_t states[] = {0, kShift, kKana, kKana | kShift};
  for (uint8_t state : states) {
    for (int k = 1; k <= 0x33; ++k) {
      const uint8_t ch = pc98::keyCharacter(static_cast<uint8_t>(k), state);
      // Control codes, the space and 0x7F are left out of the round trip.
      if (ch <= 0x20 || ch == 0x7F) continue;
      // Single-byte kana codes from 0xA1 on map in order to the half-width forms from U+FF61. For
      // example 0xC1 is 0x20 past the start and becomes U+FF81, ﾁ. Lower codes are used as they
      // are.
      const char32_t cp = ch >= 0xA1 ? char32_t(0xFF61 + (ch - 0xA1)) : char32_t(ch);
      uint8_t key = 0, held = 0;
      // key and held mean something only after a successful lookup, so a failure ends the test
      // before they are used.
      ASSERT_TRUE(pc98::keyForCharacter(cp, key, held)) << std::hex << k << " " << int(state);
      EXPECT_EQ(pc98::keyCharacter(key, held), ch) << std::hex << k << " " << int(state);
    }
  }
}

// Walks the key numbers 0 to 0x7F and turns each name found back into its number. The count
// afterwards matters: if keyScriptName returned nothing but empty strings, the loop would skip
// every key and pass. The sum expected is 34.
TEST(KeyScriptKeys, EveryNameLeadsBackToItsKey) {
  int named = 0;
  for (int k = 0; k < 0x80; ++k) {
    const std::string name = keyScriptName(k);
    if (name.empty()) continue;
    ++named;
    EXPECT_EQ(namedKey(name), k) << name;
  }
  // The named keys of the main block, the cursor and edit keys, f.1-f.10,
  // vf.1-vf.5, XFER, NFER, STOP and COPY.
  EXPECT_EQ(named, 19 + 10 + 5);
  EXPECT_EQ(keyScriptName(pc98::keynum::kF10), "F10");
  // The vf keys are numbered in a row, so the fifth lies 4 past the first.
  EXPECT_EQ(keyScriptName(pc98::keynum::kVf1 + 4), "VF5");
  EXPECT_EQ(keyScriptName(0x1D), "") << "a key typed by its character";
  // Shift has no key name, although {SHIFT} is a valid form: it gives a LonePress event, not a Key
  // event.
  EXPECT_EQ(keyScriptName(pc98::keynum::kShiftKey), "");
}

TEST(KeyScriptEvents, LocksPressesPicturesTicksAndSwitch) {
  const auto events =
      parse("{CAPS}{KANA}{SHIFT}{CTRL}{GRPH}{SJIS:889F}{SHOT:view-1.a}{TICKS:150}{SWITCH}");
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(events[0].kind, Kind::LockCaps);
  EXPECT_EQ(events[1].kind, Kind::LockKana);
  EXPECT_EQ(events[2].kind, Kind::LonePress);
  // The three lone presses share one kind, and the held bit tells which modifier was pressed.
  EXPECT_EQ(events[2].held, kShift);
  EXPECT_EQ(events[3].held, kCtrl);
  EXPECT_EQ(events[4].held, kGrph);
  EXPECT_EQ(events[5].kind, Kind::Sjis);
  EXPECT_EQ(events[5].sjis, 0x889F);
  EXPECT_EQ(events[6].kind, Kind::Shot);
  // A dot or a hyphen inside a picture name is accepted. A leading dot is refused, as the refusal
  // cases show.
  EXPECT_EQ(events[6].name, "view-1.a");
  EXPECT_EQ(events[7].kind, Kind::Ticks);
  EXPECT_EQ(events[7].ticks, 150);
  EXPECT_EQ(events[8].kind, Kind::Switch);
}

// The click places sit on the limits: x runs from 0 to 639 and y from 0 to 399. The refusal cases
// try 640 and 400, one past each.
TEST(KeyScriptEvents, DesktopEventsCarryTheirPlaceAmountAndPath) {
  using HostKind = pc98::HostEvent::Kind;
  const auto events = parse(
      "{CLICK:0,399}{RCLICK:639,0}{WHEEL:3}{WHEEL:-2}{WHEEL:+1}"
      "{DROP:logs/a b.tqd}{MARK}");
  ASSERT_EQ(events.size(), 7u);
  // These forms share the outer kind Desktop; what sets them apart is the kind inside the desktop
  // member.
  for (const ScriptEvent& e : events) EXPECT_EQ(e.kind, Kind::Desktop);
  EXPECT_EQ(events[0].desktop.kind, HostKind::Click);
  EXPECT_EQ(events[0].desktop.x, 0);
  EXPECT_EQ(events[0].desktop.y, 399);
  EXPECT_EQ(events[1].desktop.kind, HostKind::RightClick);
  EXPECT_EQ(events[1].desktop.x, 639);
  EXPECT_EQ(events[2].desktop.amount, 3);
  EXPECT_EQ(events[3].desktop.amount, -2);
  // A plus sign before the amount is optional and does not change it.
  EXPECT_EQ(events[4].desktop.amount, 1);
  EXPECT_EQ(events[5].desktop.kind, HostKind::Drop);
  // The path is kept as written, with its slash and its space. A SHOT name may not hold a slash.
  EXPECT_EQ(events[5].desktop.path, "logs/a b.tqd");
  EXPECT_EQ(events[6].desktop.kind, HostKind::MarkCursor);
}

TEST(KeyScriptEvents, NewlinesAndTabsAreIgnoredAndPlacesCounted) {
  const auto events = parse("a\tb\r\n\n  {RET}");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].line, 1);
  EXPECT_EQ(events[0].column, 1);
  EXPECT_EQ(events[1].column, 3);
  EXPECT_EQ(events[2].keyNumber, keynum::kSpace);
  EXPECT_EQ(events[2].line, 3);
  EXPECT_EQ(events[4].keyNumber, keynum::kReturn);
  EXPECT_EQ(events[4].line, 3);
  EXPECT_EQ(events[4].column, 3);
  // An empty script is accepted and gives no events; it is not an error.
  EXPECT_TRUE(parse("").empty());
  // The literal is split because a hexadecimal escape takes in as many hex digits as follow, and
  // the letter a would be read as part of \xBF.
  EXPECT_EQ(parse("\xEF\xBB\xBF"
                  "a")
                .size(),
            1u)
      << "a byte order mark is skipped";
  EXPECT_TRUE(parse("\n\t\n").empty());
}

TEST(KeyScriptEvents, ColumnsCountCharactersNotBytes) {
  std::vector<ScriptEvent> events;
  std::string error;
  // Each ﾁ takes three bytes in UTF-8, so counting bytes would put the fault in column 7 instead
  // of 3.
  EXPECT_FALSE(parseKeyScript("ﾁﾁ{X}", events, error));
  EXPECT_NE(error.find("line 1, column 3"), std::string::npos) << error;
}

// place and says are fragments looked for in the error message, so its remaining wording can
// change without breaking the cases.
struct BadCase {
  const char* script;
  const char* place;
  const char* says;
};

TEST(KeyScriptRefusals, NameThePlaceAndTheFault) {
  const BadCase cases[] = {
      {"{FOO}", "line 1, column 1", "unknown name {FOO}"},
      {"ab\n cd{ret}", "line 2, column 4", "unknown name {ret}"},
      {"{}", "line 1, column 1", "malformed"},
      {"{RET", "line 1, column 1", "without its"},
      {"{RET\n}", "line 1, column 1", "without its"},
      {"x{", "line 1, column 2", "without its"},
      {"{RET }", "line 1, column 1", "malformed"},
      {"{CTRL+}", "line 1, column 1", "malformed"},
      {"{CTRL+ab}", "line 1, column 1", "unknown key name ab"},
      {"{CTRL+SHIFT}", "line 1, column 1", "needs a key"},
      {"{ALT+a}", "line 1, column 1", "unknown modifier ALT"},
      {"{CTRL+CAPS}", "line 1, column 1", "unknown key name CAPS"},
      {"{F11}", "line 1, column 1", "unknown name {F11}"},
      {"{VF6}", "line 1, column 1", "unknown name {VF6}"},
      {"{F0}", "line 1, column 1", "unknown name {F0}"},
      {"{SJIS:88}", "line 1, column 1", "four hexadecimal"},
      {"{SJIS:889G}", "line 1, column 1", "four hexadecimal"},
      {"{SJIS:4142}", "line 1, column 1", "not a Shift-JIS"},
      {"{SJIS:8820}", "line 1, column 1", "not a Shift-JIS"},
      {"{SHOT:}", "line 1, column 1", "{SHOT:NAME}"},
      {"{CLICK:640,10}", "line 1, column 1", "{CLICK:X,Y}"},
      {"{CLICK:10,400}", "line 1, column 1", "{CLICK:X,Y}"},
      {"{RCLICK:10}", "line 1, column 1", "{RCLICK:X,Y}"},
      {"{CLICK:-1,5}", "line 1, column 1", "{CLICK:X,Y}"},
      {"{WHEEL:0}", "line 1, column 1", "{WHEEL:N}"},
      {"{WHEEL:+}", "line 1, column 1", "{WHEEL:N}"},
      {"{WHEEL:12345}", "line 1, column 1", "{WHEEL:N}"},
      {"{DROP:}", "line 1, column 1", "{DROP:PATH}"},
      {"{SHOT:../x}", "line 1, column 1", "{SHOT:NAME}"},
      {"{SHOT:a/b}", "line 1, column 1", "{SHOT:NAME}"},
      {"{SHOT:.hidden}", "line 1, column 1", "{SHOT:NAME}"},
      {"{TICKS:}", "line 1, column 1", "{TICKS:N}"},
      {"{TICKS:-5}", "line 1, column 1", "{TICKS:N}"},
      {"{TICKS:12x}", "line 1, column 1", "{TICKS:N}"},
      {"{TICKS:9999999999}", "line 1, column 1", "{TICKS:N}"},
      // Far past any integer: refused without the number ever being formed.
      {"{TICKS:99999999999999999999999999}", "line 1, column 1", "{TICKS:N}"},
      {"{WHEEL:99999999999999999999999999}", "line 1, column 1", "{WHEEL:N}"},
      {"{WHEEL:eeeeeeeeeeeee3}", "line 1, column 1", "{WHEEL:N}"},
      {"{SJIS:FFFFFFFFFFFFFFFFFFFFFFFF}", "line 1, column 1", "four hexadecimal"},
      {"{TICKS:99999999999999999999x}", "line 1, column 1", "{TICKS:N}"},
      {"{WAIT:5}", "line 1, column 1", "unknown name {WAIT:...}"},
      {"{CTRL+SHOT:a}", "line 1, column 1", "malformed"},
      {"漢", "line 1, column 1", "{SJIS:XXXX}"},
      {"ok\x01", "line 1, column 3", "U+0001"},
      {"a\xff", "line 1, column 2", "not UTF-8"},
      {"\xc0\x80", "line 1, column 1", "not UTF-8"},
      {"\xe3\x81", "line 1, column 1", "not UTF-8"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.script);
    // Both are fresh for each case, so a message left by one refusal cannot satisfy the checks of
    // the next.
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_FALSE(parseKeyScript(c.script, events, error));
    // Some cases have valid keys before the fault, such as x{, and those must not be handed back
    // either.
    EXPECT_TRUE(events.empty()) << "nothing is returned from a refused script";
    EXPECT_NE(error.find(c.place), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(KeyScriptRefusals, AFaultLateInTheScriptRefusesItAll) {
  std::vector<ScriptEvent> events;
  std::string error;
  std::string script(5000, 'a');
  script += "\n{NOPE}";
  EXPECT_FALSE(parseKeyScript(script, events, error));
  EXPECT_TRUE(events.empty());
  EXPECT_NE(error.find("line 2, column 1"), std::string::npos) << error;
}

}  // namespace
}  // namespace tapvue
