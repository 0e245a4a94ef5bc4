#include "engine/ahead/body_spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// The descriptors of this process that name a file of `directory` which has no name any more.
std::size_t UnnamedFilesIn(const std::filesystem::path& directory) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(directory.string(), 0) == 0 && target.ends_with("(deleted)"))
      ++count;
  }
  return count;
}

std::string Block(std::size_t size, char seed) {
  std::string block(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    block[i] = static_cast<char>(static_cast<std::size_t>(seed) + i * 7);
  return block;
}

constexpr std::size_t kPage = 4096;

// A run's spool room with the bounds given, the run's committed bytes in `committed`.
struct Room {
  explicit Room(SpoolLimits limits, std::function<int()> makeFile = nullptr)
      : room(
            limits, [this] { return committed.load(); }, std::move(makeFile)) {}
  std::atomic<long long> committed{0};
  SpoolRoom room;
};

SpoolLimits Limits(std::size_t memory, std::size_t file, long long quota = 0,
                   std::size_t block = kPage) {
  SpoolLimits limits;
  limits.memoryBytes = memory;
  limits.fileBytes = file;
  limits.quotaBytes = quota;
  limits.blockBytes = block;
  return limits;
}

// Where the room puts a block of `bytes` for the share now, without waiting (a wait that would
// begin ends at once, its cancel set); the room is kept as if the block had come.
SpoolPlace PlaceNow(SpoolRoom& room, SpoolShare& share, std::size_t bytes) {
  const std::atomic<int> cancelled{1};
  const SpoolGrant grant = room.Reserve(share, bytes, cancelled);
  if (grant) room.Fill(share, grant, bytes);
  return grant.place;
}

// Appends the block in the room granted for it, waiting for none.
bool AppendNow(BodySpool& spool, const std::string& block, int& error) {
  const std::atomic<int> cancelled{1};
  const SpoolGrant grant = spool.share().room().Reserve(spool.share(), block.size(), cancelled);
  if (!grant) return false;
  return spool.Append(block.data(), block.size(), grant, error);
}

// Blocks beyond the memory bound wait in a file without a name in the run's directory; all come
// back in their order, byte for byte, the room is given back, and the file goes with the spool.
TEST(BodySpoolTest, BlocksBeyondTheMemoryBoundWaitInAnUnnamedFileAndComeBackInOrder) {
  ScopedTempDir dir;
  const std::string listing = ListTree(dir.path());
  Room room(Limits(3000, 1 << 20));
  std::vector<std::string> blocks;
  {
    BodySpool spool(room.room.NewShare());
    int error = 0;
    for (int i = 0; i < 8; ++i) {
      blocks.push_back(Block(1000 + static_cast<std::size_t>(i), static_cast<char>('a' + i)));
      ASSERT_TRUE(AppendNow(spool, blocks.back(), error));
    }
    EXPECT_LE(room.room.memoryUsed(), 3000u);
    EXPECT_TRUE(spool.usedFile());
    EXPECT_EQ(room.room.fileUsed(), 6 * kPage);  // each block on pages of its own
    EXPECT_EQ(UnnamedFilesIn(std::filesystem::canonical(dir.path())), 1u);
    EXPECT_EQ(ListTree(dir.path()), listing);  // nothing has a name
    char buffer[65536];
    for (const std::string& expected : blocks) {
      std::size_t size = 0;
      ASSERT_TRUE(spool.TakeFront(buffer, sizeof buffer, size));
      EXPECT_EQ(std::string(buffer, size), expected);
    }
    std::size_t size = 0;
    EXPECT_FALSE(spool.TakeFront(buffer, sizeof buffer, size));
    EXPECT_TRUE(spool.empty());
    EXPECT_EQ(room.room.memoryUsed(), 0u);
    EXPECT_EQ(room.room.fileUsed(), 0u);
    // Taken blocks free the memory for the next ones.
    ASSERT_TRUE(AppendNow(spool, blocks[0], error));
    EXPECT_EQ(room.room.memoryUsed(), blocks[0].size());
  }
  EXPECT_EQ(room.room.memoryUsed(), 0u);
  EXPECT_EQ(UnnamedFilesIn(std::filesystem::canonical(dir.path())), 0u);
}

// Spools of several retrievals share one room.
TEST(BodySpoolTest, SpoolsShareTheRoom) {
  ScopedTempDir dir;
  Room room(Limits(2500, 1 << 20));
  BodySpool first(room.room.NewShare()), second(room.room.NewShare());
  const std::string block = Block(1000, 'x');
  int error = 0;
  ASSERT_TRUE(AppendNow(first, block, error));
  ASSERT_TRUE(AppendNow(second, block, error));
  EXPECT_FALSE(second.usedFile());
  ASSERT_TRUE(AppendNow(first, block, error));
  EXPECT_TRUE(first.usedFile());
  EXPECT_EQ(room.room.memoryUsed(), 2000u);
  // Blocks dropped give their room back.
  first.Clear();
  EXPECT_EQ(room.room.memoryUsed(), 1000u);
  EXPECT_EQ(room.room.fileUsed(), 0u);
}

// Memory first, then the files up to their bound but for one block's room, which only a share in
// its turn may take: however full later shares make the rest, the turn goes on.
TEST(SpoolRoomTest, MemoryThenFilesThenOnlyTheTurnTakesTheLastBlocksRoom) {
  Room room(Limits(2 * kPage, 4 * kPage));
  std::shared_ptr<SpoolShare> turn = room.room.NewShare();
  std::shared_ptr<SpoolShare> later = room.room.NewShare();
  EXPECT_EQ(PlaceNow(room.room, *later, kPage), SpoolPlace::Memory);
  EXPECT_EQ(PlaceNow(room.room, *later, kPage), SpoolPlace::Memory);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PlaceNow(room.room, *later, kPage), SpoolPlace::File);
  EXPECT_EQ(PlaceNow(room.room, *later, kPage), SpoolPlace::None);
  EXPECT_EQ(PlaceNow(room.room, *turn, kPage), SpoolPlace::None);  // not in its turn yet
  room.room.SetInTurn(*turn);
  EXPECT_EQ(PlaceNow(room.room, *later, 1), SpoolPlace::None);
  EXPECT_EQ(PlaceNow(room.room, *turn, kPage), SpoolPlace::File);
  EXPECT_EQ(PlaceNow(room.room, *turn, 1), SpoolPlace::None);
  EXPECT_EQ(room.room.fileUsed(), 4 * kPage);
  EXPECT_EQ(room.room.memoryUsed(), 2 * kPage);
  // The turn's block taken, its room is the turn's again.
  room.room.Free(*turn, SpoolPlace::File, kPage, /*taken=*/true);
  EXPECT_EQ(PlaceNow(room.room, *later, 1), SpoolPlace::None);
  EXPECT_EQ(PlaceNow(room.room, *turn, kPage), SpoolPlace::File);
  // A file bound below one block's room is that room.
  Room small(Limits(0, 0, 0, 3 * kPage));
  std::shared_ptr<SpoolShare> alone = small.room.NewShare();
  EXPECT_EQ(PlaceNow(small.room, *alone, kPage), SpoolPlace::None);
  small.room.SetInTurn(*alone);
  EXPECT_EQ(PlaceNow(small.room, *alone, 3 * kPage), SpoolPlace::File);
}

