#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ahead/prefetch.h"
#include "engine/surface/control_surface.h"

// The window as a crawl run that fetches ahead sees it: every operation goes to the window as
// it is, and the answers of the two ticks that decide whether an entry fetched ahead will be
// wanted are remembered, so that the look-ahead can go by what the run read last without a
// read of its own: "Fetch https:// Pages" (at first taken as unticked, so that nothing goes over
// TLS before the run has seen it ticked) and "Keep Images" (at first taken as ticked).
class TickRememberingSurface final : public ControlSurface {
 public:
  explicit TickRememberingSurface(ControlSurface& window) : window_(window) {}

  bool httpsLastTicked() const { return httpsTicked_; }
  bool imagesLastKept() const { return imagesKept_; }
  // "Save In Directory Tree By Site" and "Keep Web Page Sources", at first taken as ticked: where
  // the bodies fetched ahead are foreseen to be stored, and where update mode looks for their
  // earlier copies.
  AheadTicks ticks() const { return ticks_; }

  int ListAdd(ControlId list, const std::string& text) override {
    return window_.ListAdd(list, text);
  }
  int ListFindExact(ControlId list, const std::string& text) override {
    return window_.ListFindExact(list, text);
  }
  int ListCount(ControlId list) override { return window_.ListCount(list); }
  int ListTextLength(ControlId list, int index) override {
    return window_.ListTextLength(list, index);
  }
  int ListGetText(ControlId list, int index, std::string& text) override {
    return window_.ListGetText(list, index, text);
  }
  int ListDelete(ControlId list, int index) override { return window_.ListDelete(list, index); }
  void ListReset(ControlId list) override { window_.ListReset(list); }
  int ListSetSelection(ControlId list, int index) override {
    return window_.ListSetSelection(list, index);
  }
  int ListGetSelection(ControlId list) override { return window_.ListGetSelection(list); }
  void ListSetHorizontalExtent(ControlId list, int widthPixels) override {
    window_.ListSetHorizontalExtent(list, widthPixels);
  }
  void SetControlText(ControlId control, const std::string& text) override {
    window_.SetControlText(control, text);
  }
  bool IsControlTicked(ControlId control) override;
  std::uint32_t GetControlUnsigned(ControlId control) override {
    return window_.GetControlUnsigned(control);
  }
  void EnableControl(ControlId control, bool enabled) override {
    window_.EnableControl(control, enabled);
  }
  bool IsControlEnabled(ControlId control) override { return window_.IsControlEnabled(control); }

 private:
  ControlSurface& window_;
  bool httpsTicked_ = false;
  bool imagesKept_ = true;
  AheadTicks ticks_;
};

// Which entries the crawl run takes next, in their order, as far as the look-ahead reaches: as
// each entry is taken, the entries that will certainly be taken after it are scheduled for the
// workers, up to `lookAhead` waiting, in batches. In a page phase: the rest of the phase's pages,
// then the objects queued so far (the object phase takes them all). In an object phase: the rest of
// its objects, then, below the last level, every page queued so far (the next level's page phase
// takes them). Objects are passed over while "Keep Images" was last read unticked, https URLs
// while "Fetch https:// Pages" was: the run fetches them in their turn if it reads otherwise.
// Used on the crawl thread.
class FetchAhead {
 public:
  FetchAhead(TickRememberingSurface& window, Prefetcher& prefetcher, unsigned maximumLevel,
             std::size_t lookAhead);

  // A phase begins: `list` is taken from `position` to `count` at `level`; the other list's
  // position is where its next phase begins.
  void BeginPhase(ControlId list, unsigned level, int count, int pagePosition, int objectPosition);
  // The entry `index` of the phase's list is taken: it and what follows it are scheduled.
  void Taken(int index);
  // The entry's retrieval in its turn: the hops fetched ahead for it, or fetched now.
  std::unique_ptr<HopSource> HopsFor(int index, const std::string& url);
  // The entry is passed over in its turn.
  void PassedOver(int index);

 private:
  // Adds the entries of `list` from its cursor up to `end` to the batch, as long as it holds
  // fewer than `room`; false once it is full.
  bool ScheduleUpTo(ControlId list, int end, std::size_t room, std::vector<ScheduledEntry>& batch);
  int& CursorOf(ControlId list) { return list == IDC_PAGE_LIST ? nextPage_ : nextObject_; }

  TickRememberingSurface& window_;
  Prefetcher& prefetcher_;
  const unsigned maximumLevel_;
  const std::size_t lookAhead_;
  ControlId list_ = IDC_PAGE_LIST;
  unsigned level_ = 1;
  int count_ = 0;
  int nextPage_ = 0;    // the first page entry not yet looked at
  int nextObject_ = 0;  // the first object entry not yet looked at
};
