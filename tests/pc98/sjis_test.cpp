// Shift-JIS conversions: the program's UTF-8 texts on their way to the
// console, and the screen's bytes on their way to text pictures.
#include "pc98/sjis.h"

#include <gtest/gtest.h>

#include <string>

namespace pc98 {
namespace {

struct Case {
  const char* name;
  std::string from;
  std::string to;
};

std::string caseName(const ::testing::TestParamInfo<Case>& tc) {
  return tc.param.name;
}

// Every byte from 00h to 7Fh, in order: ASCII, which both codes write alike.
std::string everyAsciiByte() {
  std::string s;
  for (int c = 0; c < 0x80; ++c) s += static_cast<char>(c);
  return s;
}

class ToSjisTest : public ::testing::TestWithParam<Case> {};

TEST_P(ToSjisTest, Converts) {
  EXPECT_EQ(toSjis(GetParam().from), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ToSjisTest,
    ::testing::Values(
        Case{"Empty", "", ""}, Case{"Ascii", "[y/n/q]<", "[y/n/q]<"},
        Case{"ControlsAndEscapes", "\e[25;0H\r\n\t\a", "\e[25;0H\r\n\t\a"},
        Case{"Hiragana", "あい", "\x82\xA0\x82\xA2"}, Case{"Kanji", "時間", "\x8E\x9E\x8A\xD4"},
        Case{"HalfWidthKatakana", "ｱｲ", "\xB1\xB2"}, Case{"YenSign", "¥", "\x5C"},
        Case{"CircledDigit", "①", "\x87\x40"}, Case{"WaveDash", "〜", "\x81\x60"},
        Case{"FullWidthTilde", "～", "\x81\x60"}, Case{"MinusSign", "−", "\x81\x7C"},
        Case{"EmDash", "—", "\x81\x5C"}, Case{"CentSign", "¢", "\x81\x91"},
        Case{"NoSjisForm", "a€b", "a?b"}, Case{"Emoji", "x😀y", "x?y"},
        Case{"StrayContinuationByte", "a\x80z", "a?z"}, Case{"InvalidByte", "a\xFFz", "a?z"},
        Case{"OverlongForm", "\xC0\xAF", "??"}, Case{"CutOffAtTheEnd", "ok\xE3\x81", "ok?"},
        Case{"CutOffInTheMiddle",
             "\xE3\x81"
             "a",
             "?a"},
        Case{"EmbeddedZero", std::string("a\0b", 3), std::string("a\0b", 3)},
        Case{"EveryAsciiByte", everyAsciiByte(), everyAsciiByte()},
        Case{"AsciiThenKanji", everyAsciiByte() + "字", everyAsciiByte() + "\x8E\x9A"}),
    caseName);

TEST(ToSjis, LongTextsConvertWhole) {
  // Longer than any conversion buffer, with a bad character in the middle.
  std::string utf8, want;
  for (int i = 0; i < 500; ++i) {
    utf8 += "漢a";
    want +=
        "\x8A\xBF"
        "a";
  }
  utf8 += "€";
  want += "?";
  for (int i = 0; i < 500; ++i) {
    utf8 += "字";
    want += "\x8E\x9A";
  }
  EXPECT_EQ(toSjis(utf8), want);
}

class SjisToUtf8Test : public ::testing::TestWithParam<Case> {};

TEST_P(SjisToUtf8Test, Converts) {
  EXPECT_EQ(sjisToUtf8(GetParam().from), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, SjisToUtf8Test,
    ::testing::Values(Case{"Empty", "", ""}, Case{"Ascii", "TQ.TQD ~", "TQ.TQD ~"},
                      Case{"BackslashIsYen", "C:\\TQ", "C:¥TQ"},
                      Case{"Controls", "\r\n\e[m", "\r\n\e[m"}, Case{"Hiragana", "\x82\xA0", "あ"},
                      Case{"HalfWidthKatakana", "\xA1\xB1\xDF", "｡ｱﾟ"},
                      Case{"NecExtension", "\x87\x40", "①"}, Case{"Hyphen", "\x81\x7C", "－"},
                      Case{"UserDefined", "\xF0\x40", "\xEE\x80\x80"},
                      Case{"LoneLeadAtTheEnd", "ab\x82", "ab\xEF\xBF\xBD"},
                      Case{"LeadBeforeControl", "\x82\r", "\xEF\xBF\xBD\r"},
                      Case{"LeadBeforeSpace", "\x82 x", "\xEF\xBF\xBD x"},
                      Case{"UnassignedPair", "\x85\x40z", "\xEF\xBF\xBDz"},
                      Case{"SingleBytesWithoutCharacters", "\x80\xA0\xFD\xFE\xFF",
                           "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Case{"Mixed",
                           "A\x82\xA0"
                           "B\xB1\\",
                           "AあBｱ¥"}),
    caseName);

struct CodeCase {
  uint16_t code;
  char32_t codePoint;
};

TEST(SjisToCodePoint, SingleAndDoubleBytes) {
  const CodeCase cases[] = {{0x41, U'A'},     {0x5C, 0xA5},     {0x7E, U'~'},     {0x0D, 0x0D},
                            {0xA1, 0xFF61},   {0xDF, 0xFF9F},   {0x80, 0xFFFD},   {0xA0, 0xFFFD},
                            {0xFF, 0xFFFD},   {0x82A0, U'あ'},  {0x889F, U'亜'},  {0x8740, U'①'},
                            {0x8140, 0x3000}, {0x839F, 0x0391}, {0x8540, 0xFFFD}, {0x8220, 0xFFFD},
                            {0x41A0, 0xFFFD}, {0xFD40, 0xFFFD}};
  SjisDecoder decoder;
  for (const CodeCase& c : cases) {
    EXPECT_EQ(sjisToCodePoint(c.code), c.codePoint) << std::hex << c.code;
    EXPECT_EQ(decoder.decode(c.code), c.codePoint) << std::hex << c.code;
  }
}

TEST(SjisRoundTrip, FirstLevelKanjiComeBackUnchanged) {
  // Every character of the first kanji level (889Fh to 9872h) decodes and
  // encodes back to itself.
  SjisDecoder decoder;
  int seen = 0;
  for (int lead = 0x88; lead <= 0x98; ++lead) {
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
      if (trail == 0x7F || code < 0x889F || code > 0x9872) continue;
      const char32_t cp = decoder.decode(code);
      ASSERT_NE(cp, 0xFFFD) << std::hex << code;
      std::string utf8;
      appendUtf8(utf8, cp);
      const std::string sjis{static_cast<char>(lead), static_cast<char>(trail)};
      ASSERT_EQ(toSjis(utf8), sjis) << std::hex << code;
      ASSERT_EQ(sjisToUtf8(sjis), utf8) << std::hex << code;
      ++seen;
    }
  }
  EXPECT_GT(seen, 2900);
}

TEST(AppendUtf8, EncodesEveryLengthAndRefusesSurrogates) {
  const std::pair<char32_t, std::string> cases[] = {{U'A', "A"},
                                                    {0xA5, "\xC2\xA5"},
                                                    {0x3042, "\xE3\x81\x82"},
                                                    {0x1F600, "\xF0\x9F\x98\x80"},
                                                    {0xD800, "\xEF\xBF\xBD"},
                                                    {0x110000, "\xEF\xBF\xBD"}};
  for (const auto& [cp, want] : cases) {
    std::string out;
    appendUtf8(out, cp);
    EXPECT_EQ(out, want) << std::hex << static_cast<uint32_t>(cp);
  }
}

TEST(SjisBytes, LeadAndTrailRanges) {
  for (int b = 0; b < 256; ++b) {
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    const bool trail = (b >= 0x40 && b <= 0xFC) && b != 0x7F;
    EXPECT_EQ(isSjisLead(static_cast<uint8_t>(b)), lead) << b;
    EXPECT_EQ(isSjisTrail(static_cast<uint8_t>(b)), trail) << b;
  }
}

}  // namespace
}  // namespace pc98
