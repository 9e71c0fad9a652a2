// tqtool: the companion of the viewer on the command line. It records,
// exports, imports, measures, reports and renders keystroke data files with
// the viewer's own reader, key tables and renderer.
//
// Exit status: 0 done, 1 the input cannot be read or the output cannot be
// written, 2 bad arguments. Every file is written under a temporary name and
// renamed once complete.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "data/file_format.h"
#include "pc98/sjis.h"
#include "tqtool/measures.h"
#include "tqtool/output_file.h"
#include "tqtool/record_frontends.h"
#include "tqtool/recorder.h"
#include "tqtool/recording.h"
#include "tqtool/render_pages.h"
#include "tqtool/report.h"
#include "tqtool/table_io.h"

namespace tqtool {
namespace {

constexpr int kBadArguments = 2, kFailed = 1;

const char* const kUsage =
    "usage: tqtool COMMAND ...\n"
    "  record OUT.TQD [--title TEXT] [--device /dev/input/eventN] [--swap-roll] [--replace]\n"
    "  export FILE [--format csv|json] [--output OUT]\n"
    "  import IN.csv OUT.TQD [--title TEXT] [--start 'YY-MM-DD HH:MM:SS']\n"
    "  stats FILE [--pause S] [--json]\n"
    "  report FILE OUT.pdf [--png DIR] [--pause S]\n"
    "  render FILE OUT.pdf|OUT.png [--seconds-per-row S]\n"
    "tqtool COMMAND --help tells more.\n";

struct Command {
  const char* name;
  const char* help;
};
const Command kCommands[] = {
    {"record",
     "usage: tqtool record OUT.TQD [--title TEXT] [--device /dev/input/eventN] [--swap-roll]\n"
     "                     [--replace]\n"
     "Records every key press and release into a keystroke data file, in ticks of 10 ms,\n"
     "from a window of its own (keys by position, as the viewer's window maps them) or,\n"
     "with --device, from a Linux keyboard device. The window shows the time and the keys;\n"
     "closing it, CTRL-C or SIGTERM ends the recording with a complete file.\n"
     "  --title TEXT    the title in the trailer (UTF-8, stored as Shift-JIS)\n"
     "  --device PATH   record from a Linux input device through libevdev\n"
     "  --swap-roll     ROLL UP on Page Up and ROLL DOWN on Page Down\n"
     "  --replace       record over OUT.TQD when it exists (refused otherwise)\n"},
    {"export",
     "usage: tqtool export FILE [--format csv|json] [--output OUT]\n"
     "One row per record in reading order, with the columns\n"
     "time_s,interval,kind,code,key,char,dwell_s,flight_s (kind: press, release, event,\n"
     "param, extended, mark, skip). Writes to standard output unless --output is given.\n"},
    {"import",
     "usage: tqtool import IN.csv OUT.TQD [--title TEXT] [--start 'YY-MM-DD HH:MM:SS']\n"
     "Makes a keystroke data file from a table as export writes it, or from the plain\n"
     "form press_ms,release_ms,key (one key a row, times in ms, the key as a character\n"
     "or a name). Without --start the file has no start time (version 01FFh).\n"},
    {"stats",
     "usage: tqtool stats FILE [--pause S] [--json]\n"
     "Presses, duration, keys per minute, inter-key interval median and quartiles,\n"
     "pauses of at least S seconds (default 2) by context, bursts between pauses,\n"
     "dwell median by key. --json gives the same as one object.\n"},
    {"report",
     "usage: tqtool report FILE OUT.pdf [--png DIR] [--pause S]\n"
     "A PDF of the statistics and the plots of inter-key intervals (log scale), keys per\n"
     "minute over time, burst lengths and dwell by key; --png DIR also writes each plot\n"
     "as DIR/intervals.png, keys-per-minute.png, bursts.png and dwell.png.\n"},
    {"render",
     "usage: tqtool render FILE OUT.pdf|OUT.png [--seconds-per-row S]\n"
     "The whole recording as pages of timeline rows drawn by the viewer's renderer, one\n"
     "page per screen of eight rows, with the page number and the row times in the\n"
     "margin. A PNG output is one file per page (OUT-001.png, ...; OUT.png for one page).\n"
     "  --seconds-per-row S   0.01 to 327.67 (default 3)\n"},
};

int bad(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "tqtool %s: %s\n(tqtool %s --help tells more)\n", command.c_str(),
               message.c_str(), command.c_str());
  return kBadArguments;
}

int failed(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "tqtool %s: %s\n", command.c_str(), message.c_str());
  return kFailed;
}

