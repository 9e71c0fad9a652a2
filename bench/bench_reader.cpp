// Reading a 100-hour recording (about 3.3 million key records with their
// marks) forwards and backwards through the record reader, a search for a
// pattern that is not there and "G" on a fresh file, against a plain
// sequential read of the same file in 64 KiB blocks, all in one run. The
// ratios of their times to the plain read's are printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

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
#include "program.h"
#include "recording_generator.h"
#include "viewer/commands.h"
#include "viewer/view.h"

namespace {

struct Recording {
  std::filesystem::path folder;
  int64_t bytes = 0;
  int64_t units = 0;
};

Recording& recording() {
  static Recording r;
  return r;
}

// A fresh machine with the recording open as its input file.
struct Opened {
  pc98::Machine machine;
  tapvue::Program p{machine};
  int handle = -1;

  Opened() {
    machine.dos.setDrive('A', recording().folder.string());
    handle = machine.dos.open("A:\\HUNDRED.TQD", pc98::Dos::kRead);
    if (handle < 0) throw std::runtime_error("cannot open the recording");
  }
  ~Opened() { machine.dos.close(handle); }

  void openData() {
    p.control.inputHandle = handle;
    tapvue::inspectTrailer(p);
    p.reader.timeHigh = 0;
    tapvue::openReader(p, handle, p.file.dataStart, p.file.dataEnd);
  }
};

void plainRead(benchmark::State& state) {
  Opened o;
  std::vector<uint8_t> block(64 * 1024);
  for (auto _ : state) {
    o.machine.dos.seek(o.handle, 0, pc98::Dos::kFromStart);
    uint64_t sum = 0;
    int n;
    while ((n = o.machine.dos.read(o.handle, block.data(), static_cast<int>(block.size()))) > 0) {
      // Every byte is looked at once, as the reader looks at every unit.
      for (int i = 0; i < n; ++i) sum += block[static_cast<size_t>(i)];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * recording().bytes);
}

void readerForwards(benchmark::State& state) {
  Opened o;
  o.openData();
  int64_t records = 0;
  for (auto _ : state) {
    tapvue::seekTo(o.p, o.p.file.dataStart, 0);
    tapvue::KeyRecord r;
    records = 0;
    while (tapvue::readNext(o.p, r) == 0) ++records;
    benchmark::DoNotOptimize(records);
  }
  state.counters["records"] = static_cast<double>(records);
  state.SetBytesProcessed(state.iterations() * recording().bytes);
}

void readerBackwards(benchmark::State& state) {
  Opened o;
  o.openData();
  const int16_t endInterval = tapvue::timeHighOf(tapvue::findEndTime(o.p));
  int64_t records = 0;
  for (auto _ : state) {
    tapvue::seekTo(o.p, o.p.file.dataEnd + 3, endInterval);
    tapvue::KeyRecord r;
    records = 0;
    while (tapvue::readPrevious(o.p, r) == 0) ++records;
    benchmark::DoNotOptimize(records);
  }
  state.counters["records"] = static_cast<double>(records);
  state.SetBytesProcessed(state.iterations() * recording().bytes);
}

// Types the keys the viewer's commands ask for; polls find nothing, so a
// search runs to its end.
class BenchHost : public pc98::Host {
 public:
  std::deque<uint8_t> keys;  // key numbers, typed without SHIFT
  void waitForInput(pc98::Machine& m, pc98::WaitKind) override {
    if (keys.empty()) throw pc98::HostExit{9};
    m.keyboard.pressKey(keys.front(), m.keyboard.shiftState);
    keys.pop_front();
  }
  void poll(pc98::Machine&, pc98::PollKind, bool) override {}
  void bell(pc98::Machine&) override {}
  void waitForChild(pc98::Machine&, int, int) override {}
};

// The recording as a displayed file: the view set up as for a fresh file.
void setUpView(Opened& o) {
  o.openData();
  tapvue::setUpView(o.p);
}

// "/" with a pattern that is not in the recording (f.10, f.9): the search
// reads the whole recording from the top row of the window to its end.
void searchNotThere(benchmark::State& state) {
  Opened o;
  BenchHost host;
  o.machine.host = &host;
  setUpView(o);
  for (auto _ : state) {
    host.keys = {0x6B, 0x6A, 0x1C, 0x34};  // the pattern, RETURN, a key for the message
    tapvue::seekTo(o.p, o.p.file.dataStart, 0);
    const int found = tapvue::searchCommand(o.p);
    if (found != 0) state.SkipWithError("the pattern was found");
  }
  state.SetBytesProcessed(state.iterations() * recording().bytes);
}

// "G" on a fresh file: the end time is not known yet and no mark has been
// crossed, so the jump finds the end and reads forwards to the last window.
void jumpToEndFresh(benchmark::State& state) {
  Opened o;
  BenchHost host;
  o.machine.host = &host;
  for (auto _ : state) {
    state.PauseTiming();
    setUpView(o);
    o.machine.keyboard.shiftState = pc98::kShift;
    state.ResumeTiming();
    tapvue::jumpToTime(o.p, 0);
  }
  o.machine.keyboard.shiftState = 0;
  state.SetBytesProcessed(state.iterations() * recording().bytes);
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
  recording().folder = folder;

  tqgen::Options options;
  options.lengthTicks = 100LL * 3600 * 100;
  options.titleSjis = "BENCH";
  tqgen::Stats stats;
  std::string error;
  if (!tqgen::generateFile(options, (recording().folder / "HUNDRED.TQD").string(), &stats, error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }
  recording().bytes = stats.bytes;
  recording().units = stats.units;
  std::printf("a 100-hour recording: %lld bytes, %lld units, %lld key records, %lld marks\n",
              static_cast<long long>(stats.bytes), static_cast<long long>(stats.units),
              static_cast<long long>(stats.keyRecords), static_cast<long long>(stats.marks));

  benchmark::RegisterBenchmark("plain_sequential_read", plainRead)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("reader_forwards", readerForwards)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("reader_backwards", readerBackwards)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("search_not_there", searchNotThere)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("jump_G_fresh_file", jumpToEndFresh)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto plain = reporter.times.find("plain_sequential_read");
  if (plain != reporter.times.end() && plain->second > 0) {
    for (const char* name :
         {"reader_forwards", "reader_backwards", "search_not_there", "jump_G_fresh_file"}) {
      const auto it = reporter.times.find(name);
      if (it != reporter.times.end())
        std::printf("%s / plain_sequential_read = %.2f\n", name, it->second / plain->second);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(recording().folder, ignored);
  return 0;
}
