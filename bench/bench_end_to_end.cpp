// End to end: build/tapvue --headless with a console log, as a whole process,
// against the plain read of the same file in 64 KiB blocks (plain_read, a
// process too), in turn, on 100-hour recordings with mixed and with all-FFFFh
// marks: a search forwards and (after "G") upwards for keys that are not
// there, "G" and a jump to the middle on a fresh file. Prints the medians and
// the median of the ratios pair by pair; then the time of a headless run from
// its start to its first picture, against `true` in turn.
//
// usage: bench_end_to_end [RUNS]   (default 9 runs of each command)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recording_generator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the command with its output thrown away; the wall time in seconds,
// or -1 when it could not be started or did not end with status 0.
double timeRun(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Pairing {
  double a = 0, b = 0, ratio = 0;
  bool ok = true;
};

// A and B in turn, after one run of each that is not counted; beforeA (when
// given) runs before each run of A, untimed.
Pairing pair(const std::vector<std::string>& a, const std::vector<std::string>& b, int runs,
             const std::function<void()>& beforeA = nullptr) {
  Pairing out;
  if (beforeA) beforeA();
  if (timeRun(a) < 0 || timeRun(b) < 0) {
    out.ok = false;
    return out;
  }
  std::vector<double> as, bs, ratios;
  for (int i = 0; i < runs; ++i) {
    if (beforeA) beforeA();
    const double ta = timeRun(a);
    const double tb = timeRun(b);
    if (ta < 0 || tb <= 0) {
      out.ok = false;
      return out;
    }
    as.push_back(ta);
    bs.push_back(tb);
    ratios.push_back(ta / tb);
  }
  out.a = median(as);
  out.b = median(bs);
  out.ratio = median(ratios);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string tapvue = TAPVUE_PROGRAM;
  const std::string plainRead = TAPVUE_PLAIN_READ;
  std::string folder = (fs::temp_directory_path() / "tapvue-e2e-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "bench_end_to_end: cannot make a temporary folder\n");
    return 1;
  }
  struct Marks {
    const char* name;
    tqgen::MarkStyle style;
  };
  const Marks markStyles[] = {{"mixed marks", tqgen::MarkStyle::kMixed},
                              {"all-FFFFh marks", tqgen::MarkStyle::kNext}};
  struct Case {
    const char* name;
    const char* keys;
  };
  const Case cases[] = {
      {"search forwards, absent", "y/{F10}{F9}{RET}xq"},
      {"G, then search upwards, absent", "yG/{F10}{F9}{SHIFT+RET}xq"},
      {"G on a fresh file", "yGq"},
      {"180000g (the middle) on a fresh file", "y180000gq"},
  };
  double worst = 0;
  for (const Marks& m : markStyles) {
    tqgen::Options options;
    options.lengthTicks = 100LL * 3600 * 100;
    options.marks = m.style;
    tqgen::Stats stats;
    std::string error;
    const std::string file = folder + "/HUNDRED.TQD";
    if (!tqgen::generateFile(options, file, &stats, error)) {
      std::fprintf(stderr, "bench_end_to_end: %s\n", error.c_str());
      return 1;
    }
    std::printf("a 100-hour recording with %s: %lld bytes, %lld units\n", m.name,
                static_cast<long long>(stats.bytes), static_cast<long long>(stats.units));
    for (const Case& c : cases) {
      const Pairing r = pair({tapvue, "--headless", "--console-log", folder + "/console.log",
                              "--keys-text", c.keys, file},
                             {plainRead, file}, runs);
      if (!r.ok) {
        std::printf("  %-40s failed to run\n", c.name);
        worst = 1e9;
        continue;
      }
      std::printf("  %-40s %7.2f ms, plain read %5.2f ms, ratio %.2f\n", c.name, r.a * 1e3,
                  r.b * 1e3, r.ratio);
      worst = std::max(worst, r.ratio);
    }
  }
  std::printf("largest ratio: %.2f (goal: at most 3, moonshot 1.5)\n", worst);

  // From the start of a headless run to its first picture (and its end),
  // against the smallest whole process there is, `true`, in turn: at the
  // file question, and of the first screen of the timeline.
  const std::vector<std::string> baseline = {"/bin/true"};
  // Each run writes its picture anew, as a first picture is: replacing the
  // files of the run before would time the file system's truncation too.
  auto removePictures = [&folder] {
    std::error_code ignored;
    for (const char* ext : {".png", ".txt", ".gvram", ".status.txt"}) {
      fs::remove(folder + "/first" + ext, ignored);
    }
  };
  struct FirstPicture {
    const char* name;
    const char* keys;
  };
  for (const FirstPicture& f : {FirstPicture{"at the file question", "{SHOT:first}q"},
                                FirstPicture{"of the timeline", "y{SHOT:first}q"}}) {
    const Pairing r = pair(
        {tapvue, "--headless", "--shots", folder, "--keys-text", f.keys, folder + "/HUNDRED.TQD"},
        baseline, runs, removePictures);
    if (!r.ok) {
      std::printf("headless start to first picture %s: failed to run\n", f.name);
      continue;
    }
    std::printf(
        "headless start to first picture %s: %.2f ms (goal: under 3 ms); true %.2f ms, "
        "ratio %.2f\n",
        f.name, r.a * 1e3, r.b * 1e3, r.ratio);
  }
  // The same run without the picture, and the plain read, for scale.
  std::vector<double> bare, plain;
  const std::vector<std::string> noPicture = {tapvue, "--headless", "--keys-text", "q",
                                              folder + "/HUNDRED.TQD"};
  for (int i = 0; i < runs; ++i) {
    bare.push_back(timeRun(noPicture));
    plain.push_back(timeRun({plainRead, folder + "/HUNDRED.TQD"}));
  }
  std::printf("  the same run without a picture: %.2f ms; the plain read: %.2f ms\n",
              median(bare) * 1e3, median(plain) * 1e3);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
