// The status strip's text: times as a person reads them, the marker's
// interval, the locks, and lines that keep to the strip's 80 columns.
#include <gtest/gtest.h>

#include <string>

#include "frontend/status_strip.h"
#include "pc98/keyboard.h"

namespace tapvue {
namespace {

TEST(StatusStrip, TimesReadAsHoursMinutesSecondsAndHundredths) {
  const struct {
    int64_t ticks;
    const char* clock;
    const char* seconds;
  } cases[] = {
      {0, "0:00:00.00", "+0.00"},         {5, "0:00:00.05", "+0.05"},
      {6000, "0:01:00.00", "+60.00"},     {359999, "0:59:59.99", "+3599.99"},
      {360000, "1:00:00.00", "+3600.00"}, {36000000, "100:00:00.00", "+360000.00"},
      {-1265, "-0:00:12.65", "-12.65"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clockText(c.ticks), c.clock);
    EXPECT_EQ(secondsText(c.ticks), c.seconds);
  }
}

int columns(const std::string& s) {
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) == 0x80) continue;
    n += b >= 0xE3 && b <= 0xE9 ? 2 : 1;  // kana and kanji take two columns
  }
  return n;
}

TEST(StatusStrip, LinesShowTheViewTheMarkerAndTheLocksInTheirColumns) {
  pc98::ViewSnapshot s;
  s.fileName = "logs/session-with-a-rather-long-name-of-the-recording/tq.tqd";
  s.viewing = true;
  s.haveStartTime = true;
  s.startHour = 23;
  s.startMinute = 59;
  s.startSecond = 50;
  s.haveCursorTime = true;
  s.cursorTime = 1290;  // past midnight by the time of day
  s.markerSet = true;
  s.markerTime = 25;
  s.keysBetween = 1;
  s.window = 1;
  s.windowCount = 3;
  s.rowTicks = 1250;
  s.percent = 7;
  const auto lines = statusLines(s, pc98::kCaps | pc98::kKana, "");
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& l : lines) EXPECT_EQ(columns(l), kStatusColumns) << l;
  EXPECT_NE(lines[0].find("cursor 0:00:12.90 (00:00:02.90)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("window 2/3  12.50 s/row    7%"), std::string::npos) << lines[0];
  // A name too long keeps its end, where the file's own name is.
  EXPECT_EQ(lines[0].rfind("\u2026", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("/tq.tqd"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("marker 0:00:00.25  \u0394 +12.65 s, 1 key "), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find("CAPS \u30AB\u30CA"), std::string::npos) << lines[1];

  // A message of the front-end takes the second line; before a file is
  // viewed only its name shows.
  s.viewing = false;
  const auto ended = statusLines(s, 0, "ended (status 1): press a key or close the window");
  EXPECT_EQ(ended[0].find("cursor"), std::string::npos);
  EXPECT_EQ(ended[1].rfind("ended (status 1)", 0), 0u);
  // The cursor below the last drawn row has no time.
  s.viewing = true;
  s.haveCursorTime = false;
  const auto none = statusLines(s, 0, "");
  EXPECT_NE(none[0].find("cursor --:--:--.--"), std::string::npos) << none[0];
  EXPECT_EQ(none[1].find("\u0394"), std::string::npos) << none[1];
}

}  // namespace
}  // namespace tapvue
