/*
 * As the run takes entries, this feeds the prefetcher with those that come next, using one cursor
 * for pages and one for objects. Taken decides when a batch is due and ScheduleUpTo fills it from
 * the lists, judging each entry by the ticks the surface last saw the run read. HopsFor then
 * claims what was fetched, and PassedOver discards it.
 */
#include "engine/ahead/fetch_ahead.h"

#include <algorithm>

#include "base/text_util.h"

bool TickRememberingSurface::IsControlTicked(ControlId control) {
  const bool ticked = window_.IsControlTicked(control);
  if (control == IDM_FETCH_HTTPS) httpsTicked_ = ticked;
  if (control == IDC_KEEP_IMAGES) imagesKept_ = ticked;
  if (control == IDC_SITE_TREE) ticks_.siteTree = ticked;
  if (control == IDC_KEEP_SOURCES) ticks_.keepSources = ticked;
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
  // The cursors never move back: if the look-ahead already reached page 40 and the phase begins at
  // 35, pages 35 to 39 are not scheduled twice.
  nextPage_ = std::max(nextPage_, pagePosition);
  nextObject_ = std::max(nextObject_, objectPosition);
}

bool FetchAhead::ScheduleUpTo(ControlId list, int end, std::size_t room,
                              std::vector<ScheduledEntry>& batch) {
  int& cursor = CursorOf(list);
  if (list == IDC_TOKEN_LIST && !window_.imagesLastKept()) {
    cursor = std::max(cursor, end);  // not wanted as things stand
    return true;
  }
  for (; cursor < end; ++cursor) {
    // The check comes before the entry is read, so the cursor stays on it and the next batch
    // begins there.
    if (batch.size() >= room) return false;
    std::string url;
    if (window_.ListTextLength(list, cursor) < 0 || window_.ListGetText(list, cursor, url) < 0)
      continue;
    const bool https = BeginsWith(TrimWhiteSpace(url), "https://");
    if (https && !window_.httpsLastTicked()) continue;
    batch.push_back({{list, cursor}, std::move(url), window_.httpsLastTicked(), window_.ticks()});
  }
  return true;
}

void FetchAhead::Taken(int index) {
  int& cursor = CursorOf(list_);
  // The entry itself comes first when it was not scheduled yet; otherwise the look-ahead is
  // filled up only once half of it has been taken, so that the workers are woken for a batch of
  // entries at a time, not for each one.
  const std::size_t scheduled = prefetcher_.Scheduled();
  // With a look-ahead of 8, nothing happens while 4 or more are scheduled; at 3 the batch has room
  // for 5. A full look-ahead still leaves room for 1, the entry itself.
  if (cursor > index && scheduled >= lookAhead_ / 2) return;
  cursor = std::max(cursor, index);
  const std::size_t room = lookAhead_ > scheduled ? lookAhead_ - scheduled : 1;
  std::vector<ScheduledEntry> batch;
  // Both lists fill the same batch, so `room` bounds them together.
  if (ScheduleUpTo(list_, count_, room, batch)) {
    if (list_ == IDC_PAGE_LIST)
      ScheduleUpTo(IDC_TOKEN_LIST, window_.ListCount(IDC_TOKEN_LIST), room, batch);
    else if (level_ < maximumLevel_)
      ScheduleUpTo(IDC_PAGE_LIST, window_.ListCount(IDC_PAGE_LIST), room, batch);
  }
  prefetcher_.Schedule(std::move(batch));
}

std::unique_ptr<HopSource> FetchAhead::HopsFor(int index, const std::string& url) {
  return std::make_unique<ReplayHops>(prefetcher_, prefetcher_.Claim({list_, index}, url),
                                      window_.httpsLastTicked(), window_.ticks());
}

void FetchAhead::PassedOver(int index) { prefetcher_.Drop({list_, index}); }
