// Shift-JIS conversions: the program's UTF-8 texts on their way to the
// console, and the screen's bytes on their way to text pictures.
#include "pc98/sjis.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <random>
#include <string>

namespace pc98 {
namespace {

// Checks the Shift-JIS conversions in three ways: against fixed rows of text, against each other
// in a round trip, and against iconv's CP932 converter. The rows of the first kind feed two
// parameterized suites, one for each direction, where the expected side is written out by hand.
// The exhaustive and random comparisons take their expected values from a small wrapper around
// iconv, and they are skipped when iconv cannot open that converter. The wrapper also settles how
// many "?" a malformed text yields, so its rules for counting bad bytes must agree with those of
// toSjis.
struct Case {
  const char* name;
  std::string from;
  std::string to;
};

// GoogleTest builds the test's name from this, so a row's name must be unique within its suite and
// hold only letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<Case>& tc) {
  return tc.param.name;
}

// Every byte from 00h to 7Fh, in order: ASCII, which both codes write alike.
std::string everyAsciiByte() {
  std::string s;
  // Appending one char at a time keeps the leading 00h; the result is 128 bytes long.
  for (int c = 0; c < 0x80; ++c) s += static_cast<char>(c);
  return s;
}

class ToSjisTest : public ::testing::TestWithParam<Case> {};

TEST_P(ToSjisTest, Converts) {
  EXPECT_EQ(toSjis(GetParam().from), GetParam().to);
}

// The rows for bad input fix how many "?" come out: C0h and AFh can neither start a character, so
// they give two, while the unfinished E3h 81h gives one. Encoding is many-to-one: both the yen
// sign and the backslash become 5Ch, and both wave dash and full-width tilde become 8160h. The row
// with an embedded zero passes its length, since a plain literal would end at the zero.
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
    // The literal is split because a hex escape takes in as many hex digits as follow, and "a" is
    // one.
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
  // The input is 500 × 4 + 3 + 500 × 3 = 3503 bytes and the result 500 × 3 + 1 + 500 × 2 = 2501,
  // so text must survive on both sides of the replaced character.
  EXPECT_EQ(toSjis(utf8), want);
}

class SjisToUtf8Test : public ::testing::TestWithParam<Case> {};

TEST_P(SjisToUtf8Test, Converts) {
  EXPECT_EQ(sjisToUtf8(GetParam().from), GetParam().to);
}

// A lead byte without a valid trail is replaced alone and the next byte is read afresh: 82h 0Dh
// gives U+FFFD and then a carriage return. A well-formed pair with no character is consumed whole:
// 85h 40h gives one U+FFFD, with no "@" left over from the 40h. EF BF BD is U+FFFD in UTF-8.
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

// A single byte stands in the low half with a zero high half; a pair has its lead byte in the high
// half.
struct CodeCase {
  uint16_t code;
  char32_t codePoint;
};

TEST(SjisToCodePoint, SingleAndDoubleBytes) {
  // The last rows cover the ways a pair can fail: 8540h is well formed but unassigned, 8220h has a
  // trail below 40h, and 41h and FDh are not lead bytes.
  const CodeCase cases[] = {{0x41, U'A'},     {0x5C, 0xA5},     {0x7E, U'~'},     {0x0D, 0x0D},
                            {0xA1, 0xFF61},   {0xDF, 0xFF9F},   {0x80, 0xFFFD},   {0xA0, 0xFFFD},
                            {0xFF, 0xFFFD},   {0x82A0, U'あ'},  {0x889F, U'亜'},  {0x8740, U'①'},
                            {0x8140, 0x3000}, {0x839F, 0x0391}, {0x8540, 0xFFFD}, {0x8220, 0xFFFD},
                            {0x41A0, 0xFFFD}, {0xFD40, 0xFFFD}};
  SjisDecoder decoder;
  for (const CodeCase& c : cases) {
    EXPECT_EQ(sjisToCodePoint(c.code), c.codePoint) << std::hex << c.code;
    // One decoder serves all the rows, so an answer that depended on an earlier code would show
    // here.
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
      // Braces make a string of these two bytes; parentheses would take the first as a repeat
      // count.
      const std::string sjis{static_cast<char>(lead), static_cast<char>(trail)};
      ASSERT_EQ(toSjis(utf8), sjis) << std::hex << code;
      ASSERT_EQ(sjisToUtf8(sjis), utf8) << std::hex << code;
      ++seen;
    }
  }
  // The filter lets through 94 codes for lead 88h, 188 for each of the 15 leads 89h to 97h, and 51
  // for 98h, 2965 together. The bound keeps the test from passing when the loop skips most of
  // them.
  EXPECT_GT(seen, 2900);
}

