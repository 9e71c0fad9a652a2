// Fuzz target of the keystroke data file: any bytes as a file are told by
// kind, summarised and read forwards and backwards through a display filter,
// with the extras, the zero-filler test and the end time. The only way out
// allowed besides returning is the program's fatal exit for marks of 600 and
// more.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "data/file_format.h"
#include "data/reader.h"
#include "fuzz_folder.h"
#include "pc98/machine.h"
#include "program.h"

namespace {

using fuzzsupport::workFolder;

void exercise(tapvue::Program& p, const uint8_t* data, size_t size) {
  using namespace tapvue;
  const int handle = p.machine.dos.open("A:\\INPUT.TQD", pc98::Dos::kRead);
  if (handle < 0) abort();
  uint8_t first[3];
  if (p.machine.dos.read(handle, first, 3) != 3) abort();
  p.control.inputHandle = handle;
  switch (identifyFile(first)) {
    case FileKind::kRecorderHeader:
      inspectRecorderHeader(p.machine, p.control.inputHandle, p.file);
      break;
    case FileKind::kTrailer:
      inspectTrailer(p.machine, p.control.inputHandle, p.file);
      break;
    case FileKind::kUnrecognised:
      p.file.dataStart = 0;
      p.file.dataEnd =
          findDataEnd(p.machine, p.control.inputHandle, static_cast<int32_t>(size) - 3);
      break;
  }
  if (p.file.dataEnd < 3 || p.file.dataEnd > static_cast<int32_t>(size < 3 ? 3 : size)) abort();

  p.reader.filterFlags = static_cast<uint16_t>(data[size - 1] | data[size / 2] << 8);
  p.reader.timeHigh = 0;
  openReader(readerOf(p), handle, p.file.dataStart, p.file.dataEnd);
  const bool takeExtras = data[0] & 1;
  KeyRecord r;
  size_t n = 0;
  while (readRecord(readerOf(p), r)) {
    if (p.reader.readerOffset > p.file.dataEnd) abort();
    if (++n > size) abort();  // every record takes at least one unit
    if (zeroFillerEnd(readerOf(p), r)) break;
    if (takeExtras) passExtras(readerOf(p), r);
  }
  seekTo(p.reader, p.file.dataEnd + 3, p.reader.timeHigh);
  n = 0;
  while (readPrevious(readerOf(p), r) == 0) {
    if (p.reader.recordStart < p.file.dataStart) abort();
    if (++n > size) abort();
  }
  findEndTime(readerOf(p));
  p.machine.dos.close(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;  // the file loop never inspects such a file
  const std::string path = workFolder() + "/INPUT.TQD";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  pc98::Machine machine;
  machine.dos.setDrive('A', workFolder());
  tapvue::Program p(machine);
  try {
    exercise(p, data, size);
  } catch (const pc98::ProgramExit& e) {
    if (e.status != 1) abort();
  }
  return 0;
}
