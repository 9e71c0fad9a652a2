// The printer end to end: build/tapvue headless printing the screen with "h"
// on the virtual printer (PNG pages by default, or pages of a PDF file), read
// back with libpng and poppler's pdfimages and compared with the planes of the
// run's own pictures; a printer command that takes nothing, which must leave
// no process behind; and a slow printer, which must get the whole printout.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/e2e_support.h"
#include "support/test_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct Gray {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  bool black(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] < 128; }
};

bool readPng(const std::string& path, Gray& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_GRAY;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

// A recording of a few keys in its first second: one row, a small printout.
std::string fewKeys() {
  const unsigned char units[] = {0x00, 0x00, 0x00, 0x1D, 0x0A, 0x00, 0x9D, 0x0F, 0x00,
                                 0x12, 0x32, 0x00, 0x92, 0x37, 0x00, 0x00, 0x00};
  return std::string(reinterpret_cast<const char*>(units), sizeof units);
}

// Compares a page with the planes printed at n dots a pixel: every dot is a
// lit pixel of the 640 printed columns and every lit pixel is its n x n dots;
// empty when they agree.
std::string comparePage(const Gray& page, const Planes& planes, int n) {
  int rightmost = -1;
  for (int y = 0; y < Planes::kHeight; ++y) {
    for (int x = 0; x < Planes::kWidth; ++x) {
      if (planes.colour(x, y) > 0) rightmost = std::max(rightmost, x);
    }
  }
  if (rightmost < 0) return "the screen is black";
  if (page.width != (rightmost + 1) * n) {
    return "page width " + std::to_string(page.width) + ", not " +
           std::to_string((rightmost + 1) * n);
  }
  if (page.height < Planes::kHeight * n) return "page height " + std::to_string(page.height);
  for (int r = 0; r < page.height; ++r) {
    for (int q = 0; q < page.width; ++q) {
      const bool lit = r / n < Planes::kHeight && planes.colour(q / n, r / n) > 0;
      if (page.black(q, r) != lit) {
        return "dot " + std::to_string(q) + ", " + std::to_string(r) + " is " +
               (lit ? "white" : "black");
      }
    }
  }
  return "";
}

const char* const kTwoPrintouts = "y{ESC}hy{ESC}h1";

TEST(Printer, WithoutAPrinterTheScreenBecomesPngPages) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // A page of an earlier run is kept: the new ones take the next numbers.
  ASSERT_TRUE(writeFile(dir / "tapvue-print-1.png", "earlier"));
  const RunResult r =
      runHeadless(dir.path(), kTwoPrintouts, {TAPVUE_SOURCE_DIR "/samples/demo.tqd"});
  EXPECT_EQ(r.status, 3) << r.stdErr;
  EXPECT_NE(r.stdErr.find("tapvue: printer: printed tapvue-print-2.png\n"), std::string::npos)
      << r.stdErr;
  EXPECT_NE(r.stdErr.find("tapvue: printer: printed tapvue-print-3.png\n"), std::string::npos)
      << r.stdErr;
  EXPECT_EQ(readFile(dir / "tapvue-print-1.png"), "earlier");
  const Planes planes(dir / "end.gvram");
  ASSERT_TRUE(planes.valid());
  for (const auto& [name, n] :
       {std::pair{"tapvue-print-2.png", 2}, std::pair{"tapvue-print-3.png", 1}}) {
    SCOPED_TRACE(name);
    Gray page;
    ASSERT_TRUE(readPng(dir / name, page));
    EXPECT_EQ(comparePage(page, planes, n), "");
  }
}

TEST(Printer, PdfPagesFollowOneAnother) {
  if (!fs::exists("/usr/bin/pdfimages")) GTEST_SKIP() << "poppler-utils is not installed";
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // A PDF of an earlier run is kept; this run's pages go beside it.
  ASSERT_TRUE(writeFile(dir / "prints.pdf", "earlier"));
  const RunResult r =
      runIn(dir.path(), tapvuePath(),
            {"--headless", "--keys-text", kTwoPrintouts, "--shots", dir.path(), "--printer",
             "pdf:prints.pdf", "--", TAPVUE_SOURCE_DIR "/samples/demo.tqd"});
  EXPECT_EQ(r.status, 3) << r.stdErr;
  EXPECT_NE(r.stdErr.find("printed page 2 of prints-2.pdf"), std::string::npos) << r.stdErr;
  EXPECT_EQ(readFile(dir / "prints.pdf"), "earlier");
  // The images of the pages, as they are stored in the file.
  const RunResult images =
      runIn(dir.path(), "/usr/bin/pdfimages", {"-png", "prints-2.pdf", "page"});
  ASSERT_EQ(images.status, 0) << images.stdErr;
  EXPECT_FALSE(fs::exists(dir / "page-002.png")) << "more than two pages";
  const Planes planes(dir / "end.gvram");
  ASSERT_TRUE(planes.valid());
  for (const auto& [name, n] : {std::pair{"page-000.png", 2}, std::pair{"page-001.png", 1}}) {
    SCOPED_TRACE(name);
    Gray page;
    ASSERT_TRUE(readPng(dir / name, page));
    EXPECT_EQ(comparePage(page, planes, n), "");
  }
}

