// A read-only view of part of a host file, mapped into memory: its bytes are
// those of the system's file cache, so looking at them costs no copy.
//
// A file that another program cuts short while it is mapped would end the
// process with SIGBUS at the first byte looked at past its new end. A handler
// of that signal maps zeros over the pages lost and marks the view as cut;
// the view's owner asks cut() after taking bytes from it (and before using
// them) and, when it is, reads the file again the ordinary way. Faults at
// any other address go to the handler that was there before.
#pragma once

#include <atomic>
#include <cstdint>

namespace pc98 {

class FileView {
 public:
  FileView() = default;
  // Maps `length` bytes of the open file `fd` from `offset` (a multiple of
  // the page size) on; an empty view when that cannot be done.
  static FileView map(int fd, int64_t offset, int64_t length);
  ~FileView() { release(); }
  FileView(FileView&& other) noexcept;
  FileView& operator=(FileView&& other) noexcept;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  bool empty() const { return data_ == nullptr; }
  const uint8_t* data() const { return data_; }
  int64_t size() const { return size_; }
  // Whether bytes were looked at past the end of the file as it now is: they
  // read as zeros. Everything taken from the view before this call is
  // covered by it.
  bool cut() const {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return cutFlag_ != nullptr && cutFlag_->load(std::memory_order_relaxed);
  }

 private:
  void release();

  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int slot_ = -1;
  const std::atomic<bool>* cutFlag_ = nullptr;
};

}  // namespace pc98
