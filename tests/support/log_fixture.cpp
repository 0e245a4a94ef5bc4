/*
 * Reads, predicts and removes the log by its relative name, so it relies on the current directory
 * that dir_ sets.
 */
#include "tests/support/log_fixture.h"

#include "log/activity_log.h"
#include "tests/support/log_lines.h"

std::string LogFixture::Log() { return ReadFileBytes(kLogFileName); }

std::string LogFixture::StampedLine(int level, const std::string& message) {
  return StampedLogLine(FixedTime(), level, message);
}

void LogFixture::ClearLog() { std::filesystem::remove(kLogFileName); }
