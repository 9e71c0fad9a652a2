// End to end through build/tapvue --headless: the stop signals SIGTERM, SIGINT
// and SIGHUP end a run the way closing the window does, so that a cut-and-write
// output under way is completed with its trailer, and the run exits with
// 128 + the signal's number.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The view, the start of a cut at the first row, a jump to the end and the
// write of everything up to there into the proposed output file.
const std::string kCutAll = "y{ESC}cG{ESC}w{RET}";

// A signal that arrives while a long stretch is written lets the write end,
// then answers the questions that follow as closing the window does: the
// output gets the same trailer (with the proposed title) as when the user
// quits and takes the proposed title, byte for byte. It used to end the
// process at once, leaving an output without a trailer.
TEST(StopSignals, ARunEndsThroughItsOwnPathsAndCompletesItsOutput) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // About 10 MB of records: a write long enough to be caught under way.
  ASSERT_EQ(generate(dir / "big.tqd", {"--length", "100h", "--title", "long run"}), "");
  const std::string output = dir / "big.tqA";

  RunResult quit = runHeadless(dir.path(), kCutAll + "q{RET}", {"big.tqd"});
  ASSERT_EQ(quit.status, 0) << quit.stdErr;
  const std::string expected = readFile(output);
  ASSERT_GT(expected.size(), 1000000u);

  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove(output);
    uintmax_t sizeAtSignal = 0;
    bool sent = false;
    const RunResult r = runInSignalling(
        dir.path(), tapvuePath(),
        {"--headless", "--keys-text", kCutAll, "--shots", dir.path(), "--", "big.tqd"},
        [&] {
          std::error_code ec;
          if (!fs::exists(output, ec)) return false;
          sizeAtSignal = fs::file_size(output, ec);
          return true;
        },
        signal, sent);
    ASSERT_TRUE(sent) << "the run ended before the output was made: " << r.stdErr;
    EXPECT_LT(sizeAtSignal, expected.size()) << "the signal came after the write";
    EXPECT_EQ(r.status, 128 + signal) << r.stdErr;
    EXPECT_EQ(r.stdErr, "") << "no picture, no used-up script";
    const std::string got = readFile(output);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the output differs from the one completed by hand";
  }
}

// A signal while a command interpreter runs from the option menu: the
// interpreter is hung up, and the program then ends through its own paths as
// before, completing the open output (the run used to end in the middle,
// leaving the output without its trailer).
TEST(StopSignals, AChildProgramIsHungUpAndTheOutputStillCompleted) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(generate(dir / "rec.tqd", {"--length", "10m"}), "");
  const std::string output = dir / "rec.tqA";
  RunResult quit = runHeadless(dir.path(), kCutAll + "q{RET}", {"rec.tqd"});
  ASSERT_EQ(quit.status, 0) << quit.stdErr;
  const std::string expected = readFile(output);
  ASSERT_FALSE(expected.empty());
  fs::remove(output);

  // An interpreter that takes no key and never ends by itself; the keys after
  // "S" only keep the script from running out while it waits.
  const std::string shell = dir / "shell";
  ASSERT_TRUE(writeFile(shell, "#!/bin/sh\nstty -echo\ntouch started\nexec sleep 60\n"));
  fs::permissions(shell, fs::perms::owner_all);
  EnvironmentValue comspec("COMSPEC", shell.c_str());
  bool sent = false;
  const RunResult r = runInSignalling(
      dir.path(), tapvuePath(),
      {"--headless", "--keys-text", kCutAll + "{ESC}S" + std::string(300, 'x'), "--shots",
       dir.path(), "--", "rec.tqd"},
      [&] { return fs::exists(dir / "started"); }, SIGTERM, sent);
  ASSERT_TRUE(sent) << r.stdErr;
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.stdErr;
  EXPECT_EQ(r.stdErr, "");
  EXPECT_TRUE(readFile(output) == expected) << "the output differs from the one completed by hand";
}

}  // namespace
}  // namespace e2e
