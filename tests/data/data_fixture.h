// Helpers of the keystroke data tests: a temporary folder that stands for
// drive A:, small files written into it and opened through the machine's DOS,
// the console output collected byte by byte, and builders of record units.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "data/file_format.h"
#include "data/reader.h"
#include "pc98/machine.h"
#include "pc98/sjis.h"
#include "program.h"
#include "support/test_support.h"

namespace tapvue::testing {

using Bytes = std::vector<uint8_t>;

// One record unit: a code and a little-endian value.
inline Bytes unit(uint8_t code, uint16_t value) {
  return {code, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// A trailer file without trailer: the magic, the units and a length of 0.
inline Bytes plainTrailerFile(const Bytes& units) {
  return join({Bytes{0, 0, 0}, units, {0, 0}});
}

class DataTest : public ::testing::Test {
 protected:
  DataTest() {
    machine_ = std::make_unique<pc98::Machine>();
    drive_.mount(*machine_);
    machine_->console.onByte = testsupport::collectMessages(output_);
    program_ = std::make_unique<Program>(*machine_);
  }
  ~DataTest() override {
    program_.reset();
    machine_.reset();
  }

  Program& p() { return *program_; }
  // The program's reader, for the reader's functions.
  const ReaderAccess& rd() { return readerOf(p()); }
  pc98::Machine& machine() { return *machine_; }
  const std::filesystem::path& root() const { return drive_.root(); }

  // Writes a file into the folder and opens it as the input file, standing
  // just past its first three bytes as the file loop leaves it.
  int openInput(const Bytes& bytes, const std::string& name = "TEST.TQD") {
    drive_.file(name, bytes);
    if (p().control.inputHandle > 0) machine_->dos.close(p().control.inputHandle);
    const int handle = machine_->dos.open("A:\\" + name, pc98::Dos::kRead);
    EXPECT_GE(handle, 5) << "the test file could not be opened";
    uint8_t first[3];
    machine_->dos.read(handle, first, 3);
    p().control.inputHandle = handle;
    return handle;
  }

  // Opens the file, prints its summary and fixes its data area.
  FileKind inspect(const Bytes& bytes) {
    openInput(bytes);
    const uint8_t first[3] = {bytes.size() > 0 ? bytes[0] : uint8_t{1},
                              bytes.size() > 1 ? bytes[1] : uint8_t{1},
                              bytes.size() > 2 ? bytes[2] : uint8_t{1}};
    const FileKind kind = identifyFile(first);
    if (kind == FileKind::kRecorderHeader) {
      inspectRecorderHeader(p().machine, p().control.inputHandle, p().file);
    } else if (kind == FileKind::kTrailer) {
      inspectTrailer(p().machine, p().control.inputHandle, p().file);
    } else {
      p().file.dataStart = 0;
      p().file.dataEnd = findDataEnd(p().machine, p().control.inputHandle,
                                     static_cast<int32_t>(static_cast<int64_t>(bytes.size()) - 3));
    }
    return kind;
  }

  // Inspects the file and opens the reader on its data area at time 0.
  void openData(const Bytes& bytes) {
    inspect(bytes);
    p().reader.timeHigh = 0;
    openReader(rd(), p().control.inputHandle, p().file.dataStart, p().file.dataEnd);
    output_.clear();
  }

  // The console output so far, as the Shift-JIS bytes written.
  std::string output() const { return output_; }
  void clearOutput() { output_.clear(); }
  static std::string sjis(const std::string& utf8) { return pc98::toSjis(utf8); }

 private:
  testsupport::TempDrive drive_;
  std::unique_ptr<pc98::Machine> machine_;
  std::unique_ptr<Program> program_;
  std::string output_;
};

}  // namespace tapvue::testing
