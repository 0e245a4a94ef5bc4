// The libFuzzer entry of one target; QUORREL_FUZZ_TARGET names its body in fuzz/targets.h.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/targets.h"

#ifndef QUORREL_FUZZ_TARGET
#error "QUORREL_FUZZ_TARGET must name the target's function"
#endif

namespace {

std::string g_scratchDirectory;

void RemoveScratchDirectory() {
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(g_scratchDirectory, ignored);
}

}  // namespace

// The targets write "qr.log" and "DOWNLOADS" into the current directory: give them a scratch
// directory of their own, removed again when the fuzzer ends normally.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorrel-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
    std::perror("quorrel fuzz: scratch directory");
    std::abort();
  }
  g_scratchDirectory = pattern;
  std::atexit(RemoveScratchDirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return QUORREL_FUZZ_TARGET(data, size);
}
