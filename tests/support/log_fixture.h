#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/fixed_clock.h"
#include "tests/support/temp_dir.h"

// The fixture of a test that checks what is logged: a fresh current directory of its own, so that
// "qr.log" holds the test's lines alone, and the log's clock standing at FixedTime() in UTC, so
// that each line is known to the byte.
class LogFixture : public ::testing::Test {
 protected:
  // The whole of "qr.log"; empty when there is none.
  static std::string Log();
  // A whole line as LogMessage writes it during the test, CR LF included.
  static std::string StampedLine(int level, const std::string& message);
  // Starts a fresh log, so that a case of a table sees only its own lines.
  static void ClearLog();

  const std::filesystem::path& directory() const { return dir_.path(); }

 private:
  FixedClockScope clock_;
  ScopedTempDir dir_;
};
