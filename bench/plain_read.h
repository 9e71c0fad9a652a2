// The baseline of the benchmarks: a plain sequential read of a file in
// 64 KiB blocks that looks at every byte once, built with the program's own
// flags. The benchmarks hold the reader, the search and the jumps against it.
#pragma once

#include <cstdint>

// A checksum of the file's bytes (each one looked at), or -1 when it cannot
// be read.
int64_t plainBlockRead(int fd);
