#include "engine/ahead/body_spool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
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

// Blocks beyond the budget wait in a file without a name in the run's directory; all come back
// in their order, byte for byte, the budget is given back, and the file goes with the spool.
TEST(BodySpoolTest, BlocksBeyondTheBudgetWaitInAnUnnamedFileAndComeBackInOrder) {
  ScopedTempDir dir;
  const std::string listing = ListTree(dir.path());
  SpoolBudget budget(3000);
  std::vector<std::string> blocks;
  {
    BodySpool spool(budget);
    for (int i = 0; i < 8; ++i) {
      blocks.push_back(Block(1000 + static_cast<std::size_t>(i), static_cast<char>('a' + i)));
      spool.Append(blocks.back().data(), blocks.back().size());
    }
    EXPECT_LE(budget.used(), 3000u);
    EXPECT_TRUE(spool.usedFile());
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
    EXPECT_EQ(budget.used(), 0u);
    // Taken blocks free the budget for the next ones.
    spool.Append(blocks[0].data(), blocks[0].size());
    EXPECT_EQ(budget.used(), blocks[0].size());
  }
  EXPECT_EQ(budget.used(), 0u);
  EXPECT_EQ(UnnamedFilesIn(std::filesystem::canonical(dir.path())), 0u);
}

// Spools of several retrievals share one budget.
TEST(BodySpoolTest, SpoolsShareTheBudget) {
  ScopedTempDir dir;
  SpoolBudget budget(2500);
  BodySpool first(budget), second(budget);
  const std::string block = Block(1000, 'x');
  first.Append(block.data(), block.size());
  second.Append(block.data(), block.size());
  EXPECT_FALSE(second.usedFile());
  first.Append(block.data(), block.size());
  EXPECT_TRUE(first.usedFile());
  EXPECT_EQ(budget.used(), 2000u);
}

}  // namespace
