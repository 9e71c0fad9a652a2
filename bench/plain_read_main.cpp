// plain_read FILE: the baseline process of the end-to-end benchmark, a plain
// read of FILE in 64 KiB blocks. Prints nothing; exit status 1 when the file
// cannot be read.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "plain_read.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plain_read FILE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  const int64_t sum = plainBlockRead(fd);
  ::close(fd);
  return sum < 0 ? 1 : 0;
}
