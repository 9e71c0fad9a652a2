// Fuzz target of tqtool's import: any text as a table (the export's columns or
// the plain press_ms,release_ms,key form) is imported or refused with a line
// named. A table that is taken must give a recording that the viewer's reader
// reads to its end, and exporting that recording and importing the export
// must give back the same records.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_folder.h"
#include "tqtool/output_file.h"
#include "tqtool/recording.h"
#include "tqtool/table_io.h"

namespace fs = std::filesystem;

namespace {

using fuzzsupport::workFolder;

tqtool::Recording load(const std::string& units) {
  const std::string path = workFolder() + "/IMPORT.TQD";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(3, '\0') << units << tqtool::trailerBytes(tqtool::TrailerInfo{});
    if (!out) abort();
  }
  tqtool::Recording r;
  std::string error;
  if (!tqtool::loadRecording(path, r, error)) {
    std::fprintf(stderr, "fuzz_import: an imported table does not read back: %s\n", error.c_str());
    abort();
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string units, error;
  if (!tqtool::importTable(text, units, error)) {
    if (error.empty() || error.rfind("line ", 0) != 0) abort();  // refusals name their line
    return 0;
  }
  if (units.size() % 3 != 0) abort();
  const tqtool::Recording first = load(units);
  // The export of what was imported is a table in our own form: it imports
  // without fault and stands for the same records.
  std::string again;
  if (!tqtool::importTable(tqtool::exportCsv(first), again, error)) {
    std::fprintf(stderr, "fuzz_import: the export of an import is refused: %s\n", error.c_str());
    abort();
  }
  if (tqtool::exportCsv(load(again)) != tqtool::exportCsv(first)) {
    std::fprintf(stderr, "fuzz_import: export and import do not give back the same records\n");
    abort();
  }
  return 0;
}
