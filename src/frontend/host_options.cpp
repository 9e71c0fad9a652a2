// Host options and the machine set-up of a run.
#include "frontend/host_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "control/program_entry.h"
#include "data/file_format.h"
#include "pc98/machine.h"
#include "pc98/print_pages.h"
#include "program.h"

namespace tapvue {
namespace {

// Turns a run's leading "--" arguments into a HostOptions, readies a machine from it and runs the
// program there. parseHostOptions fills the options and leaves the arguments after them in
// programArgs; setUpMachine reads those fields to configure the driver tables, the serial line and
// the printer, in that order; runProgramOn then gives back the exit status. Before the printer
// takes a plain file, outputRefusal checks that the file is not one the run reads or a recording.
// Parsing and set-up stop at the first failure, returning false with the reason in `error`.
bool sameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  // Device and inode numbers together identify a file, so a link or another spelling of the path
  // still matches. An empty path, as of an option not given, matches nothing.
  return !path.empty() && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Whether a plain file begins as a keystroke data file of a kind we know.
bool holdsKeystrokeData(const std::string& path) {
  // Without blocking: a named pipe is no recording and must not hold us.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // A path that cannot be opened for reading counts as no recording.
  if (fd < 0) return false;
  struct stat st {};
  uint8_t head[3] = {};
  // The order matters: the read happens only once fstat has shown a regular file. A file of fewer
  // than three bytes gives a short read and counts as unrecognised, so identifyFile never sees a
  // partly filled head.
  const bool known = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                     ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head) &&
                     identifyFile(head) != FileKind::kUnrecognised;
  ::close(fd);
  return known;
}

// `scale` is written only on success, so a refused text leaves the caller's value as it was.
bool parseScale(const std::string& text, int& scale) {
  // Two characters at most keep v below 100, so it cannot overflow. "08" is accepted as 8; "10"
  // passes the digit loop and is refused by the range test.
  if (text.empty() || text.size() > 2) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 8) return false;
  scale = v;
  return true;
}

}  // namespace