// The arguments of a command: positional ones and options with a value or
// without. Unknown options are bad arguments.
struct Arguments {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  bool help = false;
  std::string error;

  const std::string* get(const std::string& name) const {
    const std::string* found = nullptr;
    for (const auto& [n, v] : options)
      if (n == name) found = &v;
    return found;
  }
  bool has(const std::string& name) const { return get(name) != nullptr; }
};

Arguments parse(int argc, char** argv, const std::vector<std::string>& withValue,
                const std::vector<std::string>& flags) {
  Arguments a;
  for (int i = 2; i < argc; ++i) {
    const std::string s = argv[i];
    if (s == "--help" || s == "-h") {
      a.help = true;
    } else if (s.rfind("--", 0) == 0 && s.size() > 2) {
      std::string name = s, value;
      const size_t eq = s.find('=');
      const bool inline_ = eq != std::string::npos;
      if (inline_) {
        name = s.substr(0, eq);
        value = s.substr(eq + 1);
      }
      bool known = false;
      for (const std::string& w : withValue) {
        if (name != w) continue;
        known = true;
        if (!inline_) {
          if (i + 1 >= argc) {
            a.error = name + " needs a value";
            return a;
          }
          value = argv[++i];
        }
        a.options.emplace_back(name, value);
      }
      for (const std::string& f : flags) {
        if (name != f) continue;
        known = true;
        if (inline_) {
          a.error = name + " takes no value";
          return a;
        }
        a.options.emplace_back(name, "");
      }
      if (!known) {
        a.error = "unknown option " + name;
        return a;
      }
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

bool parsePositiveSeconds(const std::string& s, double& v, double low, double high) {
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == '\0' && std::isfinite(v) && v >= low && v <= high;
}

// The longest table read: a bound for inputs that never end (/dev/zero) or
// that no recording could come from.
constexpr size_t kMaxTableBytes = size_t{1} << 30;

// The whole of a file (a pipe too), or why it cannot be had.
bool readWholeFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  text.clear();
  std::vector<char> block(1 << 16);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    if (text.size() + got > kMaxTableBytes) {
      error = path + ": longer than 1 GiB, too long for a table of a recording";
      return false;
    }
    text.append(block.data(), got);
  }
  if (in.bad()) {
    error = path + ": cannot be read";
    return false;
  }
  return true;
}

// Whether two names stand for the same existing file: an output written
// there would replace the input it is made from.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

bool titleOption(const Arguments& a, TrailerInfo& t, std::string& error) {
  if (const std::string* title = a.get("--title")) {
    t.titleSjis = pc98::toSjis(*title);
    if (t.titleSjis.size() > kMaxTitleBytes) {
      error = "the title is longer than " + std::to_string(kMaxTitleBytes) + " bytes in Shift-JIS";
      return false;
    }
    if (t.titleSjis.find('\0') != std::string::npos) {
      error = "the title holds a NUL";
      return false;
    }
  }
  return true;
}

int runRecord(int argc, char** argv) {
  const Arguments a = parse(argc, argv, {"--title", "--device"}, {"--swap-roll", "--replace"});
  if (!a.error.empty()) return bad("record", a.error);
  if (a.positional.size() != 1) return bad("record", "give one output file");
  // A recording is the one output nobody can make again: an existing file
  // (a link or anything else by that name too) is recorded over only when
  // asked.
  std::error_code ec;
  if (!a.has("--replace") && std::filesystem::symlink_status(a.positional[0], ec).type() !=
                                 std::filesystem::file_type::not_found) {
    return bad("record", a.positional[0] + " exists; give --replace to record over it");
  }
  RecordOptions o;
  o.outPath = a.positional[0];
  o.swapRoll = a.has("--swap-roll");
  if (const std::string* d = a.get("--device")) o.device = *d;
  if (const std::string* t = a.get("--title")) o.titleUtf8 = *t;
  TrailerInfo trailer;
  std::string error;
  if (!titleOption(a, trailer, error)) return bad("record", error);
  trailer.version = 0x0203;
  startTimeNow(trailer.startTime);
  return o.device.empty() ? recordFromWindow(o, trailer) : recordFromDevice(o, trailer);
}

int runExport(int argc, char** argv) {
  const Arguments a = parse(argc, argv, {"--format", "--output"}, {});
  if (!a.error.empty()) return bad("export", a.error);
  if (a.positional.size() != 1) return bad("export", "give one keystroke data file");
  const std::string format = a.get("--format") ? *a.get("--format") : "csv";
  if (format != "csv" && format != "json") return bad("export", "--format is csv or json");
  Recording r;
  std::string error;
  if (!loadRecording(a.positional[0], r, error)) return failed("export", error);
  const std::string text = format == "csv" ? exportCsv(r) : exportJson(r);
  if (const std::string* out = a.get("--output")) {
    if (sameFile(*out, a.positional[0]))
      return bad("export", *out + " is the file exported; give the output another name");
    if (!writeWholeFile(*out, text, error)) return failed("export", error);
    return 0;
  }
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return failed("export", "standard output cannot be written");
  return 0;
}

bool parseStartTime(const std::string& s, uint8_t out[6]) {
  int v[6];
  char tail;
  if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &tail) != 6)
    return false;
  const int high[6] = {99, 12, 31, 23, 59, 59}, low[6] = {0, 1, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    if (v[i] < low[i] || v[i] > high[i]) return false;
    out[i] = static_cast<uint8_t>(v[i]);
  }
  return true;
}