// glibc's CP932 converter, asked directly as the conversions once asked it:
// the tables the program carries must give the same answers.
class Cp932Reference {
 public:
  // iconv_open takes the target encoding first. UCS-4BE gives four bytes for each code point,
  // highest first, which decode() relies on.
  Cp932Reference()
      : decode_(iconv_open("UCS-4BE", "CP932")), encode_(iconv_open("CP932", "UTF-8")) {}
  ~Cp932Reference() {
    if (ok()) {
      iconv_close(decode_);
      iconv_close(encode_);
    }
  }
  // Call this before decode() or encode(): both hand their descriptor to iconv without checking
  // it.
  bool ok() const {
    return decode_ != reinterpret_cast<iconv_t>(-1) && encode_ != reinterpret_cast<iconv_t>(-1);
  }

  // A double-byte code's code point; U+FFFD when it has none.
  char32_t decode(int lead, int trail) {
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out[8] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = 2, outLeft = sizeof out;
    // A call with null buffers returns the converter to its initial state, so nothing carries over
    // from an earlier code.
    iconv(decode_, nullptr, nullptr, nullptr, nullptr);
    // Exactly four bytes must come out. If the converter read the pair as two single characters,
    // eight would, and the pair counts as having no character.
    if (iconv(decode_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
        inLeft != 0 || sizeof out - outLeft != 4) {
      return 0xFFFD;
    }
    // For 82A0h the bytes are 00 00 30 42, which join to U+3042.
    return char32_t{out[0]} << 24 | char32_t{out[1]} << 16 | char32_t{out[2]} << 8 | out[3];
  }

  // UTF-8 to CP932 through the converter in one stream; what it cannot take
  // becomes "?" (or the JIS form of five characters), the malformed bytes
  // counted as they go together.
  std::string encode(const std::string& utf8) {
    std::string out;
    size_t pos = 0;
    iconv(encode_, nullptr, nullptr, nullptr, nullptr);
    while (pos < utf8.size()) {
      char buffer[64];
      char* inPtr = const_cast<char*>(utf8.data() + pos);
      size_t inLeft = utf8.size() - pos;
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      const size_t r = iconv(encode_, &inPtr, &inLeft, &outPtr, &outLeft);
      // Saved at once, because the append below may allocate and change errno.
      const int err = errno;
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      // iconv lowers inLeft by what it has converted even when it fails, so this lands on the
      // first character it could not take.
      pos = utf8.size() - inLeft;
      // A full buffer just means another round from the new position. Only a refused or incomplete
      // character goes on to the replacement below.
      if (r != static_cast<size_t>(-1) || inLeft == 0 || err == E2BIG) continue;
      // The character at `pos`: its length as a UTF-8 reader counts it.
      const auto b0 = static_cast<uint8_t>(utf8[pos]);
      size_t n = b0 >= 0xC2 && b0 <= 0xDF   ? 2
                 : b0 >= 0xE0 && b0 <= 0xEF ? 3
                 : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                            : 1;
      size_t have = 1;
      // Counts the continuation bytes really present: E3h 81h followed by "a" has n = 3 but stops
      // at 2, so the pair is replaced by one "?" and "a" is read next.
      while (have < n && pos + have < utf8.size() &&
             (static_cast<uint8_t>(utf8[pos + have]) & 0xC0) == 0x80) {
        ++have;
      }
      const std::string one = utf8.substr(pos, have);
      const std::pair<const char*, const char*> jis[] = {{"\xC2\xA2", "\x81\x91"},
                                                         {"\xC2\xA3", "\x81\x92"},
                                                         {"\xC2\xAC", "\x81\xCA"},
                                                         {"\xE2\x80\x94", "\x81\x5C"},
                                                         {"\xE2\x80\x96", "\x81\x61"}};
      std::string replacement = "?";
      // Reached only for a character the converter refused; one it accepts keeps the converter's
      // own bytes.
      for (const auto& [from, to] : jis) {
        if (one == from) replacement = to;
      }
      out += replacement;
      // A malformed character counts one byte when its first byte cannot
      // start one, or when what it spells is no character.
      pos += have < n ? have : isCharacter(one) ? have : 1;
      iconv(encode_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  // Tells a real character from a sequence of the right length that spells none. ED A0 80 works
  // out to D800h, a surrogate, so encode() steps one byte and the sequence ends up as three "?".
  // The minimum for each length rejects overlong forms. A lone byte gives true whatever it is, as
  // the step is one byte either way.
  static bool isCharacter(const std::string& s) {
    // Going through uint8_t keeps bytes above 7Fh from being sign-extended.
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i])); };
    uint32_t v = 0, min = 0;
    if (s.size() == 2) v = (b(0) & 0x1F) << 6 | (b(1) & 0x3F), min = 0x80;
    if (s.size() == 3) v = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F), min = 0x800;
    if (s.size() == 4) {
      v = (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
      min = 0x10000;
    }
    return s.size() == 1 || (v >= min && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF));
  }

  iconv_t decode_;
  iconv_t encode_;
};

