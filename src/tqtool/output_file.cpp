// Temporary-then-rename output files and the trailer of keystroke data files.
#include "tqtool/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "data/file_format.h"

namespace tqtool {

bool OutputFile::open(const std::string& path, std::string& error) {
  path_ = path;
  std::string pattern = path + ".tmp-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    error = path + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
  }
  // mkstemp makes the file private; the finished file gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  temporary_ = pattern;
  file_ = fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    unlink(temporary_.c_str());
    error = path + ": cannot be written";
    return false;
  }
  return true;
}

OutputFile::~OutputFile() {
  discard();
}

bool OutputFile::write(const void* bytes, size_t count) {
  if (!file_) return false;
  if (count > 0 && std::fwrite(bytes, 1, count, file_) != count) failed_ = true;
  return !failed_;
}

bool OutputFile::flush() {
  if (!file_) return false;
  if (std::fflush(file_) != 0) failed_ = true;
  return !failed_;
}

bool OutputFile::commit(std::string& error) {
  if (!file_) {
    error = path_ + ": cannot be written";
    return false;
  }
  bool ok = !failed_ && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok && std::rename(temporary_.c_str(), path_.c_str()) == 0) {
    temporary_.clear();
    return true;
  }
  error = path_ + ": cannot be written (" + std::strerror(errno ? errno : EIO) + ")";
  if (keepOnFailure_) {
    error += "; what was written is kept in " + temporary_;
  } else {
    unlink(temporary_.c_str());
  }
  temporary_.clear();
  return false;
}

void OutputFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& error) {
  OutputFile out;
  if (!out.open(path, error)) return false;
  if (!out.write(bytes)) {
    error = path + ": cannot be written";
    return false;
  }
  return out.commit(error);
}

std::string trailerBytes(const TrailerInfo& info) {
  std::string t(4, '\0');  // skip count 0
  t.push_back(static_cast<char>(info.version & 0xFF));
  t.push_back(static_cast<char>(info.version >> 8));
  if (tapvue::versionInfo(info.version).hasStartTime)
    t.append(reinterpret_cast<const char*>(info.startTime), 6);
  t.append(info.titleSjis);
  t.push_back('\0');
  const size_t length = t.size() - 4 + 2;  // from the version word on, this field included
  t.push_back(static_cast<char>(length & 0xFF));
  t.push_back(static_cast<char>(length >> 8));
  return t;
}

}  // namespace tqtool
