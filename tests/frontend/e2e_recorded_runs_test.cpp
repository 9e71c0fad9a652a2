// End to end through build/tapvue --headless: searches, aborted searches and
// time jumps on generated recordings of a few hours, each run compared byte
// for byte with what it gave when it was recorded: every console byte (the
// progress lines with their offsets and percentages included), the text of
// every picture and a digest of its graphics planes. The reader, the search
// and the jump have fast paths of their own; these runs hold them to the
// results of the plain walk, record by record and tick by tick.
//
// The recorded results live in tests/frontend/recorded_runs/. After a change
// that is meant to change what a run shows, record them anew with
// TAPVUE_RECORD_RUNS=1 and review the difference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/e2e_support.h"

namespace e2e {
namespace {

struct RecordedRun {
  const char* name;
  std::vector<std::string> recording;  // tqgen's options
  const char* keys;
};

// Ten seconds of the recording in each interval of 655.36 s hold no key but
// the ones typed; f.10 f.9 never occurs, so a search for it reads everything.
const std::vector<RecordedRun>& runs() {
  static const std::vector<RecordedRun> table = {
      {"search-absent-mixed",
       {"--length", "3h", "--marks", "mixed", "--seed", "7"},
       "y{SHOT:first}/{F10}{F9}{RET}{SHOT:message}x{SHOT:after}q"},
      {"search-absent-next",
       {"--length", "3h", "--marks", "next", "--seed", "8"},
       "y/{F10}{F9}{RET}{SHOT:message}xq"},
      {"search-upwards-from-end",
       {"--length", "3h", "--marks", "next", "--seed", "9"},
       "yG{SHOT:end}/{F10}{F9}{SHIFT+RET}{SHOT:message}x{SHOT:after}q"},
      {"search-hits-and-repeats",
       {"--length", "2h", "--marks", "mixed", "--seed", "3"},
       "y/th{RET}{SHOT:hit}/{RET}{SHOT:again}/{RET}{SHOT:third}/{SHIFT+RET}{SHOT:up}"
       "5000g/e{SHIFT+RET}{SHOT:upfromjump}q"},
      {"search-filtered",
       {"--length", "3h", "--marks", "mixed", "--seed", "4"},
       "y-kr{RET}/{F10}{F9}{RET}x{SHOT:down}G/{F10}{F9}{SHIFT+RET}x{SHOT:up}"
       "g/a{F9}{RET}{SHOT:miss}x/a\\?s{RET}{SHOT:any}q"},
      {"search-aborted",
       {"--length", "3h", "--marks", "mixed", "--seed", "5"},
       "y/{F10}{F9}{RET}{TICKS:700}x{SHOT:stopped}y{SHOT:after}"
       "G/{F10}{F9}{SHIFT+RET}{TICKS:333}x{SHOT:stoppedup}yq"},
      {"jumps-fresh-mixed", {"--length", "3h", "--marks", "mixed", "--seed", "6"}, "yG{SHOT:end}q"},
      {"jumps-fresh-next", {"--length", "3h", "--marks", "next", "--seed", "6"}, "yG{SHOT:end}q"},
      {"jumps-middle-next",
       {"--length", "3h", "--marks", "next", "--seed", "10"},
       "y5400g{SHOT:middle}300g{SHOT:early}9000g{SHOT:late}99999g{SHOT:past}120G{SHOT:before}q"},
      {"jumps-middle-numbered",
       {"--length", "3h", "--marks", "numbered", "--kind", "header", "--seed", "11"},
       "y5400g{SHOT:middle}G{SHOT:end}q"},
  };
  return table;
}

// FNV-1a, 64 bits: enough to tell two pictures apart.
std::string digest(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// The pictures in the order the script names them: each one's name, the
// digest of its planes and its text screen.
std::string screensOf(const TempDir& dir, const char* keys) {
  std::string out;
  const std::string script = keys;
  for (size_t at = script.find("{SHOT:"); at != std::string::npos;
       at = script.find("{SHOT:", at + 1)) {
    const size_t end = script.find('}', at);
    const std::string name = script.substr(at + 6, end - at - 6);
    out += "== " + name + " " + digest(readFile(dir / (name + ".gvram"))) + "\n";
    for (const std::string& line : readLines(dir / (name + ".txt"))) out += line + "\n";
  }
  return out;
}

std::string recordedPath(const std::string& name) {
  return std::string(TAPVUE_SOURCE_DIR) + "/tests/frontend/recorded_runs/" + name;
}

class RecordedRuns : public testing::TestWithParam<RecordedRun> {};

TEST_P(RecordedRuns, ShowWhatTheyShowedWhenRecorded) {
  const RecordedRun& run = GetParam();
  TempDir dir;
  ASSERT_EQ(generate(dir / "REC.TQD", run.recording), "");
  const RunResult r = runHeadless(dir.path(), run.keys, {"REC.TQD"});
  ASSERT_EQ(r.status, 0) << r.stdErr;
  const std::string console = readFile(dir / "console.log");
  const std::string screens = screensOf(dir, run.keys);
  const std::string base = recordedPath(run.name);
  if (std::getenv("TAPVUE_RECORD_RUNS")) {
    ASSERT_TRUE(writeFile(base + ".console", console));
    ASSERT_TRUE(writeFile(base + ".screens", screens));
    GTEST_SKIP() << "recorded anew";
  }
  const std::string recordedConsole = readFile(base + ".console");
  ASSERT_FALSE(recordedConsole.empty()) << "nothing recorded for " << run.name;
  EXPECT_EQ(shown(console), shown(recordedConsole));
  EXPECT_EQ(screens, readFile(base + ".screens"));
}

INSTANTIATE_TEST_SUITE_P(Runs, RecordedRuns, testing::ValuesIn(runs()),
                         [](const testing::TestParamInfo<RecordedRun>& param) {
                           std::string name = param.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace e2e
