#pragma once

#include <sys/resource.h>

#include <csignal>

// Caps the size of every file the process writes (RLIMIT_FSIZE), as a full disk would: a write
// that would take a file past the cap writes what fits and then fails with EFBIG. SIGXFSZ,
// which would end the process instead, is ignored meanwhile. Both are put back at the end.
// The cap holds for "qr.log" too, so it must leave room for the lines a test expects.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  struct sigaction previousAction_ {};
};
