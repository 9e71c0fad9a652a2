// The sample recordings shipped with the program: each is of the kind it
// claims, with a summary and data to show (the damaged one only when forced).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "data_fixture.h"

namespace tapvue::testing {
namespace {

Bytes readSample(const std::string& name) {
  std::ifstream in(std::string(TAPVUE_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Samples = DataTest;

TEST_F(Samples, AreOfTheirKindAndReadToTheEnd) {
  struct Case {
    const char* name;
    FileKind kind;
    const char* summary;  // UTF-8
  } const cases[] = {
      {"demo.tqd", FileKind::kTrailer,
       "QARN v-0.3 93-04-04 10:20:30\t\nタイトル：打鍵記録のデモ（タイピング練習）"},
      {"recorder-header.tqd", FileKind::kRecorderHeader,
       "\n QARN 版 v-0.0 作業開始時刻：93-05-12 09:05:00"},
      {"damaged.tq0", FileKind::kUnrecognised, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = readSample(c.name);
    ASSERT_GT(file.size(), 1000u);
    clearOutput();
    EXPECT_EQ(inspect(file), c.kind);
    EXPECT_EQ(output(), sjis(c.summary));
    ASSERT_GT(p().file.dataEnd, p().file.dataStart);
    openReader(rd(), p().control.inputHandle, p().file.dataStart, p().file.dataEnd);
    KeyRecord r;
    int records = 0;
    while (readNext(rd(), r) == 0) ++records;
    EXPECT_GT(records, 300);
    EXPECT_GT(findEndTime(rd()), 20 * 100);
  }
}

}  // namespace
}  // namespace tapvue::testing
