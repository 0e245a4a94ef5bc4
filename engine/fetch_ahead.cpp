/*
 * Schedules the entries ahead of the crawl with the prefetcher and hands their results back by
 * list and index. BeginPhase sets the list and count that the later calls use; each Taken then
 * tops up the prefetcher, from the current list first and then from the other. Whether https and
 * image entries are wanted comes from the last tick states the crawl itself read.
 */
#include "engine/fetch_ahead.h"

#include <algorithm>

#include "base/text_util.h"

bool TickRememberingSurface::IsControlTicked(ControlId control) {
  const bool ticked = window_.IsControlTicked(control);
  if (control == IDM_FETCH_HTTPS) httpsTicked_ = ticked;
  if (control == IDC_KEEP_IMAGES) imagesKept_ = ticked;
  return ticked;
}

FetchAhead::FetchAhead(TickRememberingSurface& window, Prefetcher& prefetcher,
                       unsigned maximumLevel, std::size_t lookAhead)
    : window_(window),
      prefetcher_(prefetcher),
      maximumLevel_(maximumLevel),
      lookAhead_(lookAhead > 0 ? lookAhead : 1) {}

void FetchAhead::BeginPhase(ControlId list, unsigned level, int count, int pagePosition,
                            int objectPosition) {
  list_ = list;
  level_ = level;
  count_ = count;
  // The cursors only move forward, so an entry already scheduled is not scheduled again.
  nextPage_ = std::max(nextPage_, pagePosition);
  nextObject_ = std::max(nextObject_, objectPosition);
}

bool FetchAhead::ScheduleUpTo(ControlId list, int end) {
  int& cursor = CursorOf(list);
  if (list == IDC_TOKEN_LIST && !window_.imagesLastKept()) {
    cursor = std::max(cursor, end);  // not wanted as things stand
    return true;
  }
  for (; cursor < end; ++cursor) {
    // Full: the cursor stays on this entry, and the next call resumes here.
    if (prefetcher_.Scheduled() >= lookAhead_) return false;
    std::string url;
    if (window_.ListTextLength(list, cursor) < 0 || window_.ListGetText(list, cursor, url) < 0)
      continue;
    const bool https = BeginsWith(TrimWhiteSpace(url), "https://");
    if (https && !window_.httpsLastTicked()) continue;
    prefetcher_.Schedule({list, cursor}, url, window_.httpsLastTicked());
  }
  return true;
}

void FetchAhead::Taken(int index) {
  int& cursor = CursorOf(list_);
  cursor = std::max(cursor, index);
  // Entries of the current phase are needed sooner, so the other list gets only the room they
  // leave.
  if (!ScheduleUpTo(list_, count_)) return;
  if (list_ == IDC_PAGE_LIST) {
    ScheduleUpTo(IDC_TOKEN_LIST, window_.ListCount(IDC_TOKEN_LIST));
  } else if (level_ < maximumLevel_) {
    // New pages are fetched at the next level, so at the last level none are scheduled.
    ScheduleUpTo(IDC_PAGE_LIST, window_.ListCount(IDC_PAGE_LIST));
  }
}

std::unique_ptr<HopSource> FetchAhead::HopsFor(int index, const std::string& url) {
  return std::make_unique<ReplayHops>(prefetcher_, prefetcher_.Claim({list_, index}, url),
                                      window_.httpsLastTicked());
}

void FetchAhead::PassedOver(int index) { prefetcher_.Drop({list_, index}); }
