// tqgen: writes a generated keystroke recording (see docs/recordings.md).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc98/sjis.h"
#include "recording_generator.h"

namespace {

// Turns the command line into one tqgen::Options and hands it to tqgen::generateFile, which does
// the generating. parseArguments reads the arguments from left to right, so a later option
// overrides an earlier one of the same name, and it stops at the first error. main ends with 2 for
// bad arguments, 1 when the file cannot be generated and 0 otherwise; on success it prints the
// counts that came back in Stats.
const char kUsage[] =
    "usage: tqgen [options] OUTPUT\n"
    "Writes a generated keystroke recording to OUTPUT.\n"
    "\n"
    "  --kind trailer|header   trailer file (default) or recorder-header file\n"
    "  --length LENGTH         recorded time: 90, 90s, 5m, 2h, 1h30m (default 3m;\n"
    "                          at most about 109h, 600 intervals of 655.36 s)\n"
    "  --seed N                seed of the typist (default 1); the same options and\n"
    "                          seed give the same file\n"
    "  --title TEXT            the trailer's title, UTF-8, stored in Shift-JIS\n"
    "                          (default: empty)\n"
    "  --start 'YY-MM-DD HH:MM:SS'  the start time (default 93-04-04 10:20:30)\n"
    "  --version HEX           the trailer's version word (default 0203: QARN 0.3;\n"
    "                          01xx has no start time)\n"
    "  --marks next|numbered|mixed  interval marks as FFFFh, as numbers, or both\n"
    "                          at random (default mixed)\n"
    "  --keys-only             no event, parameter or extended key records\n"
    "  --any-event-bytes       about one 7Dh event in three leaves other bytes\n"
    "                          than FEh in the units after it\n"
    "  --zero-fill N           N all-zero units after the data\n"
    "  --no-trailer            a trailer file whose trailer length is 0\n"
    "  --damaged               overwrite the magic and cut the file inside a unit\n"
    "  --help                  this text\n";

// The result is false so that a bool function can report and give up in one statement.
bool fail(const std::string& message) {
  std::fprintf(stderr, "tqgen: %s\n", message.c_str());
  return false;
}

// "93-04-04 10:20:30" gives {93, 4, 4, 10, 20, 30}, and a T may stand in place of the space. When
// a later field is out of range the earlier ones are already stored, so out is meaningful only
// after a true result.
bool parseStart(const std::string& text, std::array<uint8_t, 6>& out) {
  int v[6];
  char a, b, c, d;
  int used = 0;
  // The ten counted conversions are six numbers and four separators; the starred set eats one
  // space or T uncounted, and %n does not count either. Comparing used with the length rejects
  // trailing text such as "10:20:30x".
  if (std::sscanf(text.c_str(), "%d%c%d%c%d%*1[ T]%d%c%d%c%d%n", &v[0], &a, &v[1], &b, &v[2], &v[3],
                  &c, &v[4], &d, &v[5], &used) != 10 ||
      used != static_cast<int>(text.size()) || a != '-' || b != '-' || c != ':' || d != ':')
    return false;
  const int limits[6] = {99, 12, 31, 23, 59, 59};
  // The lower bound matters because %d accepts a sign: in "93--4-04" the first minus is the
  // separator and the month reads as -4.
  for (int i = 0; i < 6; ++i) {
    if (v[i] < 0 || v[i] > limits[i]) return false;
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(v[i]);
  }
  return true;
}

// Returns false after fail has printed the reason. --help returns true at once, so output may
// still be empty then and the arguments after it are not looked at.
bool parseArguments(int argc, char** argv, tqgen::Options& o, std::string& output, bool& help) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i past the value, so the loop does not take it for an option or the output name. A
    // value may therefore begin with a dash.
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return fail(arg + " needs a value");
      v = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      help = true;
      return true;
    } else if (arg == "--kind") {
      if (!value(v)) return false;
      if (v == "trailer")
        o.kind = tqgen::Kind::kTrailer;
      else if (v == "header")
        o.kind = tqgen::Kind::kRecorderHeader;
      else
        return fail("--kind is trailer or header, not " + v);
    } else if (arg == "--length") {
      if (!value(v)) return false;
      const int64_t ticks = tqgen::parseLength(v);
      if (ticks < 0) return fail("bad length " + v + " (try 90s, 5m, 2h or 1h30m)");
      // 600 intervals of 655.36 s are 393216 s, or 109 h 13 min 36 s.
      if (ticks > tqgen::kMaxLengthTicks)
        return fail("a recording holds at most 600 intervals (about 109 hours)");
      o.lengthTicks = ticks;
    } else if (arg == "--seed") {
      if (!value(v)) return false;
      char* end = nullptr;
      o.seed = std::strtoull(v.c_str(), &end, 10);
      // For "12x" end stops at the x. Empty text needs its own test, because there end already
      // points at the terminator.
      if (v.empty() || *end != 0) return fail("bad seed " + v);
    } else if (arg == "--title") {
      if (!value(v)) return false;
      o.titleSjis = pc98::toSjis(v);
      // Measured after the conversion, since the limit is in stored bytes: a kana takes three
      // bytes in UTF-8 but two in Shift-JIS, so 205 of them just fit.
      if (o.titleSjis.size() > 410) return fail("the title is longer than 410 bytes in Shift-JIS");
    } else if (arg == "--start") {
      if (!value(v)) return false;
      if (!parseStart(v, o.startTime)) return fail("bad start time " + v + " (YY-MM-DD HH:MM:SS)");
    } else if (arg == "--version") {
      if (!value(v)) return false;
      char* end = nullptr;
      const unsigned long word = std::strtoul(v.c_str(), &end, 16);
      // The range is checked before the cast to 16 bits, which would otherwise turn 10203 into
      // 0203.
      if (v.empty() || *end != 0 || word > 0xFFFF) return fail("bad version word " + v);
      o.version = static_cast<uint16_t>(word);
    } else if (arg == "--marks") {
      if (!value(v)) return false;
      if (v == "next")
        o.marks = tqgen::MarkStyle::kNext;
      else if (v == "numbered")
        o.marks = tqgen::MarkStyle::kNumbered;
      else if (v == "mixed")
        o.marks = tqgen::MarkStyle::kMixed;
      else
        return fail("--marks is next, numbered or mixed, not " + v);
    } else if (arg == "--keys-only") {
      o.events = false;
    } else if (arg == "--any-event-bytes") {
      o.anyEventBytes = true;
    } else if (arg == "--zero-fill") {
      if (!value(v)) return false;
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != 0 || n < 0 || n > 1000000) return fail("bad zero-fill count " + v);
      o.zeroFillUnits = static_cast<int>(n);
    } else if (arg == "--no-trailer") {
      o.trailer = false;
    } else if (arg == "--damaged") {
      o.damaged = true;
    } else if (!arg.empty() && arg[0] == '-') {
      // This test has to stay behind the known options, as it catches whatever else starts with a
      // dash.
      return fail("unknown option " + arg + " (see --help)");
    } else if (!output.empty()) {
      return fail("only one output file, please");
    } else {
      output = arg;
    }
  }
  if (output.empty() && !help) return fail("no output file given (see --help)");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tqgen::Options options;
  std::string output;
  bool help = false;
  if (!parseArguments(argc, argv, options, output, help)) return 2;
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  tqgen::Stats stats;
  std::string error;
  if (!tqgen::generateFile(options, output, &stats, error)) return fail(error), 1;
  // lastTime is split as hundredths of a second: 18005 prints as 180.05, where the padding to two
  // digits keeps it from reading 180.5.
  std::printf("%s: %lld bytes, %lld units, %lld key records, %lld marks, %lld.%02lld s\n",
              output.c_str(), static_cast<long long>(stats.bytes),
              static_cast<long long>(stats.units), static_cast<long long>(stats.keyRecords),
              static_cast<long long>(stats.marks), static_cast<long long>(stats.lastTime / 100),
              static_cast<long long>(stats.lastTime % 100));
  return 0;
}
