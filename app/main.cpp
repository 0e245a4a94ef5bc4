#include <cstdio>

int main() {
  std::fputs("quorrel: the window is not built yet; use quorrel-vask\n", stderr);
  return 1;
}
