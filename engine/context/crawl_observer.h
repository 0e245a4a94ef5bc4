#pragma once

#include <cstddef>
#include <string>

#include "engine/context/retrieval_outcome.h"
#include "engine/surface/control_surface.h"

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
  // `bytes` more body bytes of the current retrieval were received and stored.
  virtual void BodyReceived(std::size_t /*bytes*/) {}
  // The retrieval of an entry has ended: once for each FetchUrl, after every line it logs. A
  // followed redirect ends nothing by itself: the retrieval ends with its last hop's outcome.
  virtual void RetrievalEnded(RetrievalOutcome /*outcome*/) {}
  // The run's quota of body bytes is reached (RunLimitSettings::quotaBytes), right after the
  // BodyReceived call that reached it: the run stops as at STOP.
  virtual void QuotaReached() {}
  // The run stopped because files could no longer be stored (CrawlContext::StorageFailed), with
  // the errno that said so; told once, at the run's end.
  virtual void StorageFailed(int /*error*/) {}
};
