#include "engine/surface/memory_surface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/surface_cases.h"

namespace {

class MemoryUnderTest : public SurfaceUnderTest {
 public:
  ControlSurface& surface() override { return surface_; }
  std::string Text(ControlId control) override { return surface_.ControlText(control); }
  void SetTicked(ControlId box, bool ticked) override { surface_.SetTicked(box, ticked); }
  int HorizontalExtent(ControlId list) override { return surface_.HorizontalExtent(list); }

 private:
  MemorySurface surface_;
};

INSTANTIATE_TEST_SUITE_P(Memory, SurfaceCases,
                         ::testing::Values(SurfaceKind{
                             "MemorySurface", [] { return std::make_unique<MemoryUnderTest>(); }}),
                         SurfaceKindName);

TEST(MemorySurfaceTest, ListsStartEmpty) {
  MemorySurface s;
  for (ControlId list : {IDC_PAGE_LIST, IDC_TOKEN_LIST, IDC_EXT_LIST})
    EXPECT_EQ(s.ListCount(list), 0);
}

// The runner's main thread reads the surface for its progress line while the crawl thread writes
// to it. Whatever the reader meets is a whole state: the count never goes back, the entry it
// counts last is there with its whole text and found where it is, and the status text is one
// that was written. Without the surface's mutex, ThreadSanitizer reports the reads as races, and
// a plain build meets lists in the middle of growing and texts in the middle of being replaced.
TEST(MemorySurfaceTest, AReaderOnAnotherThreadMeetsOnlyWholeStates) {
  constexpr int kEntries = 5000;
  // Too long to be kept inside a std::string itself: a text being replaced changes its buffer.
  const std::string padding(40, '.');
  auto entry = [&padding](int i) { return "http://h/" + std::to_string(i) + padding; };
  auto status = [&padding](int i) { return std::to_string(i) + " bytes" + padding; };
  MemorySurface s;
  const std::string startUpStatus = s.ControlText(IDC_STATUS);
  std::thread writer([&] {
    for (int i = 0; i < kEntries; ++i) {
      s.ListAdd(IDC_TOKEN_LIST, entry(i));
      s.SetControlText(IDC_STATUS, status(i));
    }
  });
  std::string broken;  // the first state met that was not whole
  int counted = 0;
  int lastStatus = -1;
  while (counted < kEntries && broken.empty()) {
    const int count = s.ListCount(IDC_TOKEN_LIST);
    if (count < counted) broken = "the count went back to " + std::to_string(count);
    counted = count;
    if (count > 0) {
      std::string text;
      if (s.ListGetText(IDC_TOKEN_LIST, count - 1, text) < 0 || text != entry(count - 1))
        broken = "entry " + std::to_string(count - 1) + " read as " + text;
      if (s.ListFindExact(IDC_TOKEN_LIST, entry(count - 1)) != count - 1)
        broken = "entry " + std::to_string(count - 1) + " not found where it is";
    }
    const std::string shown = s.ControlText(IDC_STATUS);
    if (shown == startUpStatus) continue;
    const int number = std::atoi(shown.c_str());
    if (shown != status(number) || number < lastStatus) broken = "status read as " + shown;
    lastStatus = number;
  }
  writer.join();
  EXPECT_EQ(broken, "");
  EXPECT_EQ(s.ListFindExact(IDC_TOKEN_LIST, "HTTP://H/4999" + padding), 4999);
}

}  // namespace