// Against the quota a share counts the committed bytes, the block in hand and what every share
// before it holds and may still bring; one in its turn counts only the shares in their turn. So
// the run's bytes stay within the quota and a block, and the turn never waits for later shares.
TEST(SpoolRoomTest, TheQuotaCountsWhatComesBeforeAShare) {
  const long long quota = 10000;
  Room room(Limits(1 << 20, 1 << 20, quota, 1000));
  room.committed = 2000;
  std::shared_ptr<SpoolShare> first = room.room.NewShare();
  std::shared_ptr<SpoolShare> second = room.room.NewShare();
  std::shared_ptr<SpoolShare> third = room.room.NewShare();
  const auto held = [&] { return static_cast<long long>(room.room.memoryUsed()); };

  // The first one's length is not known: nothing after it may receive.
  EXPECT_EQ(PlaceNow(room.room, *second, 1000), SpoolPlace::None);
  room.room.ExpectBody(*first, 3000);
  // The second one takes what the first leaves, the third nothing.
  int granted = 0;
  while (PlaceNow(room.room, *second, 1000) != SpoolPlace::None) ++granted;
  EXPECT_EQ(granted, 5);
  room.room.ExpectBody(*second, 0);
  EXPECT_EQ(PlaceNow(room.room, *third, 1), SpoolPlace::None);
  // The first one brings all it announced, and never waits for the second.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PlaceNow(room.room, *first, 1000), SpoolPlace::Memory);
  EXPECT_EQ(room.committed + held(), quota);

  // In its turn the first one is committed: in hand, then counted, it keeps its room.
  room.room.SetInTurn(*first);
  room.room.Free(*first, SpoolPlace::Memory, 1000, /*taken=*/true);
  EXPECT_EQ(PlaceNow(room.room, *third, 1), SpoolPlace::None);
  room.committed += 1000;
  room.room.ReleaseInHand();
  EXPECT_EQ(PlaceNow(room.room, *third, 1), SpoolPlace::None);
  // A share in its turn counts the committed bytes and its own, not the later ones'.
  EXPECT_EQ(PlaceNow(room.room, *first, 1000), SpoolPlace::Memory);
  room.committed = quota - 1;
  room.room.Leave(*second);
  EXPECT_EQ(PlaceNow(room.room, *first, 1), SpoolPlace::None);

  // What a share that left held counts no more for those after it.
  room.room.Leave(*first);
  room.committed = 2000;
  EXPECT_EQ(PlaceNow(room.room, *third, 1000), SpoolPlace::Memory);
}

