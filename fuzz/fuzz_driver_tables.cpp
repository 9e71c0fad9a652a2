// Fuzz target of the conversion table files of --driver-tables: any bytes as
// a table file are loaded or refused with a message; tables that load are
// looked up for every key code under every set of special keys, as the
// renderer draws their labels.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "display/key_tables.h"
#include "fuzz_folder.h"
#include "pc98/machine.h"
#include "platform/driver_services.h"

namespace fs = std::filesystem;

namespace {

const std::string& tableFile() {
  static const std::string path = fuzzsupport::workFolder() + "/tables.txt";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(tableFile(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) abort();
  }
  pc98::Machine machine;
  std::string error;
  if (!machine.driver.loadTables(tableFile(), error)) {
    if (error.empty()) abort();  // a refusal says why
    return 0;
  }
  tapvue::KeyTables tables;
  for (int set = 0; set < pc98::RecorderDriver::kTableSets; ++set) {
    if (tapvue::driverKeyTable(machine, set, tables.tableAddress) != 0) continue;
    tables.keyTableMode = tapvue::KeyTableMode::kDriverTable;
    for (int state = 0; state < 32; ++state) {
      for (int code = 0; code < 0x80; ++code) {
        int colour = 7;
        const tapvue::GlyphList g = tapvue::keyGlyphs(tables, machine, static_cast<uint16_t>(state),
                                                      static_cast<uint8_t>(code), colour);
        if (g.count < 0 || g.count > tapvue::kMaxLabelGlyphs) abort();
      }
    }
  }
  return 0;
}
