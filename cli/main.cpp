// quorrel-vask: one crawl run in the current directory, on the in-memory control surface,
// driven from a terminal or a script exactly as "Start Vasking" drives it in the window.

#include <string>
#include <vector>

#include "cli/runner.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunVask(arguments);
}
