// Reading 100-hour recordings (about 3.3 million key records with their
// marks, once with mixed marks and once with every mark FFFFh) forwards and
// backwards through the record reader, searches downwards and upwards for a
// pattern that is not there (also with a front-end whose poll does real
// work), "G" and a jump to the middle on a fresh file, against a plain
// sequential read of the same file in 64 KiB blocks (built with the
// program's flags), all in one run. The ratios of their times to the plain
// read's are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/program_entry.h"
#include "data/file_format.h"
#include "data/reader.h"
#include "pc98/machine.h"
#include "plain_read.h"
#include "program.h"
#include "recording_generator.h"
#include "viewer/commands.h"
#include "viewer/view.h"

namespace {

struct Recording {
  std::filesystem::path folder;
  std::string name;  // the DOS name on drive A
  int64_t bytes = 0;
  int64_t units = 0;
};

// The two recordings: mixed marks, and every mark FFFFh.
Recording& recording(int which = 0) {
  static Recording r[2];
  return r[which];
}

// A fresh machine with a recording open as its input file.
struct Opened {
  pc98::Machine machine;
  tapvue::Program p{machine};
  int handle = -1;

  explicit Opened(int which = 0) {
    machine.dos.setDrive('A', recording(which).folder.string());
    handle = machine.dos.open(("A:\\" + recording(which).name).c_str(), pc98::Dos::kRead);
    if (handle < 0) throw std::runtime_error("cannot open the recording");
  }
  ~Opened() { machine.dos.close(handle); }

  void openData() {
    p.control.inputHandle = handle;
    tapvue::inspectTrailer(p.machine, p.control.inputHandle, p.file);
    p.reader.timeHigh = 0;
    tapvue::openReader(tapvue::readerOf(p), handle, p.file.dataStart, p.file.dataEnd);
  }
};

void plainRead(benchmark::State& state) {
  const std::string path = (recording().folder / recording().name).string();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("cannot open the recording");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(plainBlockRead(fd));
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * recording().bytes);
}

void readerForwards(benchmark::State& state) {
  Opened o;
  o.openData();
  int64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tapvue::discardReaderBuffer(tapvue::readerOf(o.p));
    state.ResumeTiming();
    tapvue::seekTo(o.p.reader, o.p.file.dataStart, 0);
    tapvue::KeyRecord r;
    records = 0;
    while (tapvue::readNext(tapvue::readerOf(o.p), r) == 0) ++records;
    benchmark::DoNotOptimize(records);
  }
  state.counters["records"] = static_cast<double>(records);
  state.SetBytesProcessed(state.iterations() * recording().bytes);
}

void readerBackwards(benchmark::State& state) {
  Opened o;
  o.openData();
  const int16_t endInterval = tapvue::timeHighOf(tapvue::findEndTime(tapvue::readerOf(o.p)));
  int64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tapvue::discardReaderBuffer(tapvue::readerOf(o.p));
    state.ResumeTiming();
    tapvue::seekTo(o.p.reader, o.p.file.dataEnd + 3, endInterval);
    tapvue::KeyRecord r;
    records = 0;
    while (tapvue::readPrevious(tapvue::readerOf(o.p), r) == 0) ++records;
    benchmark::DoNotOptimize(records);
  }
  state.counters["records"] = static_cast<double>(records);
  state.SetBytesProcessed(state.iterations() * recording().bytes);
}

// Types the keys the viewer's commands ask for; polls find nothing, so a
// search runs to its end. As the headless runner, it tells that no key comes
// while the program is busy.
class BenchHost : public pc98::Host {
 public:
  std::deque<uint8_t> keys;  // key numbers, typed with the shift state set
  void waitForInput(pc98::Machine& m, pc98::WaitKind) override {
    if (keys.empty()) throw pc98::HostExit{9};
    m.keyboard.pressKey(keys.front(), m.keyboard.shiftState);
    keys.pop_front();
  }
  void poll(pc98::Machine&, pc98::PollKind, bool) override {}
  int64_t quietUntil(const pc98::Machine&) const override { return INT64_MAX; }
  void bell(pc98::Machine&) override {}
  void waitForChild(pc98::Machine&, int, int) override {}
};

// A front-end whose poll does real work, as a window's does: it cannot tell
// when a key comes, so the program polls it once per tick of work, and each
// poll reads the host's clock.
class BusyPollHost : public BenchHost {
 public:
  void poll(pc98::Machine&, pc98::PollKind, bool) override {
    benchmark::DoNotOptimize(std::chrono::steady_clock::now());
  }
  int64_t quietUntil(const pc98::Machine&) const override { return 0; }
};

// The recording as a displayed file: the view set up as for a fresh file.
void setUpView(Opened& o) {
  o.openData();
  tapvue::setUpView(o.p);
}

