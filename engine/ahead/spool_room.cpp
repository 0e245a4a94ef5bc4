/*
 * Shares out a bounded amount of memory, file space and quota among the bodies being fetched. A
 * share asks for room with Reserve, which blocks until the block fits, the share is cancelled or
 * it is told to give way. The grant is then settled by Fill with the bytes that came or returned
 * by Unreserve, and Free gives the room back later. All counters sit behind one mutex, and changes
 * that can make room wake every waiter, which then judges its own case again.
 */
#include "engine/ahead/spool_room.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/unnamed_file.h"

namespace {

// A block of a spool's file starts on a boundary of this many bytes.
constexpr std::size_t kFilePageBytes = 4096;

// How often a wait for room looks at its cancel flag, which is set without a notice.
constexpr auto kCancelLookInterval = std::chrono::milliseconds(10);

}  // namespace

std::size_t FileRoomOf(std::size_t bytes) {
  // Rounds up to whole pages: 1 byte takes 4096, 4097 bytes take 8192, and 0 takes none.
  return (bytes + kFilePageBytes - 1) / kFilePageBytes * kFilePageBytes;
}

SpoolShare::~SpoolShare() { room_.Forget(*this); }

// The file limit is raised to at least one rounded block, so that PlaceFor can subtract the
// reserve without wrapping below zero.
SpoolRoom::SpoolRoom(const SpoolLimits& limits, std::function<long long()> committedBytes,
                     std::function<int()> makeFile)
    : limits_(limits),
      fileReserve_(FileRoomOf(std::max<std::size_t>(limits.blockBytes, 1))),
      fileLimit_(std::max(limits.fileBytes, fileReserve_)),
      committedBytes_(std::move(committedBytes)),
      makeFile_(makeFile ? std::move(makeFile) : std::function<int()>(MakeUnnamedFile)) {}

std::shared_ptr<SpoolShare> SpoolRoom::NewShare() {
  std::lock_guard lock(mutex_);
  std::shared_ptr<SpoolShare> share(new SpoolShare(*this, nextOrder_++));
  // The map holds a plain pointer, so it does not keep the share alive; the share's destructor
  // removes the entry through Forget.
  shares_.emplace(share->order_, share.get());
  return share;
}

void SpoolRoom::Forget(SpoolShare& share) {
  std::lock_guard lock(mutex_);
  shares_.erase(share.order_);
  changed_.notify_all();
}

void SpoolRoom::SetInTurn(SpoolShare& share) {
  std::lock_guard lock(mutex_);
  share.inTurn_ = true;
  changed_.notify_all();
}

void SpoolRoom::Leave(SpoolShare& share) {
  std::lock_guard lock(mutex_);
  share.left_ = true;
  changed_.notify_all();
}

void SpoolRoom::ExpectBody(SpoolShare& share, long long bytes) {
  std::lock_guard lock(mutex_);
  // A negative length means unknown, which makes QuotaAllows hold back the shares that come after
  // this one.
  share.toComeKnown_ = bytes >= 0;
  share.toCome_ = std::max(bytes, 0LL);
  changed_.notify_all();
}

// Called with the lock held. The block asked for is not counted, so the last one let in may cross
// the quota. With a quota of 100, 50 committed and an earlier share holding 10 with 30 to come, a
// later share is let in while it holds less than 10.
bool SpoolRoom::QuotaAllows(const SpoolShare& share) const {
  if (limits_.quotaBytes <= 0) return true;
  long long before = committedBytes_() + static_cast<long long>(inHand_);
  // The shares in their turn come first: what they hold now, and for a later share what they
  // may still bring as well.
  for (const auto& [order, other] : shares_) {
    if (!other->inTurn_ || other->left_ || other == &share) continue;
    if (share.inTurn_) {
      before += other->held_;
      continue;
    }
    if (!other->toComeKnown_) return false;
    before += other->held_ + other->toCome_;
  }
  if (!share.inTurn_) {
    for (const auto& [order, other] : shares_) {
      if (order >= share.order_) break;
      if (other->inTurn_ || other->left_) continue;
      if (!other->toComeKnown_) return false;
      before += other->held_ + other->toCome_;
      if (before >= limits_.quotaBytes) return false;
    }
  }
  return before + share.held_ < limits_.quotaBytes;
}

