#pragma once

#include <cstddef>
#include <string>

#include "engine/context/retrieval_outcome.h"
#include "engine/surface/control_surface.h"

// A link whose retrieval failed, as --spider reports it (FileSettings::spider).
struct BrokenLink {
  std::string url;     // the entry, as queued
  std::string status;  // what failed: the status line's code and reason ("404 Not Found"), or
                       // the class of the failure ("network failure")
  // The page it was found on, the entry whose reading queued it; empty for a start page.
  std::string foundOn;
  bool directory = false;  // the directory of a link on that page, queued beside the link
};

// What a front end may count during a crawl run besides what the control surface shows, told
// by the crawl thread as it happens: a count kept from these calls does not hang on the wording
// of a status text. Every call is made on the crawl thread; each does nothing unless overridden.
class CrawlObserver {
 public:
  virtual ~CrawlObserver() = default;

  // A level begins (1 to maximumLevel), before its page phase.
  virtual void LevelBegun(unsigned /*level*/, unsigned /*maximumLevel*/) {}
  // The entry at `index` of IDC_PAGE_LIST or IDC_TOKEN_LIST, whose text is `url`, is taken;
  // indices count from the first entry of the list, across the levels of the run.
  virtual void EntryTaken(ControlId /*list*/, int /*index*/, const std::string& /*url*/) {}
  // A retrieval of `path` on `host` begins, before its connection is made; each redirect
  // followed begins another, and so does each new try of a failed request (PaceSettings::tries).
  virtual void RetrievalBegun(const std::string& /*host*/, const std::string& /*path*/) {}
  // The status line of a response whose header was read (each hop's: a redirect's too), without
  // its LF; empty when no header came whole.
  virtual void StatusLineRead(const std::string& /*statusLine*/) {}
  // `bytes` more body bytes of the current retrieval were received and stored.
  virtual void BodyReceived(std::size_t /*bytes*/) {}
  // The retrieval of an entry has ended: once for each FetchUrl, after every line it logs. A
  // followed redirect ends nothing by itself: the retrieval ends with its last hop's outcome.
  virtual void RetrievalEnded(RetrievalOutcome /*outcome*/) {}
  // With --spider, the entry whose retrieval has just ended (RetrievalEnded) is a broken link: it
  // failed by a server's status, the network, a certificate or any other failure but STOP.
  virtual void LinkBroken(const BrokenLink& /*link*/) {}
  // The run's quota of body bytes is reached (RunLimitSettings::quotaBytes), right after the
  // BodyReceived call that reached it: the run stops as at STOP.
  virtual void QuotaReached() {}
  // The run stopped because files could no longer be stored (CrawlContext::StorageFailed), with
  // the errno that said so; told once, at the run's end.
  virtual void StorageFailed(int /*error*/) {}
};
