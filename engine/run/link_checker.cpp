/*
 * Passes each observer call on and adds a broken link report when a retrieval ends in failure.
 * EntryTaken sets the entry that the report names, and StatusLineRead keeps the line that
 * FailureOf turns into its reason. The calls must therefore come in the order of the retrieval
 * itself.
 */
#include "engine/run/link_checker.h"

#include <string_view>

#include "log/activity_log.h"

void LinkChecker::EntryTaken(ControlId list, int index, const std::string& url) {
  entry_ = url;
  referrers_.Reading(url);
  observer_.EntryTaken(list, index, url);
}

void LinkChecker::RetrievalBegun(const std::string& host, const std::string& path) {
  // Without this, a hop that ends before its header would be reported with the status of the hop
  // before it.
  statusLine_.clear();
  observer_.RetrievalBegun(host, path);
}

void LinkChecker::StatusLineRead(const std::string& statusLine) {
  statusLine_ = statusLine;
  observer_.StatusLineRead(statusLine);
}

void LinkChecker::RetrievalEnded(RetrievalOutcome outcome) {
  observer_.RetrievalEnded(outcome);
  const std::string failure = FailureOf(outcome, statusLine_);
  if (failure.empty()) return;
  BrokenLink link;
  link.url = entry_;
  link.status = failure;
  // An entry with no known referrer is still reported, with foundOn and directory left at their
  // defaults.
  if (const LinkReferrers::Referrer* found = referrers_.Of(entry_)) {
    link.foundOn = found->page;
    link.directory = found->directory;
  }
  observer_.LinkBroken(link);
}

std::string FailureOf(RetrievalOutcome outcome, const std::string& statusLine) {
  switch (outcome) {
    case RetrievalOutcome::ServerError:
    case RetrievalOutcome::AuthFailure: {
      std::string_view line = statusLine;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // "HTTP/1.1 404 Not Found" becomes "404 Not Found"; a line without a blank is kept whole,
      // and an empty rest falls back to the fixed wording.
      const std::size_t blank = line.find(' ');
      if (blank != std::string_view::npos) line.remove_prefix(blank + 1);
      if (!line.empty()) return LogSafeText(line);
      return outcome == RetrievalOutcome::ServerError ? "server error" : "login failure";
    }
    case RetrievalOutcome::NetworkFailure:
      return "network failure";
    case RetrievalOutcome::TlsVerificationFailure:
      return "TLS verification failure";
    case RetrievalOutcome::OtherFailure:
      return "other failure";
    case RetrievalOutcome::Stored:
    case RetrievalOutcome::Stopped:
    case RetrievalOutcome::Kept:
    case RetrievalOutcome::Refused:
      break;
  }
  return "";
}