TEST(Printer, ACommandThatTakesNothingIsEndedWithAllItStarted) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(writeFile(dir / "one.tqd", fewKeys()));
  // A sleep of its own length, to find it among the processes.
  const std::string sleep = "sleep 1000." + std::to_string(::getpid());
  const RunResult r = runIn(dir.path(), tapvuePath(),
                            {"--headless", "--keys-text", "y{ESC}hy", "--shots", dir.path(),
                             "--printer", "|" + sleep, "--", "one.tqd"});
  EXPECT_EQ(r.status, 3) << r.stdErr;
  EXPECT_NE(r.stdErr.find("took nothing for 5 s and was stopped"), std::string::npos) << r.stdErr;
  EXPECT_NE(r.stdErr.find("bytes of the printout were lost"), std::string::npos) << r.stdErr;
  EXPECT_EQ(testsupport::processesWith(sleep), 0);
}

TEST(Printer, APrintoutsTroubleReachesTheStripToo) {
  // A window's user may see no standard error: what went wrong stands in the
  // status strip as well, until the next line of a device.
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(writeFile(dir / "one.tqd", fewKeys()));
  const RunResult r = runIn(dir.path(), tapvuePath(),
                            {"--headless", "--keys-text", "y{ESC}hy{SHOT:after}", "--shots",
                             dir.path(), "--printer", "|exit 3", "--", "one.tqd"});
  EXPECT_EQ(r.status, 3) << r.stdErr;
  const std::string told = "tapvue: printer: ";
  const size_t at = r.stdErr.find(told);
  ASSERT_NE(at, std::string::npos) << r.stdErr;
  const std::string trouble =
      r.stdErr.substr(at + told.size(), r.stdErr.find('\n', at) - at - told.size());
  EXPECT_NE(trouble.find("status 3"), std::string::npos) << trouble;
  const std::vector<std::string> status = readLines(dir / "after.status.txt");
  ASSERT_EQ(status.size(), 2u);
  // A line too long for the strip keeps its end, the bytes lost.
  const std::string whole = "printer: " + trouble;
  std::string shown = status[1];
  if (shown.rfind("\u2026", 0) == 0) shown.erase(0, 3);
  ASSERT_GT(shown.size(), 20u) << status[1];
  EXPECT_EQ(whole.substr(whole.size() - std::min(whole.size(), shown.size())), shown) << status[1];
  EXPECT_NE(shown.find("bytes of the printout were lost"), std::string::npos) << status[1];
}

TEST(Printer, ASlowPrinterGetsTheWholePrintout) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::vector<std::string> run = {"--headless", "--keys-text", "y{ESC}h2", "--shots",
                                        dir.path()};
  // The printout as a file takes it.
  std::vector<std::string> args = run;
  args.insert(args.end(),
              {"--printer", "expected.bin", "--", TAPVUE_SOURCE_DIR "/samples/demo.tqd"});
  ASSERT_EQ(runIn(dir.path(), tapvuePath(), args).status, 3);
  const std::string expected = readFile(dir / "expected.bin");
  // More than a pipe holds (64 KiB), so that the program has to wait for the
  // printer to take its bytes.
  ASSERT_GT(expected.size(), 70000u);
  // 300 bytes a second until the pipe has room for one more page (it frees
  // room a page of 4096 bytes at a time), then at full speed.
  args = run;
  args.insert(args.end(), {"--printer",
                           "|" TAPVUE_BINARY_DIR "/tools/printpeer --rate 300 --slow 4200 "
                           "--out got.bin",
                           "--", TAPVUE_SOURCE_DIR "/samples/demo.tqd"});
  const RunResult r = runIn(dir.path(), tapvuePath(), args);
  EXPECT_EQ(r.status, 3) << r.stdErr;
  EXPECT_EQ(r.stdErr.find("printer:"), std::string::npos) << r.stdErr;
  EXPECT_EQ(readFile(dir / "got.bin"), expected);
}

}  // namespace
}  // namespace e2e