int runImport(int argc, char** argv) {
  const Arguments a = parse(argc, argv, {"--title", "--start"}, {});
  if (!a.error.empty()) return bad("import", a.error);
  if (a.positional.size() != 2) return bad("import", "give the table and the output file");
  TrailerInfo trailer;
  std::string error;
  if (!titleOption(a, trailer, error)) return bad("import", error);
  trailer.version = 0x01FF;
  if (const std::string* start = a.get("--start")) {
    if (!parseStartTime(*start, trailer.startTime))
      return bad("import", "--start is 'YY-MM-DD HH:MM:SS'");
    trailer.version = 0x0203;
  }
  if (sameFile(a.positional[0], a.positional[1]))
    return bad("import", a.positional[1] + " is the table imported; give the output another name");
  std::string text, units;
  if (!readWholeFile(a.positional[0], text, error)) return failed("import", error);
  if (!importTable(text, units, error)) return failed("import", a.positional[0] + ": " + error);
  if (!writeWholeFile(a.positional[1], std::string(3, '\0') + units + trailerBytes(trailer), error))
    return failed("import", error);
  return 0;
}

bool pauseOption(const Arguments& a, double& pause, std::string& error) {
  pause = 2.0;
  if (const std::string* p = a.get("--pause")) {
    if (!parsePositiveSeconds(*p, pause, 0.01, 100000)) {
      error = "--pause is a number of seconds from 0.01 on";
      return false;
    }
  }
  return true;
}

int runStats(int argc, char** argv) {
  const Arguments a = parse(argc, argv, {"--pause"}, {"--json"});
  if (!a.error.empty()) return bad("stats", a.error);
  if (a.positional.size() != 1) return bad("stats", "give one keystroke data file");
  double pause;
  std::string error;
  if (!pauseOption(a, pause, error)) return bad("stats", error);
  Recording r;
  if (!loadRecording(a.positional[0], r, error)) return failed("stats", error);
  const Stats s = computeStats(r, pause);
  const std::string text = a.has("--json") ? statsJson(s) : statsText(s);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : kFailed;
}

