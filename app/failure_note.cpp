/*
 * Words the notes on a run's failures as single lines. The long and the short note share their
 * opening count and their closing words, so they differ only in the bracketed classes.
 */
#include "app/failure_note.h"

#include <system_error>

#include "log/activity_log.h"

namespace {

std::string HowManyFailed(int total) {
  return std::to_string(total) + (total == 1 ? " download failed" : " downloads failed");
}

std::string WhereTheReasonsAre() { return std::string(": the reasons are in ") + kLogFileName; }

}  // namespace

std::string FailureNote(const FailureCounts& failures) {
  if (failures.total() == 0) return {};
  std::string classes;
  // Skips a class without failures and puts the comma before every class but the first one added:
  // counts of 2, 0, 0, 1 and 0 give "2 network, 1 server".
  auto add = [&classes](int count, const char* name) {
    if (count == 0) return;
    if (!classes.empty()) classes += ", ";
    classes += std::to_string(count) + " " + name;
  };
  add(failures.network, "network");
  add(failures.tlsVerification, "certificate");
  add(failures.login, "login");
  add(failures.server, "server");
  add(failures.other, "other");
  return HowManyFailed(failures.total()) + " (" + classes + ")" + WhereTheReasonsAre();
}

std::string ShortFailureNote(const FailureCounts& failures) {
  if (failures.total() == 0) return {};
  return HowManyFailed(failures.total()) + WhereTheReasonsAre();
}

// The number is read as an errno value, which is what generic_category describes.
std::string StorageFailureNote(int error) {
  return "Files could no longer be stored (" + std::generic_category().message(error) +
         "): the run stopped";
}
