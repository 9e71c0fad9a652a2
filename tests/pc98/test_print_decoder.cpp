// The virtual printer's decoder, from the two command sets alone: where the
// dots of a bit image land, the line spacing and the print head position of
// each set, the bit order of each set, the size of the page, and bytes that
// are not a whole command.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pc98/print_decoder.h"

namespace pc98 {
namespace {

using Dots = std::set<std::pair<int, int>>;  // (x, y)

Dots dotsOf(const PrintedPage& page) {
  Dots d;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (page.dot(x, y)) d.insert({x, y});
    }
  }
  return d;
}

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

struct Case {
  const char* what;
  std::string printout;
  Dots dots;
  int width;
  int height;
  int dotsPerInch;
};

TEST(PrintDecoder, BothCommandSetsPutTheirDotsOnThePage) {
  const Case cases[] = {
      {"default set: pin 0 in bit 0 of the first byte, pin 23 in bit 7 of the third",
       std::string() +
           "\x1bT18\x1b"
           "F0000\x1bJ0002" +
           bytes({0x01, 0x00, 0x80, 0x00, 0x01, 0x00}) + "\r\n\x1b" + "A\r\n",
       {{0, 0}, {0, 23}, {1, 8}},
       2,
       24 + 27,  // a band, then 1/6 inch (26 2/3 dots) for the last line feed
       160},
      {"ESC/P: pin 0 in bit 7 of the first byte, pin 23 in bit 0 of the third",
       std::string() + "\x1b" + bytes({'A', 8}) + "\x1b$" + bytes({0, 0}) + "\x1b*" +
           bytes({39, 2, 0}) + bytes({0x80, 0x00, 0x01, 0x00, 0x80, 0x00}) + "\r\n\x1b" + "2\r\n",
       {{0, 0}, {0, 23}, {1, 8}},
       2,
       24 + 30,
       180},
      {"default set: ESC T sets the spacing in 120ths of an inch, ESC F moves the head",
       std::string() +
           "\x1bT06\x1b"
           "F0010\x1bJ0001" +
           bytes({0x01, 0, 0}) + "\r\n\x1bJ0001" + bytes({0x02, 0, 0}) + "\r\n",
       {{10, 0}, {0, 9}},  // 6/120 inch is 8 dots: the second band starts at row 8
       11,
       16,  // two feeds of 8 dots
       160},
      {"ESC/P: ESC $ moves the head in 60ths of an inch, ESC A n in 60ths",
       std::string() + "\x1b" + bytes({'A', 1}) + "\x1b$" + bytes({2, 0}) + "\x1b*" +
           bytes({39, 1, 0}) + bytes({0x80, 0, 0}) + "\r\n\r\n\x1b*" + bytes({39, 1, 0}) +
           bytes({0, 0, 0x01}),
       {{6, 0}, {0, 6 + 23}},
       7,
       30,
       180},
      {"ESC/P mode 32 prints each column 3 dots wide; a head move after an image",
       std::string() + "\x1b*" + bytes({32, 1, 0}) + bytes({0x80, 0, 0}) + "\x1b*" +
           bytes({39, 1, 0}) + bytes({0x80, 0, 0}),
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
       4,
       1,  // no paper fed: down to the lowest dot
       180},
      {"8-pin and other modes are passed over whole, the stream stays in step",
       std::string() + "\x1b*" + bytes({0, 3, 0}) + bytes({0xFF, 0xFF, 0xFF}) + "\x1b*" +
           bytes({39, 1, 0}) + bytes({0x80, 0, 0}),
       {{0, 0}},
       1,
       1,
       180},
      {"a bit image cut short by the end prints the columns that came",
       std::string() + "\x1bT18\x1bJ0005" + bytes({0x01, 0, 0, 0x01}),
       {{0, 0}},
       1,
       1,
       160},
      {"a count cut short prints nothing", "\x1bT18\x1bJ00", {}, 1, 1, 160},
      {"text and unknown commands print nothing", "hello\x1bQ\x1bT1x\x1b", {}, 1, 1, 180},
      {"dots beyond the carriage are dropped",
       std::string() +
           "\x1bT18\x1b"
           "F2447\x1bJ0002" +
           bytes({0x01, 0, 0, 0x01, 0, 0}),
       {{2447, 0}},
       2448,
       1,
       160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PrintedPage page = decodePrintout(c.printout);
    EXPECT_EQ(dotsOf(page), c.dots);
    EXPECT_EQ(page.width, c.width);
    EXPECT_EQ(page.height, c.height);
    EXPECT_EQ(page.dotsPerInch, c.dotsPerInch);
    EXPECT_EQ(page.dots.size(), static_cast<size_t>(page.width) * page.height);
  }
}

TEST(PrintDecoder, TheFirstCommandTellsTheSet) {
  EXPECT_EQ(decodePrintout("\x1bT18").commandSet, PrintedPage::CommandSet::Default);
  EXPECT_EQ(decodePrintout("\x1b"
                           "F0000")
                .commandSet,
            PrintedPage::CommandSet::Default);
  // ESC A: the default set's end (no parameter) comes only after ESC T; first,
  // it is ESC/P's line spacing, which takes the next byte.
  EXPECT_EQ(decodePrintout("\x1b"
                           "A\x08")
                .commandSet,
            PrintedPage::CommandSet::EscP);
  EXPECT_EQ(decodePrintout("\r\n").commandSet, PrintedPage::CommandSet::Unknown);
}

TEST(PrintDecoder, AFloodOfLineFeedsStopsAtTheLongestPage) {
  const PrintedPage page = decodePrintout(std::string("\x1bT18").append(100000, '\n'));
  EXPECT_EQ(page.height, kPrinterMaxHeight);
  EXPECT_TRUE(dotsOf(page).empty());
}

}  // namespace
}  // namespace pc98