// Waits until `count` shares wait for room.
bool WaitForWaiters(const SpoolRoom& room, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (room.waiting() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A wait for room ends as room comes back, at the cancel, or when a share in its turn needs the
// worker: then the latest share waiting gives way, and only it.
TEST(SpoolRoomTest, AWaitEndsWithRoomOrCancelAndTheLatestGivesWay) {
  Room room(Limits(kPage, kPage, 0, kPage));  // the files' room is the turn's alone
  std::shared_ptr<SpoolShare> filler = room.room.NewShare();
  std::shared_ptr<SpoolShare> earlier = room.room.NewShare();
  std::shared_ptr<SpoolShare> latest = room.room.NewShare();
  ASSERT_EQ(PlaceNow(room.room, *filler, kPage), SpoolPlace::Memory);

  std::atomic<int> cancelEarlier{0}, cancelLatest{0};
  SpoolGrant earlierGrant, latestGrant;
  std::thread first([&] { earlierGrant = room.room.Reserve(*earlier, kPage, cancelEarlier); });
  ASSERT_TRUE(WaitForWaiters(room.room, 1));
  room.room.Free(*filler, SpoolPlace::Memory, kPage, /*taken=*/false);
  first.join();
  EXPECT_EQ(earlierGrant.place, SpoolPlace::Memory);
  room.room.Fill(*earlier, earlierGrant, kPage);

  std::thread second([&] { earlierGrant = room.room.Reserve(*earlier, kPage, cancelEarlier); });
  std::thread third([&] { latestGrant = room.room.Reserve(*latest, kPage, cancelLatest); });
  ASSERT_TRUE(WaitForWaiters(room.room, 2));
  room.room.AskToGiveWay();
  third.join();
  EXPECT_TRUE(latestGrant.gaveWay);
  EXPECT_FALSE(latestGrant);
  EXPECT_EQ(room.room.waiting(), 1u);
  cancelEarlier = 1;
  second.join();
  EXPECT_FALSE(earlierGrant);
  EXPECT_FALSE(earlierGrant.gaveWay);
}

// A block that the file cannot take (the disk is full, or no file can be made) is not kept at
// all, in memory either: the spool says why, and keeps the blocks before it as they were.
TEST(BodySpoolTest, ABlockTheFileCannotTakeIsNotKeptAnywhere) {
  struct Case {
    const char* what;
    std::function<int()> makeFile;
    int error;
  };
  const std::vector<Case> cases = {
      {"a full disk", [] { return ::open("/dev/full", O_RDWR | O_CLOEXEC); }, ENOSPC},
      {"no file",
       [] {
         errno = EMFILE;
         return -1;
       },
       EMFILE},
      {"a file that takes no writes", [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); },
       EBADF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Room room(Limits(1000, 1 << 20), c.makeFile);
    BodySpool spool(room.room.NewShare());
    const std::string kept = Block(1000, 'k');
    int error = 0;
    ASSERT_TRUE(AppendNow(spool, kept, error));
    EXPECT_FALSE(AppendNow(spool, Block(1000, 'l'), error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(room.room.memoryUsed(), 1000u);
    EXPECT_EQ(room.room.fileUsed(), 0u);
    char buffer[2000];
    std::size_t size = 0;
    ASSERT_TRUE(spool.TakeFront(buffer, sizeof buffer, size));
    EXPECT_EQ(std::string(buffer, size), kept);
    EXPECT_TRUE(spool.empty());
  }
}

}  // namespace