SpoolPlace SpoolRoom::PlaceFor(const SpoolShare& share, std::size_t bytes, bool onDisk) const {
  if (!onDisk && memoryUsed_ + bytes <= limits_.memoryBytes) return SpoolPlace::Memory;
  // One block of file room is kept back for shares in their turn, so later shares cannot fill the
  // files and stall them.
  const std::size_t limit = share.inTurn_ ? fileLimit_ : fileLimit_ - fileReserve_;
  if (fileUsed_ + FileRoomOf(bytes) <= limit) return SpoolPlace::File;
  return SpoolPlace::None;
}

bool SpoolRoom::GivesWay(const SpoolShare& share) {
  if (giveWayAsked_ == 0 || share.inTurn_) return false;
  // The latest of the shares waiting that are not in their turn.
  for (auto order = waiting_.rbegin(); order != waiting_.rend(); ++order) {
    const auto found = shares_.find(*order);
    if (found == shares_.end() || found->second->inTurn_) continue;
    if (found->second != &share) return false;
    --giveWayAsked_;
    return true;
  }
  return false;
}

void SpoolRoom::Hold(SpoolShare& share, SpoolPlace place, long long bytes) {
  share.held_ += bytes;
  const std::size_t size = static_cast<std::size_t>(bytes < 0 ? -bytes : bytes);
  std::size_t& used = place == SpoolPlace::Memory ? memoryUsed_ : fileUsed_;
  // File room is rounded per block, so a block must be released with the size it was taken with:
  // 5000 bytes count as 5000 held but 8192 used.
  const std::size_t room = place == SpoolPlace::Memory ? size : FileRoomOf(size);
  if (bytes >= 0)
    used += room;
  else
    used -= std::min(used, room);
}

SpoolGrant SpoolRoom::Reserve(SpoolShare& share, std::size_t bytes, const std::atomic<int>& cancel,
                              bool onDisk) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const SpoolPlace place = QuotaAllows(share) ? PlaceFor(share, bytes, onDisk) : SpoolPlace::None;
    if (place != SpoolPlace::None) {
      Hold(share, place, static_cast<long long>(bytes));
      return {place, bytes, false};
    }
    if (cancel.load()) return {};
    // Must come before GivesWay, which finds the latest waiter in this set.
    waiting_.insert(share.order_);
    const bool gaveWay = GivesWay(share);
    if (!gaveWay) changed_.wait_for(lock, kCancelLookInterval);
    waiting_.erase(share.order_);
    if (gaveWay) return {SpoolPlace::None, 0, true};
  }
}

void SpoolRoom::Fill(SpoolShare& share, const SpoolGrant& grant, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // Swapping the grant for the real size under one lock keeps other shares from seeing the room
  // briefly free.
  Hold(share, grant.place, -static_cast<long long>(grant.bytes));
  Hold(share, grant.place, static_cast<long long>(bytes));
  if (share.toComeKnown_) share.toCome_ -= std::min(share.toCome_, static_cast<long long>(bytes));
  changed_.notify_all();
}

void SpoolRoom::Unreserve(SpoolShare& share, const SpoolGrant& grant) {
  if (!grant) return;
  std::lock_guard lock(mutex_);
  Hold(share, grant.place, -static_cast<long long>(grant.bytes));
  changed_.notify_all();
}

void SpoolRoom::Free(SpoolShare& share, SpoolPlace place, std::size_t bytes, bool taken) {
  std::lock_guard lock(mutex_);
  Hold(share, place, -static_cast<long long>(bytes));
  // A block taken leaves its share's count before it shows up as committed, so it stays in the
  // quota sum here until ReleaseInHand or the next block taken replaces it.
  if (taken) inHand_ = bytes;
  changed_.notify_all();
}

void SpoolRoom::ReleaseInHand() {
  std::lock_guard lock(mutex_);
  if (inHand_ == 0) return;
  inHand_ = 0;
  changed_.notify_all();
}

void SpoolRoom::AskToGiveWay() {
  std::lock_guard lock(mutex_);
  ++giveWayAsked_;
  changed_.notify_all();
}

void SpoolRoom::WithdrawGiveWay() {
  std::lock_guard lock(mutex_);
  // The request may already have been used up by a share that gave way, hence the check.
  if (giveWayAsked_ > 0) --giveWayAsked_;
}

void SpoolRoom::Wake() {
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

std::size_t SpoolRoom::memoryUsed() const {
  std::lock_guard lock(mutex_);
  return memoryUsed_;
}

std::size_t SpoolRoom::fileUsed() const {
  std::lock_guard lock(mutex_);
  return fileUsed_;
}

std::size_t SpoolRoom::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}