// Options are stored as they are met, so after a false return `o` may be partly filled, while
// programArgs is assigned only on success. An option with a value that is given twice keeps the
// later value.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions& o, std::string& error) {
  size_t i = 0;
  // An option's value: "--name=VALUE" or the next argument.
  auto value = [&](const std::string& arg, const std::string& name, std::string& out) {
    // For "--aux=pty" the name has 5 characters, so arg[5] is '=' and the value is substr(6),
    // "pty". "--aux=" succeeds with an empty value.
    if (arg.size() > name.size() && arg[name.size()] == '=') {
      out = arg.substr(name.size() + 1);
      return true;
    }
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return false;
    }
    // The next argument is taken whatever it looks like, even if it begins with "--". Moving `i`
    // on keeps the main loop from reading the value as an option.
    out = args[++i];
    return true;
  };
  auto is = [](const std::string& arg, const char* name) {
    const std::string n(name);
    // The character after the name must be '=', so "--keys-text" does not match "--keys" and the
    // order of the tests below does not matter.
    return arg == n ||
           (arg.size() > n.size() && arg.compare(0, n.size(), n) == 0 && arg[n.size()] == '=');
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // `i` stays on this argument, which becomes the program's first: "-a", a lone "-" and an empty
    // string all end the host options here.
    if (a.size() < 2 || a[0] != '-' || a[1] != '-') break;
    if (a == "--") {
      // Stepped over, so that the separator itself is not handed to the program.
      ++i;
      break;
    }
    bool ok = true;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (is(a, "--keys")) {
      ok = value(a, "--keys", o.keysFile);
      // The flag, not the string, records that the option was given, so an empty value still
      // counts in the conflict test after the loop.
      o.haveKeysFile = true;
    } else if (is(a, "--keys-text")) {
      ok = value(a, "--keys-text", o.keysText);
      o.haveKeysText = true;
    } else if (is(a, "--shots")) {
      ok = value(a, "--shots", o.shotsDir);
      if (ok && o.shotsDir.empty()) {
        error = "--shots needs a folder";
        ok = false;
      }
    } else if (is(a, "--console-log")) {
      ok = value(a, "--console-log", o.consoleLog);
    } else if (is(a, "--driver-tables")) {
      ok = value(a, "--driver-tables", o.driverTables);
    } else if (is(a, "--aux")) {
      ok = value(a, "--aux", o.aux);
    } else if (is(a, "--printer")) {
      ok = value(a, "--printer", o.printer);
    } else if (is(a, "--scale")) {
      std::string s;
      ok = value(a, "--scale", s);
      if (ok && !parseScale(s, o.window.scale)) {
        error = "--scale takes a whole number from 1 to 8, not \"" + s + "\"";
        ok = false;
      }
    } else if (is(a, "--renderer")) {
      std::string s;
      ok = value(a, "--renderer", s);
      if (ok && s == "software") {
        o.window.acceleratedRenderer = false;
      } else if (ok && s == "accelerated") {
        o.window.acceleratedRenderer = true;
      } else if (ok) {
        error = "--renderer takes software or accelerated, not \"" + s + "\"";
        ok = false;
      }
    } else if (a == "--no-sound") {
      o.window.noSound = true;
    } else if (a == "--fullscreen") {
      o.window.fullscreen = true;
    } else if (a == "--swap-roll") {
      o.window.swapRoll = true;
    } else if (a == "--no-status") {
      o.window.noStatus = true;
    } else if (a == "--exit-on-end") {
      o.window.exitOnEnd = true;
    } else if (is(a, "--keys-by")) {
      std::string s;
      ok = value(a, "--keys-by", s);
      if (ok && s != "character" && s != "position") {
        error = "--keys-by takes character or position, not \"" + s + "\"";
        ok = false;
      }
      o.window.keysByPosition = s == "position";
    } else if (is(a, "--scroll-rate")) {
      std::string s;
      ok = value(a, "--scroll-rate", s);
      // No digit past the third is taken: a long one is refused, never formed.
      int rate = 0;
      // "1000" makes this false at once and the loop never runs; "250" is formed as 250 and then
      // refused by the range test.
      bool number = !s.empty() && s.size() <= 3;
      for (size_t k = 0; number && k < s.size(); ++k) {
        number = s[k] >= '0' && s[k] <= '9';
        if (number) rate = rate * 10 + (s[k] - '0');
      }
      if (ok && (!number || rate < 1 || rate > 200)) {
        error = "--scroll-rate takes rows a second from 1 to 200, not \"" + s + "\"";
        ok = false;
      }
      if (ok) o.window.scrollRate = rate;
    } else {
      error = "unknown option " + a +
              " (options end at the first argument without \"--\", "
              "or at a lone \"--\")";
      ok = false;
    }
    if (!ok) return false;
  }
  // Tested after the loop, so the two options conflict in either order.
  if (o.haveKeysFile && o.haveKeysText) {
    error = "give --keys or --keys-text, not both";
    return false;
  }
  // `i` is the first argument not consumed, or args.size() when none is left, which gives an empty
  // list.
  o.programArgs.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return true;
}

// The ranges and defaults are plain text here, not taken from the parser: a change to the limits
// in parseScale or of --scroll-rate must be repeated in this text.
std::string hostUsage() {
  return "usage: tapvue [host options] [--] [program arguments]\n"
         "\n"
         "Host options (they begin with \"--\" and come first; the rest is the program's\n"
         "own command line, as \"-a\" and a file-name pattern):\n"
         "  --headless            run without a window; keys come from a key script\n"
         "  --keys FILE           the key script, UTF-8 (see docs/key-script.md)\n"
         "  --keys-text TEXT      the key script given on the command line\n"
         "  --shots DIR           folder of the pictures of {SHOT:NAME} (default: .;\n"
         "                        made when missing)\n"
         "  --console-log FILE    every byte written to the console, as written\n"
         "  --driver-tables FILE  make the recorder driver resident with these tables\n"
         "  --aux SPEC            the serial line: none, DEVICE, pty or tcp:HOST:PORT\n"
         "  --printer SPEC        the printer: png:DIR or pdf:FILE (the virtual printer's\n"
         "                        pages; default png:.), FILE, \"|COMMAND\" or none\n"
         "  --scale N             window: scale of the screen at the start (1 to 8)\n"
         "  --renderer KIND       window: SDL's software renderer (software, the\n"
         "                        default) or its accelerated one (accelerated)\n"
         "  --no-sound            window: flash instead of sounding the bell\n"
         "  --fullscreen          window: start in full screen\n"
         "  --swap-roll           window: ROLL UP on Page Up, ROLL DOWN on Page Down\n"
         "  --keys-by MODE        window: character (default: printable keys give what the\n"
         "                        desktop's layout types) or position (the PC-9801 key there)\n"
         "  --no-status           window: no status strip under the screen\n"
         "  --exit-on-end         window: close as soon as the program ends\n"
         "  --scroll-rate N       window: rows a second of SHIFT + SPACE (default 10)\n"
         "  --help, --version\n"
         "\n"
         "Exit status: the program's own (1 when the pattern offered no file); 2 for a\n"
         "bad host option or key script; 3 when the key script is used up and the\n"
         "program waits for a key; 4 when pictures, the console log or a cut-and-write\n"
         "output could not be written; 128 + N after signal N (SIGTERM, SIGINT, SIGHUP),\n"
         "which ends the run as closing the window does.\n";
}

