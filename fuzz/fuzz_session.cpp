// Fuzz target of a whole session: a recording and a key script, played by
// the headless runner through the whole program (the file question, every
// command of the timeline, the option menu, the prompts for numbers, times,
// names and titles, cut-and-write, clicks, the wheel and dropped files).
//
// The input is a 2-byte little-endian length n, then n bytes of the
// recording, then the key script (UTF-8 text, as --keys-text takes it).
// Besides ending without a fault, a run must keep its promises about files:
// the recording it was given is left byte for byte as it was, and every file
// that cut-and-write made is a whole keystroke data file (its trailer in
// place, whole record units before it). The machine is confined to a folder
// of its own, so that no name typed at a prompt reaches the rest of the host,
// and it has no command interpreter, so that no child program is started.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/program_entry.h"
#include "frontend/headless.h"
#include "frontend/key_script.h"
#include "fuzz_folder.h"
#include "pc98/machine.h"
#include "program.h"

namespace fs = std::filesystem;

namespace {

const std::string kInputName = "INPUT.TQD";

using fuzzsupport::workFolder;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t{static_cast<uint8_t>(s[at + i])} << (8 * i);
  return v;
}

// A file of the trailer kind as cut-and-write completes it: the magic, whole
// record units, a skip count of 0, and a trailer whose length field names
// the bytes from the version word on.
bool wholeOutput(const std::string& f) {
  if (f.size() < 3 + 4 + 2 + 2 || f[0] != 0 || f[1] != 0 || f[2] != 0) return false;
  const uint32_t length = le(f, f.size() - 2, 2);
  if (length < 4 || length + 4 + 3 > f.size()) return false;
  const size_t skipAt = f.size() - length - 4;
  return le(f, skipAt, 4) == 0 && (skipAt - 3) % 3 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t n = std::min<size_t>(data[0] | data[1] << 8, size - 2);
  const std::string recording(reinterpret_cast<const char*>(data + 2), n);
  const std::string script(reinterpret_cast<const char*>(data + 2 + n), size - 2 - n);
  std::vector<tapvue::ScriptEvent> events;
  std::string error;
  if (!tapvue::parseKeyScript(script, events, error)) return 0;

  const fs::path folder = workFolder();
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path(), ignored);
  {
    std::ofstream out(folder / kInputName, std::ios::binary);
    out.write(recording.data(), static_cast<std::streamsize>(recording.size()));
    if (!out) abort();
  }
  static std::FILE* messages = std::fopen("/dev/null", "w");

  {
    pc98::Machine machine(pc98::Clock::Mode::Simulated);
    machine.dos.confineTo(folder.string());
    machine.environment.clear();
    tapvue::HeadlessHost host(std::move(events), (folder / "shots").string(), messages);
    fs::create_directory(folder / "shots", ignored);
    machine.host = &host;
    try {
      tapvue::Program program(machine);
      tapvue::runProgram(program, {"-a", kInputName});
      host.finish(machine);
    } catch (const pc98::HostExit&) {
      // The script was used up while the program waited: the run's end.
    }
    machine.host = nullptr;
  }

  if (readFile(folder / kInputName) != recording) {
    std::fprintf(stderr, "fuzz_session: the recording was changed\n");
    abort();
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().filename() == kInputName) continue;
    if (!wholeOutput(readFile(entry.path()))) {
      std::fprintf(stderr, "fuzz_session: %s is not a whole keystroke data file\n",
                   entry.path().filename().c_str());
      abort();
    }
  }
  return 0;
}
