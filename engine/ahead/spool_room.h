#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

// Where a block of a body fetched ahead waits for its turn.
enum class SpoolPlace { None, Memory, File };

// What the bodies fetched ahead in one run may hold while they wait for their turn, in all.
struct SpoolLimits {
  std::size_t memoryBytes = 0;  // in memory
  // In the spools' files; at least one block's room (FileRoomOf(blockBytes)) whatever is asked,
  // since that much is kept for the retrieval in its turn.
  std::size_t fileBytes = 0;
  long long quotaBytes = 0;    // the run's quota of body bytes (RunLimitSettings); 0 for none
  std::size_t blockBytes = 0;  // the most one receive brings
};

// The room a block of `bytes` takes in a spool's file: each block starts on a page of its own,
// so that the room of a block taken goes back to the file system whole.
std::size_t FileRoomOf(std::size_t bytes);

class SpoolRoom;

// The room granted for one receive: where its block goes and how many bytes it may have.
// `gaveWay` instead: the retrieval is to give up its place (SpoolRoom::AskToGiveWay).
struct SpoolGrant {
  SpoolPlace place = SpoolPlace::None;
  std::size_t bytes = 0;
  bool gaveWay = false;
  explicit operator bool() const { return place != SpoolPlace::None; }
};

// One retrieval's part of the room: what the bodies of its hops hold and what they may still
// bring. The shares are in the order the crawl thread commits their retrievals, the order they
// were made in, except that a share in its turn comes before every other. Made by the room; goes
// when its last holder lets go.
class SpoolShare {
 public:
  ~SpoolShare();
  SpoolShare(const SpoolShare&) = delete;
  SpoolShare& operator=(const SpoolShare&) = delete;

  SpoolRoom& room() const { return room_; }

 private:
  friend class SpoolRoom;
  SpoolShare(SpoolRoom& room, std::uint64_t order) : room_(room), order_(order) {}

  SpoolRoom& room_;
  const std::uint64_t order_;
  // Under the room's lock:
  bool inTurn_ = false;
  bool left_ = false;   // its retrieval is over or not wanted: its bytes are never committed
  long long held_ = 0;  // bytes reserved for it or waiting in its spools
  bool toComeKnown_ = false;
  long long toCome_ = 0;  // the bytes its body may still bring, when known
};

// The room that the bodies of a run's retrievals fetched ahead take while they wait for their
// turn, shared by all the run's spools and safe to use from several threads. A worker asks for
// a block's room before each receive (Reserve) and waits while there is none:
// - Memory up to SpoolLimits::memoryBytes, then the files up to fileBytes. The last block's room
//   of the files is kept for the shares in their turn, so that the retrieval the crawl thread is
//   taking can always go on, one block at a time as they are taken, however full of later
//   retrievals' blocks the rest is.
// - The quota: a share's receive is granted only while the run's committed body bytes, the block
//   the crawl thread has in hand, and everything the shares before it hold and may still bring
//   (the rest of a body's Content-Length; a body of a length not known yet counts as without end)
//   stay below the quota with its own held bytes. A share in its turn counts only the shares in
//   their turn. So the committed bytes and all the spools together stay within the quota and one
//   block, and the retrieval in its turn never waits for later ones.
class SpoolRoom {
 public:
  // `committedBytes`: the run's body bytes counted against the quota so far, from any thread.
  // `makeFile`: opens a spool's file, or gives -1 with errno set; by default an unnamed file in
  // the current directory (MakeUnnamedFile, base/unnamed_file.h).
  SpoolRoom(const SpoolLimits& limits, std::function<long long()> committedBytes,
            std::function<int()> makeFile);
  SpoolRoom(const SpoolRoom&) = delete;
  SpoolRoom& operator=(const SpoolRoom&) = delete;

  // A share after every share made before it; its body's length is not known yet.
  std::shared_ptr<SpoolShare> NewShare();
  // The crawl thread takes the share's retrieval now.
  void SetInTurn(SpoolShare& share);
  // The share's retrieval is over, or not wanted: its bytes no longer count against the quota.
  void Leave(SpoolShare& share);
  // The body of the share's hop may still bring `bytes` (the rest of its Content-Length, or 0
  // when no body comes); negative: not known.
  void ExpectBody(SpoolShare& share, long long bytes);

  // Waits for the room of a block of up to `bytes` for the share and reserves it. No grant when
  // there is none and `cancel` is set (the wait ends as soon as it is); `gaveWay` when the share
  // is asked to give up its place. `onDisk`: the block is kept in a file whatever memory is left
  // (a body written to its own file ahead of its turn), so only the files' room is granted.
  SpoolGrant Reserve(SpoolShare& share, std::size_t bytes, const std::atomic<int>& cancel,
                     bool onDisk = false);
  // The block of the grant came with `bytes` (no more than granted) and is kept where granted.
  void Fill(SpoolShare& share, const SpoolGrant& grant, std::size_t bytes);
  // The grant is not used.
  void Unreserve(SpoolShare& share, const SpoolGrant& grant);
  // A kept block of `bytes` at `place` is gone: taken by the crawl thread (`taken`, which then
  // has it in hand until it takes its next step), or dropped.
  void Free(SpoolShare& share, SpoolPlace place, std::size_t bytes, bool taken);
  // The crawl thread has handed on the block it had in hand.
  void ReleaseInHand();

  // A retrieval in its turn waits for a worker: the latest share waiting for room (not in its
  // turn) gives up its place, now or as soon as one waits; WithdrawGiveWay takes the request back
  // once a worker is free.
  void AskToGiveWay();
  void WithdrawGiveWay();
  // Wakes every wait, to look at its cancel flag.
  void Wake();

  int MakeFile() const { return makeFile_(); }

  // The room of memory and of the files taken now, grants included, and the shares waiting.
  std::size_t memoryUsed() const;
  std::size_t fileUsed() const;
  std::size_t waiting() const;

 private:
  friend class SpoolShare;
  void Forget(SpoolShare& share);
  bool QuotaAllows(const SpoolShare& share) const;
  SpoolPlace PlaceFor(const SpoolShare& share, std::size_t bytes, bool onDisk) const;
  bool GivesWay(const SpoolShare& share);
  void Hold(SpoolShare& share, SpoolPlace place, long long bytes);

  const SpoolLimits limits_;
  const std::size_t fileReserve_;  // the files' room kept for the shares in their turn
  const std::size_t fileLimit_;
  const std::function<long long()> committedBytes_;
  const std::function<int()> makeFile_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t nextOrder_ = 0;
  std::map<std::uint64_t, SpoolShare*> shares_;  // by order
  std::set<std::uint64_t> waiting_;              // the shares waiting for room, by order
  std::size_t memoryUsed_ = 0;
  std::size_t fileUsed_ = 0;
  std::size_t inHand_ = 0;
  std::size_t giveWayAsked_ = 0;
};
