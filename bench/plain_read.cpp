#include "plain_read.h"

#include <unistd.h>

#include <cstring>

int64_t plainBlockRead(int fd) {
  static constexpr size_t kBlock = 64 * 1024;
  alignas(64) static thread_local unsigned char block[kBlock + 8];
  if (::lseek(fd, 0, SEEK_SET) != 0) return -1;
  uint64_t sum = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block, kBlock);
    if (n < 0) return -1;
    if (n == 0) return static_cast<int64_t>(sum & 0x7FFFFFFFFFFFFFFF);
    // Every byte is looked at, eight at a time (the rest of a short block
    // is zeroed first).
    std::memset(block + n, 0, static_cast<size_t>((8 - n % 8) % 8));
    for (ssize_t i = 0; i < n; i += 8) {
      uint64_t word;
      std::memcpy(&word, block + i, 8);
      sum += word;
    }
  }
}
