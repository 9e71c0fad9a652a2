// Mapped views of host files, and the SIGBUS handler that keeps a file cut
// short under a view from ending the process.
#include "pc98/file_view.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace pc98 {

namespace {

// The one place where this program keeps state outside its own structs: a
// signal handler is given nothing but the faulting address, so what it needs
// to tell a view's page from any other must be where it can find it. That is
// the ranges mapped (one slot each), the flag it raises for the owner, the
// handler it passes other faults on to, and the page size (asked for once,
// outside the handler); beside them, whether the handler was put in place,
// which is done once for the process, at the first view. Slots are claimed
// and given back by their owners with atomic operations, so any thread may
// map and a fault in any thread is told apart.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};  // of the whole pages mapped
  std::atomic<bool> cut{false};
};
constexpr int kSlots = 64;
Slot slots[kSlots];
struct sigaction previousAction;
uintptr_t pageBytes = 4096;
bool handlerInstalled = false;
std::once_flag installOnce;

static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the slots without locks");

// Only async-signal-safe calls in here: mmap (a plain system call on Linux,
// the usual way to put pages back under a faulting address), sigaction and
// raise.
void onBusError(int signal, siginfo_t* info, void* context) {
  (void)context;
  if (info != nullptr && info->si_code > 0) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& s : slots) {
      const uintptr_t begin = s.begin.load(std::memory_order_acquire);
      const uintptr_t end = s.end.load(std::memory_order_acquire);
      if (begin == 0 || at < begin || at >= end) continue;
      // Zeros over this page and every page after it in the view: they all
      // lie past the file's new end.
      const uintptr_t page = at & ~(pageBytes - 1);
      void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros == MAP_FAILED) break;
      s.cut.store(true, std::memory_order_relaxed);
      return;  // the faulting read is made again and finds zeros
    }
  }
  // Not a view's page: what was there before this handler takes it. A fault
  // comes again when the handler returns; a signal sent is sent again.
  sigaction(SIGBUS, &previousAction, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(signal);
}

void install() {
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) pageBytes = static_cast<uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  handlerInstalled = sigaction(SIGBUS, &action, &previousAction) == 0;
}

uintptr_t wholePages(int64_t length) {
  return (static_cast<uintptr_t>(length) + pageBytes - 1) & ~(pageBytes - 1);
}

}  // namespace

FileView FileView::map(int fd, int64_t offset, int64_t length) {
  FileView view;
  struct stat st {};
  if (length <= 0 || offset < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return view;
  std::call_once(installOnce, install);
  if (!handlerInstalled || static_cast<uintptr_t>(offset) % pageBytes != 0) return view;
  int slot = -1;
  for (int i = 0; i < kSlots && slot < 0; ++i) {
    bool free = false;
    if (slots[i].taken.compare_exchange_strong(free, true)) slot = i;
  }
  if (slot < 0) return view;
  void* at = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, offset);
  Slot& s = slots[slot];
  if (at == MAP_FAILED) {
    s.taken.store(false);
    return view;
  }
  const auto begin = reinterpret_cast<uintptr_t>(at);
  s.cut.store(false);
  s.begin.store(begin, std::memory_order_release);
  s.end.store(begin + wholePages(length), std::memory_order_release);
  view.data_ = static_cast<const uint8_t*>(at);
  view.size_ = length;
  view.slot_ = slot;
  view.cutFlag_ = &s.cut;
  return view;
}

FileView::FileView(FileView&& other) noexcept
    : data_(other.data_), size_(other.size_), slot_(other.slot_), cutFlag_(other.cutFlag_) {
  other.data_ = nullptr;
  other.size_ = 0;
  other.slot_ = -1;
  other.cutFlag_ = nullptr;
}

FileView& FileView::operator=(FileView&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    slot_ = other.slot_;
    cutFlag_ = other.cutFlag_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.slot_ = -1;
    other.cutFlag_ = nullptr;
  }
  return *this;
}

void FileView::release() {
  if (data_ == nullptr) return;
  Slot& s = slots[slot_];
  s.end.store(0, std::memory_order_release);
  s.begin.store(0, std::memory_order_release);
  munmap(const_cast<uint8_t*>(data_), wholePages(size_));
  s.cut.store(false);
  s.taken.store(false, std::memory_order_release);
  data_ = nullptr;
  size_ = 0;
  slot_ = -1;
  cutFlag_ = nullptr;
}

}  // namespace pc98
