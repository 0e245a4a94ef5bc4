#include "engine/memory_surface.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(MemorySurfaceTest, StartsInTheWindowsStartUpState) {
  MemorySurface s;
  EXPECT_EQ(s.ControlText(IDC_STATUS), "Stopped");
  EXPECT_EQ(s.ControlText(IDC_LEVEL), "Level");
  EXPECT_EQ(s.ControlText(IDC_TOKEN_LABEL), "Tokens Pending Download");
  EXPECT_EQ(s.ControlText(IDC_PAGE_LABEL), "Web Pages To Search");
  EXPECT_EQ(s.GetControlUnsigned(IDC_DEPTH), 3u);
  for (ControlId box : {IDC_KEEP_SOURCES, IDC_KEEP_IMAGES, IDC_SITE_TREE})
    EXPECT_TRUE(s.IsControlTicked(box));
  for (ControlId button : {IDC_START, IDC_ADD_URL, IDC_ADD_EXT, IDC_DEFAULT_EXT})
    EXPECT_TRUE(s.IsControlEnabled(button));
  EXPECT_FALSE(s.IsControlEnabled(IDC_STOP));
  for (ControlId list : {IDC_PAGE_LIST, IDC_TOKEN_LIST, IDC_EXT_LIST}) {
    EXPECT_EQ(s.ListCount(list), 0);
    EXPECT_EQ(s.ListGetSelection(list), -1);
  }
}

TEST(MemorySurfaceTest, UnsortedListsAppendAndExtensionListSortsCaseBlind) {
  MemorySurface s;
  EXPECT_EQ(s.ListAdd(IDC_PAGE_LIST, "http://z/"), 0);
  EXPECT_EQ(s.ListAdd(IDC_PAGE_LIST, "http://a/"), 1);
  EXPECT_EQ(s.Entries(IDC_PAGE_LIST), (std::vector<std::string>{"http://z/", "http://a/"}));

  EXPECT_EQ(s.ListAdd(IDC_EXT_LIST, ".gif"), 0);
  EXPECT_EQ(s.ListAdd(IDC_EXT_LIST, ".au"), 0);
  EXPECT_EQ(s.ListAdd(IDC_EXT_LIST, ".HTM"), 2);
  EXPECT_EQ(s.ListAdd(IDC_EXT_LIST, ".avi"), 1);
  EXPECT_EQ(s.Entries(IDC_EXT_LIST), (std::vector<std::string>{".au", ".avi", ".gif", ".HTM"}));
}

TEST(MemorySurfaceTest, FindExactIsACaseBlindWholeEntryMatch) {
  MemorySurface s;
  EXPECT_EQ(s.ListFindExact(IDC_PAGE_LIST, "http://a.b/"), -1);  // empty list
  s.ListAdd(IDC_PAGE_LIST, "http://a.b/X.html");
  s.ListAdd(IDC_PAGE_LIST, "http://c.d/");
  struct {
    const char* text;
    int expected;
  } const cases[] = {
      // text, index found
      {"http://a.b/X.html", 0},
      {"HTTP://A.B/X.HTML", 0},
      {"http://a.b/x.htm", -1},    // less its last character
      {"http://a.b/x.htmlx", -1},  // one more character
      {"http://c.d/", 1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(s.ListFindExact(IDC_PAGE_LIST, c.text), c.expected) << c.text;

  s.ListDelete(IDC_PAGE_LIST, 0);
  EXPECT_EQ(s.ListFindExact(IDC_PAGE_LIST, "http://c.d/"), 0);
  EXPECT_EQ(s.ListFindExact(IDC_PAGE_LIST, "http://a.b/X.html"), -1);
  s.ListReset(IDC_PAGE_LIST);
  EXPECT_EQ(s.ListFindExact(IDC_PAGE_LIST, "http://c.d/"), -1);
}

TEST(MemorySurfaceTest, FindExactFindsTheFirstOfEqualEntries) {
  MemorySurface s;
  s.ListAdd(IDC_PAGE_LIST, "x");
  s.ListAdd(IDC_PAGE_LIST, "Y");
  s.ListAdd(IDC_PAGE_LIST, "y");
  EXPECT_EQ(s.ListFindExact(IDC_PAGE_LIST, "y"), 1);
  s.ListDelete(IDC_PAGE_LIST, 1);
  EXPECT_EQ(s.ListFindExact(IDC_PAGE_LIST, "Y"), 1);
}

TEST(MemorySurfaceTest, IndicesOutsideTheListFailWithMinusOne) {
  MemorySurface s;
  for (int i = 0; i < 5; ++i)
    s.ListAdd(IDC_TOKEN_LIST, std::string("e").append(std::to_string(i)));
  std::string text = "untouched";
  EXPECT_EQ(s.ListGetText(IDC_TOKEN_LIST, 5, text), -1);
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(s.ListGetText(IDC_TOKEN_LIST, 4, text), 2);
  EXPECT_EQ(text, "e4");
  for (int bad : {-1, 5, 1000}) {
    EXPECT_EQ(s.ListTextLength(IDC_TOKEN_LIST, bad), -1);
    EXPECT_EQ(s.ListDelete(IDC_TOKEN_LIST, bad), -1);
  }
  EXPECT_EQ(s.ListSetSelection(IDC_TOKEN_LIST, 5), -1);
  EXPECT_EQ(s.ListCount(IDC_TOKEN_LIST), 5);
  EXPECT_EQ(s.ListDelete(IDC_TOKEN_LIST, 0), 4);
}

TEST(MemorySurfaceTest, SelectionSetAndCleared) {
  MemorySurface s;
  for (int i = 0; i < 300; ++i) s.ListAdd(IDC_PAGE_LIST, std::to_string(i));
  s.ListSetSelection(IDC_PAGE_LIST, 299);
  EXPECT_EQ(s.ListGetSelection(IDC_PAGE_LIST), 299);
  s.ListSetSelection(IDC_PAGE_LIST, -1);
  EXPECT_EQ(s.ListGetSelection(IDC_PAGE_LIST), -1);
}

TEST(MemorySurfaceTest, DepthFieldReadsAsAnUnsignedNumber) {
  struct {
    const char* text;
    std::uint32_t expected;
  } const cases[] = {
      // field text, GetControlUnsigned
      {"3", 3},          {" 7", 7},          {"\t25 ", 25},   {"", 0},
      {"abc", 0},        {"-3", 0},          {"+3", 0},       {"4294967295", 4294967295u},
      {"4294967296", 0}, {"99999999999", 0}, {"3 levels", 0}, {"007", 7},
  };
  MemorySurface s;
  for (const auto& c : cases) {
    s.SetControlText(IDC_DEPTH, c.text);
    EXPECT_EQ(s.GetControlUnsigned(IDC_DEPTH), c.expected) << '"' << c.text << '"';
  }
}

TEST(MemorySurfaceTest, ButtonsAndTicksChange) {
  MemorySurface s;
  s.EnableControl(IDC_STOP, true);
  EXPECT_TRUE(s.IsControlEnabled(IDC_STOP));
  s.EnableControl(IDC_START, false);
  EXPECT_FALSE(s.IsControlEnabled(IDC_START));
  s.SetTicked(IDC_KEEP_IMAGES, false);
  EXPECT_FALSE(s.IsControlTicked(IDC_KEEP_IMAGES));
  s.ListSetHorizontalExtent(IDC_PAGE_LIST, 512);
  EXPECT_EQ(s.HorizontalExtent(IDC_PAGE_LIST), 512);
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
