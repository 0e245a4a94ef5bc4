/*
 * Ignores SIGXFSZ before capping the file size and restores the two in reverse order, so the cap
 * is not in force under the old signal action.
 */
#include "tests/support/file_size_limit.h"

#include <gtest/gtest.h>

ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  EXPECT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction_), 0);
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_), 0);
  rlimit capped = previous_;
  // Only the soft limit changes, so raising it again needs no privilege.
  capped.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0) << "RLIMIT_FSIZE cannot be set";
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &previous_);
  ::sigaction(SIGXFSZ, &previousAction_, nullptr);
}