// An empty result means the path may be written; otherwise the text is a reason that setUpMachine
// puts after the printer's name.
std::string outputRefusal(const std::string& path, const HostOptions& o) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};  // a new file
  if (o.haveKeysFile && sameFile(st, o.keysFile)) return "it is the key script";
  if (sameFile(st, o.driverTables)) return "it is the driver table file";
  for (const std::string& a : o.programArgs) {
    // Arguments beginning with '-' are passed over as options. The others are compared as literal
    // paths, without expanding a pattern; recordings that a pattern would match are left to the
    // content test below.
    if (!a.empty() && a[0] != '-' && sameFile(st, a)) return "it is the file to view";
  }
  if (holdsKeystrokeData(path)) return "it is a keystroke data file, which it would destroy";
  return {};
}

// Steps done before a failure are not undone: when the printer is refused, the driver tables and
// serial line are already set.
bool setUpMachine(pc98::Machine& machine, const HostOptions& o, std::string& error) {
  machine.loadHostEnvironment();
  if (!o.driverTables.empty()) {
    std::string why;
    if (!machine.driver.loadTables(o.driverTables, why)) {
      error = "--driver-tables " + o.driverTables + ": " + why;
      return false;
    }
  }
  if (!o.aux.empty()) {
    std::string why;
    if (!machine.aux.configure(o.aux, why)) {
      error = "--aux " + o.aux + ": " + why;
      return false;
    }
    // A line of our own making is of use only once its peer knows where it is.
    if (!machine.aux.ptyPath().empty()) {
      std::fprintf(stderr, "tapvue: serial line at %s\n", machine.aux.ptyPath().c_str());
      std::fflush(stderr);
    }
  }
  {
    // Without a printer named, the virtual printer puts pages into the
    // current folder: a printout is never silently dropped.
    const std::string printer = o.printer.empty() ? pc98::PageOutput::kDefaultSetting : o.printer;
    std::string why;
    // A file the printout is appended to.
    const bool plainFile =
        printer != "none" && printer[0] != '|' && !pc98::PageOutput::recognises(printer);
    // Must come before configure, so that a refused file is never handed to the printer. For
    // pages, a command or "none", `why` stays empty and the test is skipped.
    if (plainFile) why = outputRefusal(printer, o);
    if (!why.empty()) {
      error = "--printer " + printer + ": " + why;
      return false;
    }
    if (!machine.printer.configure(printer, why)) {
      error = "--printer " + printer + ": " + why;
      return false;
    }
  }
  return true;
}

// `exited` may be null; otherwise it tells a ProgramExit (true) from a plain return of runProgram
// (false).
int runProgramOn(pc98::Machine& machine, const std::vector<std::string>& args, bool* exited) {
  Program program(machine);
  int status = 0;
  // Cleared before the run, so that it is defined even if another exception leaves this function;
  // only ProgramExit is caught here.
  if (exited) *exited = false;
  try {
    status = runProgram(program, args);
  } catch (const pc98::ProgramExit& e) {
    if (exited) *exited = true;
    return e.status;
  }
  // Reached only when runProgram returns normally. The message is made from `program`, so it has
  // to be built while that object still lives.
  std::fputs(nothingOfferedMessage(program).c_str(), stderr);
  return status;
}

}  // namespace tapvue
