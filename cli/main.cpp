#include <cstdio>

int main() {
  std::fputs("quorrel-vask: not built yet\n", stderr);
  return 1;
}
