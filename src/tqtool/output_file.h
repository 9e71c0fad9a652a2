// Files tqtool writes: always under a temporary name in the same folder,
// renamed over the wanted name only once complete, so that a failure leaves
// nothing behind and never a half-written file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tqtool {

class OutputFile {
 public:
  // Creates the temporary file beside `path`; false with `error` set.
  bool open(const std::string& path, std::string& error);
  ~OutputFile();  // an output not committed is removed
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool write(const void* bytes, size_t count);
  bool write(const std::string& s) { return write(s.data(), s.size()); }
  bool flush();
  // Flushes, syncs and renames to the wanted name; false with `error` set.
  bool commit(std::string& error);
  // Gives up: the temporary file is removed.
  void discard();
  // What was written is worth more than a clean folder (a recording that
  // cannot be typed again): when the commit fails, the temporary file stays
  // and the error names it.
  void keepOnFailure() { keepOnFailure_ = true; }
  const std::string& temporaryPath() const { return temporary_; }

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool keepOnFailure_ = false;
};

// Writes a whole file at once, the same way.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& error);

// A keystroke data file of the trailer kind: the magic, the record units as
// given, and a trailer with the version word, the start time (when the
// version has one) and the title (Shift-JIS, without its NUL).
struct TrailerInfo {
  uint16_t version = 0x0203;
  uint8_t startTime[6] = {};
  std::string titleSjis;
};
std::string trailerBytes(const TrailerInfo& info);
constexpr size_t kMaxTitleBytes = 410;

}  // namespace tqtool
