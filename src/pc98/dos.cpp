// MS-DOS files over the host file system: path resolution that finds each
// component whatever its case, the handle table, and the find calls with
// their disk transfer area.
#include "pc98/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>

namespace pc98 {

namespace {

char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

bool isSjisLead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// One part (base or extension) of the DOS wildcard match.
bool partMatches(std::string_view pattern, std::string_view name) {
  size_t j = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char p = pattern[i];
    if (p == '*') return true;
    if (p == '?') {
      if (j < name.size()) {
        ++j;
        continue;
      }
      // Past the end of the name "?" matches nothing, and only when nothing but
      // further wildcards follows.
      for (size_t k = i; k < pattern.size(); ++k) {
        if (pattern[k] != '?' && pattern[k] != '*') return false;
      }
      return true;
    }
    if (j >= name.size() || upperAscii(p) != upperAscii(name[j])) return false;
    ++j;
  }
  return j == name.size();
}

void splitAtFirstDot(std::string_view s, std::string_view& base, std::string_view& ext) {
  // The entries "." and ".." are all base: they have no extension.
  if (s == "." || s == "..") {
    base = s;
    ext = {};
    return;
  }
  // A host dot-file's leading dot belongs to its base: ".notes.tqd" has the
  // extension "tqd", like "notes.tqd".
  const size_t dot = s.find('.', s.empty() || s[0] != '.' ? 0 : 1);
  base = s.substr(0, dot);
  ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
}

// At most `limit` bytes of s, never cutting a Shift-JIS character in two.
std::string cutTo(std::string_view s, size_t limit) {
  size_t i = 0;
  while (i < s.size()) {
    const size_t len = isSjisLead(static_cast<uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1;
    if (i + len > limit) break;
    i += len;
  }
  return std::string(s.substr(0, i));
}

std::string joinHost(const std::string& folder, std::string_view name) {
  if (folder == ".") return std::string(name);
  if (!folder.empty() && folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

void putLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getLe(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

// The DOS packed time and date of a host time stamp, clamped to what the
// 16-bit date can carry (1980 to 2107).
void dosTimeDate(time_t t, uint16_t& dosTime, uint16_t& dosDate) {
  struct tm local {};
  if (!localtime_r(&t, &local) || local.tm_year < 80) {
    dosTime = 0;
    dosDate = (1 << 5) | 1;
    return;
  }
  if (local.tm_year > 207) {
    dosTime = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    dosDate = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    return;
  }
  dosTime = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  dosDate = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                  local.tm_mday);
}

// The DOS attributes of a host entry; -1 for kinds that cannot be told.
int attributesOf(const struct stat& st, std::string_view name) {
  int attr;
  if (S_ISDIR(st.st_mode)) {
    attr = kDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr = kArchive;
    if ((st.st_mode & 0222) == 0) attr |= kReadOnly;
  } else {
    // Devices, sockets and pipes: system entries, which a plain search skips.
    attr = kSystem;
  }
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= kHidden;
  return attr;
}

std::string_view lastComponent(const std::string& hostPath) {
  std::string_view p = hostPath;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

}  // namespace

bool dosWildcardMatch(std::string_view pattern, std::string_view name) {
  std::string_view patternBase, patternExt, nameBase, nameExt;
  splitAtFirstDot(pattern, patternBase, patternExt);
  splitAtFirstDot(name, nameBase, nameExt);
  return partMatches(patternBase, nameBase) && partMatches(patternExt, nameExt);
}

std::string dosShortName(std::string_view hostName) {
  if (hostName == "." || hostName == "..") return std::string(hostName);
  std::string upper(hostName);
  for (char& c : upper) c = upperAscii(c);
  std::string_view base, ext;
  // A host dot-file's short name goes without its leading dot.
  splitAtFirstDot(std::string_view(upper).substr(!upper.empty() && upper[0] == '.' ? 1 : 0), base,
                  ext);
  std::string shortName = cutTo(base, 8);
  std::string shortExt = cutTo(ext, 3);
  std::replace(shortExt.begin(), shortExt.end(), '.', '_');
  if (!shortExt.empty()) shortName += "." + shortExt;
  return shortName;
}

struct Dos::OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

struct Dos::Search {
  struct Entry {
    std::string name;
    uint8_t attribute = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
  };
  uint32_t generation = 0;
  std::vector<Entry> entries;
};

Dos::Dos() {
  searches_.resize(kSearchSlots);
}
Dos::~Dos() = default;

void Dos::setDrive(char letter, std::string hostFolder) {
  drives_[upperAscii(letter)] = std::move(hostFolder);
}

std::string Dos::resolve(std::string_view dosPath, bool* isDriveRoot) const {
  if (isDriveRoot) *isDriveRoot = false;
  if (dosPath.empty() || dosPath.find('\0') != std::string_view::npos) return std::string();
  std::string folder = ".";
  std::string_view rest = dosPath;
  bool rooted = false;
  if (dosPath.size() >= 2 && dosPath[1] == ':' && std::isalpha(static_cast<uint8_t>(dosPath[0]))) {
    auto it = drives_.find(upperAscii(dosPath[0]));
    if (it != drives_.end() && !it->second.empty()) folder = it->second;
    rest = dosPath.substr(2);
    rooted = true;
  } else if (isSeparator(dosPath[0])) {
    folder = "/";
    rooted = true;
  }

  // The components reached so far below the starting folder; ".." takes the
  // last one back, as DOS does, and stays put at the root of a drive.
  std::vector<std::string> names;
  auto current = [&]() {
    std::string path = folder;
    for (const std::string& name : names) path = joinHost(path, name);
    return path;
  };
  size_t i = 0;
  while (i < rest.size()) {
    if (isSeparator(rest[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::string_view component = rest.substr(i, end - i);
    i = end;
    if (component == ".") continue;
    if (component == "..") {
      if (!names.empty() && names.back() != "..") {
        names.pop_back();
      } else if (!rooted) {
        names.emplace_back("..");  // above the current folder
      }
      continue;
    }
    // The exact name wins; otherwise the first entry (in name order) that
    // differs only in case; otherwise the name as given, for a file to create.
    const std::string here = current();
    std::string name(component);
    struct stat st {};
    if (lstat(joinHost(here, name).c_str(), &st) != 0) {
      if (DIR* dir = opendir(here.c_str())) {
        std::string best;
        while (dirent* entry = readdir(dir)) {
          const std::string_view candidate = entry->d_name;
          if (sameIgnoringCase(candidate, component) && (best.empty() || candidate < best)) {
            best = std::string(candidate);
          }
        }
        closedir(dir);
        if (!best.empty()) name = best;
      }
    }
    names.push_back(std::move(name));
  }
  if (isDriveRoot) *isDriveRoot = rooted && names.empty();
  return current();
}

std::string Dos::hostPath(std::string_view dosPath) const {
  return resolve(dosPath, nullptr);
}

int Dos::open(std::string_view path, OpenMode mode) {
  int access;
  switch (mode) {
    case kRead:
      access = O_RDONLY;
      break;
    case kWrite:
      access = O_WRONLY;
      break;
    case kReadWrite:
      access = O_RDWR;
      break;
    default:
      return -1;
  }
  int handle = kFirstFileHandle;
  while (handle < kMaxHandles && files_.count(handle)) ++handle;
  if (handle >= kMaxHandles) return -1;
  const std::string host = hostPath(path);
  if (host.empty()) return -1;
  // Opened without blocking so that a named pipe cannot hang the call; only
  // plain files are kept.
  auto file = std::make_unique<OpenFile>();
  file->fd = ::open(host.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file->fd < 0) return -1;
  struct stat st {};
  if (fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  fcntl(file->fd, F_SETFL, fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);
  files_[handle] = std::move(file);
  return handle;
}

int Dos::create(std::string_view path, uint8_t attributes) {
  if (attributes & (kDirectory | kVolume)) return -1;
  int handle = kFirstFileHandle;
  while (handle < kMaxHandles && files_.count(handle)) ++handle;
  if (handle >= kMaxHandles) return -1;
  const std::string host = hostPath(path);
  if (host.empty()) return -1;
  const mode_t perms = (attributes & kReadOnly) ? 0444 : 0666;
  auto file = std::make_unique<OpenFile>();
  // A non-plain file of that name is refused before anything is truncated.
  struct stat st {};
  if (stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return -1;
  file->fd =
      ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, perms);
  if (file->fd < 0) return -1;
  if (fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  fcntl(file->fd, F_SETFL, fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);
  files_[handle] = std::move(file);
  return handle;
}

int Dos::read(int handle, void* buffer, int count) {
  auto it = files_.find(handle);
  if (it == files_.end() || count < 0 || (count > 0 && !buffer)) return -1;
  auto* bytes = static_cast<uint8_t*>(buffer);
  int done = 0;
  while (done < count) {
    const ssize_t n = ::read(it->second->fd, bytes + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;  // the end of the file: a short count
    done += static_cast<int>(n);
  }
  return done;
}

int Dos::write(int handle, const void* buffer, int count) {
  auto it = files_.find(handle);
  if (it == files_.end() || count < 0 || (count > 0 && !buffer)) return -1;
  // A write of no bytes leaves the file as it is (DOS would cut it at the
  // current position; nothing here relies on that and it loses data).
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int done = 0;
  while (done < count) {
    const ssize_t n = ::write(it->second->fd, bytes + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

int64_t Dos::seek(int handle, int64_t offset, Whence whence) {
  auto it = files_.find(handle);
  if (it == files_.end()) return -1;
  const int fd = it->second->fd;
  int64_t origin;
  switch (whence) {
    case kFromStart:
      origin = 0;
      break;
    case kFromCurrent:
      origin = lseek(fd, 0, SEEK_CUR);
      break;
    case kFromEnd: {
      struct stat st {};
      origin = fstat(fd, &st) == 0 ? st.st_size : -1;
      break;
    }
    default:
      return -1;
  }
  if (origin < 0) return -1;
  // Beyond the end is allowed, as DOS allows it; before the start, or past
  // what a 32-bit DOS position can hold, is refused and the position kept.
  if (offset < -origin || offset > int64_t{0xFFFFFFFF} - origin) return -1;
  const int64_t target = origin + offset;
  if (lseek(fd, target, SEEK_SET) != target) return -1;
  return target;
}

int64_t Dos::dataStart(int handle, int64_t offset) const {
  auto it = files_.find(handle);
  if (it == files_.end() || offset < 0) return offset;
  const int fd = it->second->fd;
  const off_t d = lseek(fd, offset, SEEK_DATA);
  if (d >= 0) return d;
  if (errno != ENXIO) return offset;  // holes cannot be told here
  struct stat st {};
  return fstat(fd, &st) == 0 ? std::max<int64_t>(offset, st.st_size) : offset;
}

int64_t Dos::holeStart(int handle, int64_t offset) const {
  auto it = files_.find(handle);
  if (it == files_.end() || offset <= 0) return offset < 0 ? offset : 0;
  const int fd = it->second->fd;
  off_t d = lseek(fd, offset, SEEK_DATA);
  if (d == offset) return offset;
  if (d < 0 && errno != ENXIO) return offset;  // holes cannot be told here
  // The byte lies in a hole. Steps back, doubling, until some data lies
  // between the step and the byte; the last stretch of data before the byte
  // is then found walking forwards from there.
  for (int64_t step = 64 * 1024;; step *= 2) {
    const int64_t from = std::max<int64_t>(0, offset - step);
    d = lseek(fd, from, SEEK_DATA);
    if (d < 0 && errno != ENXIO) return offset;
    if (d >= 0 && d < offset) break;
    if (from == 0) return 0;
  }
  for (;;) {
    const off_t h = lseek(fd, d, SEEK_HOLE);
    if (h < 0 || h > offset) return offset;
    const off_t next = lseek(fd, h, SEEK_DATA);
    if (next < 0 || next > offset) return h;
    d = next;
  }
}

FileView Dos::mapView(int handle, int64_t offset, int64_t length) const {
  auto it = files_.find(handle);
  if (it == files_.end()) return FileView();
  return FileView::map(it->second->fd, offset, length);
}

int Dos::close(int handle) {
  auto it = files_.find(handle);
  if (it == files_.end()) return -1;
  files_.erase(it);
  return 0;
}

int Dos::attributes(std::string_view path) const {
  const std::string host = hostPath(path);
  if (host.empty()) return -1;
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) return -1;
  return attributesOf(st, lastComponent(host));
}

int Dos::findFirst(std::string_view pattern, uint8_t attributes, DiskTransferArea& dta) {
  // The folder part runs up to the last separator or the drive's colon.
  size_t cut = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (isSeparator(pattern[i]) || (i == 1 && pattern[i] == ':')) cut = i + 1;
  }
  const std::string_view folderPart = pattern.substr(0, cut);
  const std::string_view namePattern = pattern.substr(cut);
  if (namePattern.empty() || namePattern.find('\0') != std::string_view::npos) return -1;
  bool driveRoot = false;
  const std::string folder =
      folderPart.empty() ? std::string(".") : resolve(folderPart, &driveRoot);
  if (folder.empty()) return -1;

  // Hidden, system and directory entries are found only when asked for;
  // plain, read-only and archive files always.
  const uint8_t allowed = attributes & (kHidden | kSystem | kDirectory);
  auto wanted = [&](uint8_t attr) {
    return (attr & (kHidden | kSystem | kDirectory) & ~allowed) == 0;
  };

  auto entryOf = [](const std::string& name, const struct stat& st, uint8_t attr) {
    Search::Entry entry;
    entry.name = name;
    entry.attribute = attr;
    dosTimeDate(st.st_mtime, entry.time, entry.date);
    entry.size =
        S_ISREG(st.st_mode) ? static_cast<uint32_t>(std::min<int64_t>(st.st_size, 0xFFFFFFFF)) : 0;
    return entry;
  };

  auto search = std::make_unique<Search>();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());

  // A subfolder begins with its "." and ".." entries, as DOS gives them; the
  // folder of a drive, being its root, has none.
  if (!driveRoot && (allowed & kDirectory)) {
    for (const char* dots : {".", ".."}) {
      struct stat st {};
      if (stat(joinHost(folder, dots).c_str(), &st) == 0 && dosWildcardMatch(namePattern, dots)) {
        search->entries.push_back(entryOf(dots, st, kDirectory));
      }
    }
  }
  for (const std::string& name : names) {
    if (!dosWildcardMatch(namePattern, name)) continue;
    struct stat st {};
    if (stat(joinHost(folder, name).c_str(), &st) != 0) continue;  // a dangling link
    const int attr = attributesOf(st, name);
    if (!wanted(static_cast<uint8_t>(attr))) continue;
    search->entries.push_back(entryOf(name, st, static_cast<uint8_t>(attr)));
  }
  if (search->entries.empty()) return -1;

  const uint32_t slot = static_cast<uint32_t>(nextSlot_);
  nextSlot_ = (nextSlot_ + 1) % kSearchSlots;
  search->generation = ++generation_;
  const uint32_t generation = search->generation;
  searches_[slot] = std::move(search);
  return fillEntry(dta, slot, generation, 0);
}

int Dos::findNext(DiskTransferArea& dta) {
  if (dta.bytes[12] != 1) return -1;
  const uint32_t slot = getLe(dta.bytes, 4);
  const uint32_t generation = getLe(dta.bytes + 4, 4);
  const uint32_t next = getLe(dta.bytes + 8, 4);
  return fillEntry(dta, slot, generation, next);
}

int Dos::fillEntry(DiskTransferArea& dta, uint32_t slot, uint32_t generation, uint32_t next) {
  if (slot >= searches_.size() || !searches_[slot] || searches_[slot]->generation != generation ||
      next >= searches_[slot]->entries.size()) {
    return -1;
  }
  const Search::Entry& entry = searches_[slot]->entries[next];
  putLe(dta.bytes, slot, 4);
  putLe(dta.bytes + 4, generation, 4);
  putLe(dta.bytes + 8, next + 1, 4);
  dta.bytes[12] = 1;
  dta.bytes[21] = entry.attribute;
  putLe(dta.bytes + 22, entry.time, 2);
  putLe(dta.bytes + 24, entry.date, 2);
  putLe(dta.bytes + 26, entry.size, 4);
  const std::string shortName = dosShortName(entry.name);
  std::fill(dta.bytes + 30, dta.bytes + 43, 0);
  std::copy(shortName.begin(), shortName.begin() + std::min<size_t>(shortName.size(), 12),
            dta.bytes + 30);
  dta.hostName = entry.name;
  return 0;
}

bool Dos::isFileHandle(int handle) const {
  return handle >= kFirstFileHandle;
}

}  // namespace pc98
