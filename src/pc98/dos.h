// MS-DOS files over the host file system. Paths use "\" or "/" between
// components; each component is found on the host whatever its case and
// however long its name. A drive letter ("A:") stands for the folder set with
// setDrive, by default the current folder; a path without a drive letter that
// begins with a separator is a host path from the host's root. Handles 0 to 4
// are the standard devices; files get handles from 5 up. docs/dos-files.md
// tells the whole story.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc98/file_view.h"

namespace pc98 {

// Attributes (INT 21h AX=4300h and the find calls).
enum DosAttr : uint8_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolume = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
};

// The 43-byte disk transfer area of the find calls. Bytes 0-20 hold the
// search state, 21 the attribute, 22-23 time, 24-25 date, 26-29 size and 30-42
// the name (8.3, upper case, NUL-terminated). The host's full name, which may
// be longer or in lower case, travels beside it in hostName.
struct DiskTransferArea {
  uint8_t bytes[43] = {};
  std::string hostName;
  uint8_t attribute() const { return bytes[21]; }
  uint32_t size() const {
    return bytes[26] | (bytes[27] << 8) | (bytes[28] << 16) | (uint32_t(bytes[29]) << 24);
  }
};

// The DOS wildcard match of a search pattern against a name, both split into a
// base and an extension at their first dot: "?" matches one character, or none
// at the end of its part; "*" matches the rest of its part; letters compare
// without regard to case. Names of any length are matched as they are.
bool dosWildcardMatch(std::string_view pattern, std::string_view name);

// The 8.3 upper-case form of a host name as the find calls put it into the
// disk transfer area: the base cut to 8 characters, the extension to 3.
std::string dosShortName(std::string_view hostName);

class Dos {
 public:
  // As with FILES=20: 20 handles in all, the 5 standard ones included.
  static constexpr int kFirstFileHandle = 5;
  static constexpr int kMaxHandles = 20;

  enum OpenMode { kRead = 0, kWrite = 1, kReadWrite = 2 };
  enum Whence { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

  Dos();
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // What drive letter L means on the host (a folder).
  void setDrive(char letter, std::string hostFolder);
  // The host path a DOS path names, resolving each existing component
  // case-insensitively; nullopt-like empty string when it cannot be formed.
  std::string hostPath(std::string_view dosPath) const;

  // INT 21h 3Dh / 3Ch / 3Fh / 40h / 42h / 3Eh. Results: a handle, a byte count
  // or a position; -1 on failure.
  int open(std::string_view path, OpenMode mode);
  int create(std::string_view path, uint8_t attributes);
  int read(int handle, void* buffer, int count);
  int write(int handle, const void* buffer, int count);
  int64_t seek(int handle, int64_t offset, Whence whence);
  int close(int handle);
  // Holes of a sparse host file, which read as zeros: where the hole holding
  // byte `offset` begins (the end of the data before it, 0 when there is
  // none), or `offset` itself when that byte may hold data. Host file
  // systems that do not tell holes have none. Lets a search for the last
  // non-zero unit go past gigabytes of nothing without reading them.
  int64_t holeStart(int handle, int64_t offset) const;
  // The first byte at or after `offset` that may hold data; the file's size
  // when only a hole follows; `offset` when holes cannot be told.
  int64_t dataStart(int handle, int64_t offset) const;
  // A read-only view of `length` bytes of an open plain file from `offset`
  // (a multiple of the page size) on, mapped into memory (see FileView); an
  // empty view for any other handle or when it cannot be mapped.
  FileView mapView(int handle, int64_t offset, int64_t length) const;
  // INT 21h 4300h: the attributes of a name, -1 if it is not found.
  int attributes(std::string_view path) const;
  // INT 21h 4Eh / 4Fh: 0 with the entry in the area, -1 when there is none.
  // With attribute 0 only plain files are found; kHidden, kSystem and
  // kDirectory add those kinds (read-only and archive files always match).
  int findFirst(std::string_view pattern, uint8_t attributes, DiskTransferArea& dta);
  int findNext(DiskTransferArea& dta);

  // Handles below 5 that the machine routes to devices (3: AUX, 4: PRN).
  bool isFileHandle(int handle) const;

 private:
  struct OpenFile;
  struct Search;
  // Searches live in a small ring of slots; the area names its slot and the
  // slot's generation, so an area whose slot was taken over ends cleanly.
  static constexpr size_t kSearchSlots = 32;

  std::string resolve(std::string_view dosPath, bool* isDriveRoot) const;
  int fillEntry(DiskTransferArea& dta, uint32_t slot, uint32_t generation, uint32_t next);

  std::map<int, std::unique_ptr<OpenFile>> files_;
  std::vector<std::unique_ptr<Search>> searches_;
  size_t nextSlot_ = 0;
  uint32_t generation_ = 0;
  std::map<char, std::string> drives_;
};

}  // namespace pc98
