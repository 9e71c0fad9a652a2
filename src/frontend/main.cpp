// STUB: to be replaced.
#include <cstdio>
int main() {
  std::fprintf(stderr, "tapvue: not built yet\n");
  return 1;
}
