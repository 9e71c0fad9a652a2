// The trailer of a trailer file, read from the file's last bytes: one reader
// for the summary and for the cut-and-write output that copies it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tapvue {

// The last bytes of a file that hold its longest trailer with the skip count
// before it: the length field can claim 65535 bytes.
constexpr int64_t kTrailerSpan = 0xFFFF + 4;

// What a trailer's version word tells: the recorder kind (its high byte),
// whether we know that kind, and whether a start time follows the word.
struct VersionInfo {
  int kind = 0;
  bool known = false;
  bool hasStartTime = false;
};
VersionInfo versionInfo(uint16_t version);

struct Trailer {
  // The length field, 0 when the file has no trailer (or is too short for
  // the field).
  uint16_t length = 0;
  // Where the version word stands; the skip count lies in the 4 bytes before.
  int64_t versionAt = 0;
  // The skip count and the version word lie after the magic: a trailer that
  // claims to begin before the data area is damaged, and the summary reads
  // none of its fields.
  bool fieldsAfterMagic = false;
  // The version word and the length field fit the length and lie after the
  // magic: the fields a written file can copy.
  bool copyable = false;
  uint32_t skipCount = 0;
  uint16_t version = 0;
  // The recorder kind (the version's high byte) is one we know, and it has a
  // start time after the version word.
  bool knownKind = false;
  bool hasStartTime = false;
  std::array<uint8_t, 6> startTime{};
  // Whether the length leaves room for a title, and the title's bytes: up to
  // its NUL, or to the length field when a damaged trailer has none.
  bool hasTitle = false;
  std::string title;
  bool titleEndsWithNul = false;
};

// Reads the trailer from `tail`, the last `count` bytes of a file of
// `fileSize` bytes (all of them when the file is shorter than kTrailerSpan).
// Fields that lie past the end of the file read as zero bytes; nothing outside
// `tail` is read.
Trailer readTrailer(const uint8_t* tail, int64_t count, int64_t fileSize);

}  // namespace tapvue