TEST(SjisTables, EveryDoubleByteCodeDecodesAsTheConverterDecodesIt) {
  Cp932Reference cp932;
  if (!cp932.ok()) GTEST_SKIP() << "this glibc has no CP932 converter";
  SjisDecoder decoder;
  for (int lead = 0; lead < 0x100; ++lead) {
    for (int trail = 0; trail < 0x100; ++trail) {
      const uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
      // The ranges are tested before the converter is asked, so any pair outside them must decode
      // to U+FFFD.
      const char32_t want =
          isSjisLead(static_cast<uint8_t>(lead)) && isSjisTrail(static_cast<uint8_t>(trail))
              ? cp932.decode(lead, trail)
              : 0xFFFD;
      if (code <= 0xFF) continue;  // single bytes: the screen's own table
      ASSERT_EQ(decoder.decode(code), want) << std::hex << code;
    }
  }
}

TEST(SjisTables, EveryCodePointAndMixedTextsEncodeAsTheConverterEncodesThem) {
  Cp932Reference cp932;
  if (!cp932.ok()) GTEST_SKIP() << "this glibc has no CP932 converter";
  // Each code point alone, after a kanji (so that no text is ASCII alone).
  for (char32_t cp = 0; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 0x3FF) {
    // Surrogates are left out because appendUtf8 writes U+FFFD for them. Above FFFFh the loop
    // samples: 1025 steps of 3FFh lead from 10000h to exactly 10FFFFh.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8 = "\xE4\xBA\x9C";  // 亜
    appendUtf8(utf8, cp);
    ASSERT_EQ(toSjis(utf8), cp932.encode(utf8)) << std::hex << static_cast<uint32_t>(cp);
  }
  // Texts of random bytes and pieces of characters, malformed ones among them.
  std::mt19937 random(12);
  // Some pieces complete each other when they land side by side, as C2h with A5h or E3h 81h with
  // 82h; others stay malformed, being a surrogate, an overlong form or a value above 10FFFFh.
  const std::string pieces[] = {"a",
                                "\\",
                                "~",
                                "\xC2",
                                "\xA5",
                                "\xE3\x81",
                                "\x82",
                                "\xED\xA0\x80",
                                "\xF0\x9F\x98\x80",
                                "\xC0\x80",
                                "\xF4\x90\x80\x80",
                                "\xE2\x80\x94",
                                "\xFF",
                                "\xEF\xBD\xB1",
                                "\xE2\x91\xA0",
                                "\xC2\xA2"};
  // The seed is fixed and the raw generator output is used, so each run tests the same texts and a
  // failure can be repeated.
  for (int n = 0; n < 3000; ++n) {
    std::string text = "\xE3\x81\x82";  // あ
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) {
      if (random() % 4 == 0) {
        text += static_cast<char>(random() % 256);
      } else {
        text += pieces[random() % std::size(pieces)];
      }
    }
    ASSERT_EQ(toSjis(text), cp932.encode(text)) << testing::PrintToString(text);
  }
}

TEST(AppendUtf8, EncodesEveryLengthAndRefusesSurrogates) {
  // One row for each length from one to four bytes, then two values that become U+FFFD. For 3042h
  // the bits split into 3h, 01h and 02h, giving E3 81 82.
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
  // An int counter can reach 256 and end the loop; a uint8_t would wrap to 0.
  for (int b = 0; b < 256; ++b) {
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    // Trail bytes overlap ASCII and the lead bytes: 5Ch is a character alone but the second half
    // of 815Ch, so a byte's role depends on the one before it.
    const bool trail = (b >= 0x40 && b <= 0xFC) && b != 0x7F;
    EXPECT_EQ(isSjisLead(static_cast<uint8_t>(b)), lead) << b;
    EXPECT_EQ(isSjisTrail(static_cast<uint8_t>(b)), trail) << b;
  }
}

}  // namespace
}  // namespace pc98