int runReport(int argc, char** argv) {
  const Arguments a = parse(argc, argv, {"--png", "--pause"}, {});
  if (!a.error.empty()) return bad("report", a.error);
  if (a.positional.size() != 2) return bad("report", "give the keystroke data file and OUT.pdf");
  double pause;
  std::string error;
  if (!pauseOption(a, pause, error)) return bad("report", error);
  if (sameFile(a.positional[0], a.positional[1]))
    return bad("report", a.positional[1] + " is the recording; give the report another name");
  Recording r;
  if (!loadRecording(a.positional[0], r, error)) return failed("report", error);
  const Stats s = computeStats(r, pause);
  if (!writeReport(r, s, a.positional[1], a.get("--png") ? *a.get("--png") : "", error))
    return failed("report", error);
  return 0;
}

int runRender(int argc, char** argv) {
  const Arguments a = parse(argc, argv, {"--seconds-per-row"}, {});
  if (!a.error.empty()) return bad("render", a.error);
  if (a.positional.size() != 2)
    return bad("render", "give the keystroke data file and OUT.pdf or OUT.png");
  const std::string& out = a.positional[1];
  const auto endsWith = [&](const char* ext) {
    const size_t n = std::strlen(ext);
    if (out.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(out[out.size() - n + i])) != ext[i]) return false;
    return true;
  };
  if (sameFile(a.positional[0], out))
    return bad("render", out + " is the recording; give the pages another name");
  RenderOptions o;
  if (endsWith(".png")) {
    o.png = true;
  } else if (!endsWith(".pdf")) {
    return bad("render", "the output is a .pdf or a .png file");
  }
  if (const std::string* s = a.get("--seconds-per-row")) {
    double seconds;
    if (!parsePositiveSeconds(*s, seconds, 0.01, 327.67))
      return bad("render", "--seconds-per-row is 0.01 to 327.67");
    o.rowTicks = static_cast<int>(std::lround(seconds * 100));
  }
  RenderHooks hooks;
  const bool terminal = isatty(2);
  int shown = -1;
  if (terminal) {
    hooks.progress = [&shown](int64_t done, int64_t total) {
      const int percent = static_cast<int>(done * 100 / total);
      if (percent == shown) return;
      shown = percent;
      const int filled = percent * 40 / 100;
      std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                   std::string(static_cast<size_t>(40 - filled), '.').c_str(), percent);
    };
  }
  RenderResult result;
  std::string error;
  const int status = renderRecording(a.positional[0], out, o, hooks, result, error);
  if (terminal && shown >= 0) std::fprintf(stderr, "\n");
  if (status != 0) return failed("render", error);
  std::fprintf(stderr, "tqtool render: %zu rows on %d pages", result.rowStarts.size(),
               result.pages);
  if (result.files.size() == 1) std::fprintf(stderr, " into %s", result.files[0].c_str());
  if (result.files.size() > 1)
    std::fprintf(stderr, " into %s to %s", result.files.front().c_str(),
                 result.files.back().c_str());
  std::fprintf(stderr, "\n");
  return 0;
}

}  // namespace
}  // namespace tqtool

namespace tqtool {
namespace {
int runCommand(int argc, char** argv);
}
}  // namespace tqtool

int main(int argc, char** argv) {
  const int status = tqtool::runCommand(argc, argv);
  tqtool::releaseDrawingCaches();
  return status;
}

namespace tqtool {
namespace {

int runCommand(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kBadArguments;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (const Command& c : kCommands) {
    if (command != c.name) continue;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
        std::fputs(c.help, stdout);
        return 0;
      }
    }
    if (command == "record") return runRecord(argc, argv);
    if (command == "export") return runExport(argc, argv);
    if (command == "import") return runImport(argc, argv);
    if (command == "stats") return runStats(argc, argv);
    if (command == "report") return runReport(argc, argv);
    return runRender(argc, argv);
  }
  std::fprintf(stderr, "tqtool: unknown command %s\n%s", command.c_str(), kUsage);
  return kBadArguments;
}

}  // namespace
}  // namespace tqtool
