#include "engine/memory_surface.h"

#include <gtest/gtest.h>

#include <memory>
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

TEST(MemorySurfaceTest, ReadableFromAnotherThreadWhileAppending) {
  MemorySurface s;
  std::thread writer([&] {
    for (int i = 0; i < 5000; ++i) {
      s.ListAdd(IDC_TOKEN_LIST, "http://h/" + std::to_string(i));
      s.SetControlText(IDC_STATUS, std::to_string(i) + " bytes");
    }
  });
  int seen = 0;
  while (seen < 5000) {
    seen = s.ListCount(IDC_TOKEN_LIST);
    s.ControlText(IDC_STATUS);
    s.ListFindExact(IDC_TOKEN_LIST, "http://h/1");
  }
  writer.join();
  EXPECT_EQ(s.ListFindExact(IDC_TOKEN_LIST, "HTTP://H/4999"), 4999);
}

}  // namespace