// "/" with a pattern that is not in the recording (f.10, f.9): the search
// reads the whole recording from the top row of the window to its end, or
// (with SHIFT, after "G") from the last window to the start.
template <typename HostKind>
void searchNotThere(benchmark::State& state, int which, bool upwards) {
  Opened o(which);
  HostKind host;
  o.machine.host = &host;
  setUpView(o);
  if (upwards) {
    o.machine.keyboard.shiftState = pc98::kShift;
    tapvue::jumpToTime(o.p, 0);
  }
  const int32_t top = o.p.reader.readerOffset;
  const int16_t high = o.p.reader.timeHigh;
  for (auto _ : state) {
    state.PauseTiming();
    // Nothing of the file read yet, as in a fresh run.
    tapvue::discardReaderBuffer(tapvue::readerOf(o.p));
    state.ResumeTiming();
    host.keys = {0x6B, 0x6A, 0x1C, 0x34};  // the pattern, RETURN, a key for the message
    tapvue::seekTo(o.p.reader, top, high);
    const int found = tapvue::searchCommand(o.p);
    if (found != 0) state.SkipWithError("the pattern was found");
  }
  o.machine.keyboard.shiftState = 0;
  state.SetBytesProcessed(state.iterations() * recording(which).bytes);
}

// A jump on a fresh file: the end time is not known yet and no mark has been
// crossed. "G" finds the end and reads forwards to the last window; a jump to
// the middle (50 hours) finds the end too, as every jump past 655 s does.
void jumpFresh(benchmark::State& state, int which, bool fromEnd, int32_t seconds) {
  Opened o(which);
  BenchHost host;
  o.machine.host = &host;
  for (auto _ : state) {
    state.PauseTiming();
    setUpView(o);
    o.p.search.endTime = 0x7FFFFFFF;  // as for every new file
    o.machine.keyboard.shiftState = fromEnd ? pc98::kShift : 0;
    state.ResumeTiming();
    tapvue::jumpToTime(o.p, seconds);
  }
  o.machine.keyboard.shiftState = 0;
  state.SetBytesProcessed(state.iterations() * recording(which).bytes);
}

// Keeps the time per iteration of every benchmark run, beside the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  std::string folder = (std::filesystem::temp_directory_path() / "tapvue-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "bench: cannot make a temporary folder\n");
    return 1;
  }
  const struct {
    const char* name;
    tqgen::MarkStyle marks;
  } files[2] = {{"HUNDRED.TQD", tqgen::MarkStyle::kMixed},
                {"NEXTONLY.TQD", tqgen::MarkStyle::kNext}};
  for (int which = 0; which < 2; ++which) {
    recording(which).folder = folder;
    recording(which).name = files[which].name;
    tqgen::Options options;
    options.lengthTicks = 100LL * 3600 * 100;
    options.titleSjis = "BENCH";
    options.marks = files[which].marks;
    tqgen::Stats stats;
    std::string error;
    if (!tqgen::generateFile(options, (recording(which).folder / files[which].name).string(),
                             &stats, error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      return 1;
    }
    recording(which).bytes = stats.bytes;
    recording(which).units = stats.units;
    std::printf(
        "a 100-hour recording with %s marks: %lld bytes, %lld units, %lld key records, "
        "%lld marks\n",
        which == 0 ? "mixed" : "all-FFFFh", static_cast<long long>(stats.bytes),
        static_cast<long long>(stats.units), static_cast<long long>(stats.keyRecords),
        static_cast<long long>(stats.marks));
  }

  std::vector<std::string> names;
  auto add = [&](const std::string& name, auto&& function) {
    benchmark::RegisterBenchmark(name.c_str(), function)->Unit(benchmark::kMillisecond);
    if (name != "plain_sequential_read") names.push_back(name);
  };
  add("plain_sequential_read", plainRead);
  add("reader_forwards", readerForwards);
  add("reader_backwards", readerBackwards);
  for (int which = 0; which < 2; ++which) {
    const std::string marks = which == 0 ? "/mixed" : "/all_FFFF";
    add("search_not_there" + marks,
        [which](benchmark::State& s) { searchNotThere<BenchHost>(s, which, false); });
    add("search_upwards_not_there" + marks,
        [which](benchmark::State& s) { searchNotThere<BenchHost>(s, which, true); });
    add("search_not_there_busy_poll" + marks,
        [which](benchmark::State& s) { searchNotThere<BusyPollHost>(s, which, false); });
    add("jump_G_fresh_file" + marks,
        [which](benchmark::State& s) { jumpFresh(s, which, true, 0); });
    add("jump_middle_fresh_file" + marks,
        [which](benchmark::State& s) { jumpFresh(s, which, false, 180000); });
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto plain = reporter.times.find("plain_sequential_read");
  if (plain != reporter.times.end() && plain->second > 0) {
    for (const std::string& name : names) {
      const auto it = reporter.times.find(name);
      if (it != reporter.times.end())
        std::printf("%s / plain_sequential_read = %.2f\n", name.c_str(),
                    it->second / plain->second);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
