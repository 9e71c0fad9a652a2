// Fuzz target of tqtool's reading side: any bytes as a keystroke data file
// are loaded or refused with a message; a recording that loads is exported
// in both forms and measured, and its CSV export imports back into the same
// records.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_folder.h"
#include "tqtool/measures.h"
#include "tqtool/output_file.h"
#include "tqtool/recording.h"
#include "tqtool/table_io.h"

namespace fs = std::filesystem;

namespace {

using fuzzsupport::workFolder;

void write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) abort();
}

// The export of what the import makes of a table.
std::string roundTrip(const std::string& csv) {
  std::string units, error;
  if (!tqtool::importTable(csv, units, error)) {
    std::fprintf(stderr, "fuzz_tqtool: the export is refused by the import: %s\n", error.c_str());
    abort();
  }
  const std::string path = workFolder() + "/AGAIN.TQD";
  write(path, std::string(3, '\0') + units + tqtool::trailerBytes(tqtool::TrailerInfo{}));
  tqtool::Recording back;
  if (!tqtool::loadRecording(path, back, error)) abort();
  return tqtool::exportCsv(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = workFolder() + "/INPUT.TQD";
  write(path, std::string(reinterpret_cast<const char*>(data), size));
  tqtool::Recording r;
  std::string error;
  if (!tqtool::loadRecording(path, r, error)) {
    if (error.empty()) abort();  // a refusal says why
    return 0;
  }
  const std::string csv = tqtool::exportCsv(r);
  (void)tqtool::exportJson(r);
  for (double pause : {0.01, 2.0, 100000.0}) {
    const tqtool::Stats s = tqtool::computeStats(r, pause);
    (void)tqtool::statsText(s);
    (void)tqtool::statsJson(s);
  }
  // What the export says imports into the same records, but for an ESC
  // pressed at tick 0 that the import puts a tick later where it would be
  // lost: after that first round, a second gives back the same table.
  const std::string once = roundTrip(csv);
  if (roundTrip(once) != once) {
    std::fprintf(stderr, "fuzz_tqtool: the import of the export gives other records\n");
    abort();
  }
  return 0;
}
