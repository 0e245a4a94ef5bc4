/*
 * Runs one set of list, text, tick and number checks against whichever ControlSurface the suite's
 * parameter makes. SetUp asks the parameter for a SurfaceUnderTest before each test. The cases act
 * through the surface's own operations and turn to under_ for reading a text back, ticking a box
 * or reading a horizontal extent. Cases that need a known list reset it first or rely on its
 * starting empty.
 */
#include "tests/surface_cases.h"

#include <cstdint>
#include <vector>

#include "engine/surface/start_up_state.h"

namespace {

using Entries = std::vector<std::string>;

Entries EntriesOf(ControlSurface& s, ControlId list) {
  Entries entries;
  for (int i = 0; i < s.ListCount(list); ++i) {
    std::string text;
    s.ListGetText(list, i, text);
    entries.push_back(text);
  }
  return entries;
}

constexpr ControlId kLists[] = {IDC_PAGE_LIST, IDC_TOKEN_LIST, IDC_EXT_LIST};

}  // namespace

void SurfaceCases::SetUp() { under_ = GetParam().make(); }

std::string SurfaceKindName(const ::testing::TestParamInfo<SurfaceKind>& info) {
  return info.param.name;
}

// GoogleTest finds this by argument-dependent lookup and prints the kind's name in place of the
// object's raw bytes.
void PrintTo(const SurfaceKind& kind, std::ostream* out) { *out << kind.name; }

// The lists are left out: the window fills them from its files as it opens.
TEST_P(SurfaceCases, EveryControlStartsInItsStartUpState) {
  ControlSurface& s = under_->surface();
  for (const ControlStartUp& control : kControlStartUp) {
    SCOPED_TRACE(control.id);
    // A null text marks a control whose starting text is not checked.
    if (control.text) {
      EXPECT_EQ(under_->Text(control.id), control.text);
    }
    EXPECT_EQ(s.IsControlEnabled(control.id), control.enabled);
    EXPECT_EQ(s.IsControlTicked(control.id), control.ticked);
  }
  EXPECT_EQ(s.GetControlUnsigned(IDC_DEPTH), kStartUpDepth);
  for (ControlId list : kLists) EXPECT_EQ(s.ListGetSelection(list), -1);
}

TEST_P(SurfaceCases, UnsortedListsAppendAndTheExtensionListSortsCaseBlind) {
  ControlSurface& s = under_->surface();
  for (ControlId list : kLists) s.ListReset(list);
  EXPECT_EQ(s.ListAdd(IDC_PAGE_LIST, "http://z/"), 0);
  EXPECT_EQ(s.ListAdd(IDC_PAGE_LIST, "http://a/"), 1);
  EXPECT_EQ(EntriesOf(s, IDC_PAGE_LIST), (Entries{"http://z/", "http://a/"}));

  // Each result is the index the entry landed at. In case-blind order .HTM follows .gif and gets
  // 2; by character codes its capital H would put it first.
  EXPECT_EQ(s.ListAdd(IDC_EXT_LIST, ".gif"), 0);
  EXPECT_EQ(s.ListAdd(IDC_EXT_LIST, ".au"), 0);
  EXPECT_EQ(s.ListAdd(IDC_EXT_LIST, ".HTM"), 2);
  EXPECT_EQ(s.ListAdd(IDC_EXT_LIST, ".avi"), 1);
  EXPECT_EQ(EntriesOf(s, IDC_EXT_LIST), (Entries{".au", ".avi", ".gif", ".HTM"}));
  EXPECT_EQ(s.ListCount(IDC_TOKEN_LIST), 0);
}

TEST_P(SurfaceCases, FindExactIsACaseBlindWholeEntryMatch) {
  ControlSurface& s = under_->surface();
  struct {
    const char* text;
    int expected;
  } const cases[] = {
      // text, index found in {"http://a.b/X.html", "http://c.d/"}
      {"http://a.b/X.html", 0},
      {"HTTP://A.B/X.HTML", 0},
      {"http://a.b/x.htm", -1},    // less its last character
      {"http://a.b/x.htmlx", -1},  // one more character
      {"a.b", -1},                 // a part
      {"http://c.d/", 1},
      {"", -1},
  };
  // One unsorted and one sorted list: the two URLs sort in the order they are added, so the same
  // indices hold for both.
  for (ControlId list : {IDC_PAGE_LIST, IDC_EXT_LIST}) {
    SCOPED_TRACE(list);
    s.ListReset(list);
    EXPECT_EQ(s.ListFindExact(list, "http://a.b/"), -1);  // empty list
    s.ListAdd(list, "http://a.b/X.html");
    s.ListAdd(list, "http://c.d/");
    for (const auto& c : cases) EXPECT_EQ(s.ListFindExact(list, c.text), c.expected) << c.text;
    s.ListDelete(list, 0);
    EXPECT_EQ(s.ListFindExact(list, "http://c.d/"), 0);
    EXPECT_EQ(s.ListFindExact(list, "http://a.b/X.html"), -1);
    s.ListReset(list);
    EXPECT_EQ(s.ListFindExact(list, "http://c.d/"), -1);
  }
}

TEST_P(SurfaceCases, FindExactFindsTheFirstOfEqualEntries) {
  ControlSurface& s = under_->surface();
  for (ControlId list : {IDC_PAGE_LIST, IDC_EXT_LIST}) {
    SCOPED_TRACE(list);
    s.ListReset(list);
    s.ListAdd(list, "x");
    s.ListAdd(list, "Y");
    s.ListAdd(list, "y");
    // Y and y are equal without regard to case, so index 1 is right whichever of them a sorted
    // list puts first; deleting it moves the other up to 1.
    EXPECT_EQ(s.ListFindExact(list, "y"), 1);
    s.ListDelete(list, 1);
    EXPECT_EQ(s.ListFindExact(list, "Y"), 1);
  }
}

TEST_P(SurfaceCases, IndicesOutsideTheListFailWithMinusOneAndChangeNothing) {
  ControlSurface& s = under_->surface();
  // The counts below need the token list to start empty.
  for (int i = 0; i < 5; ++i) s.ListAdd(IDC_TOKEN_LIST, std::string("e").append(std::to_string(i)));
  std::string text = "untouched";
  EXPECT_EQ(s.ListGetText(IDC_TOKEN_LIST, 5, text), -1);
  EXPECT_EQ(text, "untouched");
  // A successful read returns the text's length, 2 for "e4".
  EXPECT_EQ(s.ListGetText(IDC_TOKEN_LIST, 4, text), 2);
  EXPECT_EQ(text, "e4");
  for (int bad : {-1, 5, 1000}) {
    EXPECT_EQ(s.ListTextLength(IDC_TOKEN_LIST, bad), -1);
    EXPECT_EQ(s.ListDelete(IDC_TOKEN_LIST, bad), -1);
  }
  EXPECT_EQ(s.ListSetSelection(IDC_TOKEN_LIST, 5), -1);
  EXPECT_EQ(s.ListCount(IDC_TOKEN_LIST), 5);
  // A deletion returns how many entries remain.
  EXPECT_EQ(s.ListDelete(IDC_TOKEN_LIST, 0), 4);
  EXPECT_EQ(EntriesOf(s, IDC_TOKEN_LIST), (Entries{"e1", "e2", "e3", "e4"}));
}

TEST_P(SurfaceCases, SelectionIsSetClearedAndFollowsItsEntry) {
  ControlSurface& s = under_->surface();
  // With 300 entries the last index, 299, does not fit in a byte; a surface that narrowed it would
  // report 43.
  for (int i = 0; i < 300; ++i) s.ListAdd(IDC_PAGE_LIST, std::to_string(i));
  EXPECT_EQ(s.ListSetSelection(IDC_PAGE_LIST, 299), 0);
  EXPECT_EQ(s.ListGetSelection(IDC_PAGE_LIST), 299);
  EXPECT_EQ(s.ListSetSelection(IDC_PAGE_LIST, -1), 0);
  EXPECT_EQ(s.ListGetSelection(IDC_PAGE_LIST), -1);
  s.ListSetSelection(IDC_PAGE_LIST, 7);
  EXPECT_EQ(s.ListSetSelection(IDC_PAGE_LIST, 300), -1);  // outside: cleared
  EXPECT_EQ(s.ListGetSelection(IDC_PAGE_LIST), -1);

  // In the sorted list an entry added before the selected one moves it down.
  s.ListReset(IDC_EXT_LIST);
  s.ListAdd(IDC_EXT_LIST, ".gif");
  s.ListAdd(IDC_EXT_LIST, ".png");
  s.ListSetSelection(IDC_EXT_LIST, 1);
  // .au sorts ahead of .gif, so the selected .png moves from 1 to 2, and back to 1 once index 0 is
  // deleted.
  s.ListAdd(IDC_EXT_LIST, ".au");
  EXPECT_EQ(s.ListGetSelection(IDC_EXT_LIST), 2);
  s.ListDelete(IDC_EXT_LIST, 0);
  EXPECT_EQ(s.ListGetSelection(IDC_EXT_LIST), 1);
}

// Blanks around the digits are allowed, but a sign, other text or a value past 32 bits makes the
// whole field read 0: 4294967295 is the largest that is read, and 4294967296 neither wraps nor
// clamps.
TEST_P(SurfaceCases, DepthFieldReadsAsAnUnsignedNumber) {
  struct {
    const char* text;
    std::uint32_t expected;
  } const cases[] = {
      // field text, GetControlUnsigned
      {"3", 3},          {" 7", 7},          {"\t25 ", 25},   {"", 0},
      {"abc", 0},        {"-3", 0},          {"+3", 0},       {"4294967295", 4294967295u},
      {"4294967296", 0}, {"99999999999", 0}, {"3 levels", 0}, {"007", 7},
  };
  ControlSurface& s = under_->surface();
  for (const auto& c : cases) {
    s.SetControlText(IDC_DEPTH, c.text);
    EXPECT_EQ(s.GetControlUnsigned(IDC_DEPTH), c.expected) << '"' << c.text << '"';
  }
}

TEST_P(SurfaceCases, TextsButtonsTicksAndExtentsChangeAsTold) {
  ControlSurface& s = under_->surface();
  s.SetControlText(IDC_STATUS, "1234 bytes");
  EXPECT_EQ(under_->Text(IDC_STATUS), "1234 bytes");
  s.EnableControl(IDC_STOP, true);
  EXPECT_TRUE(s.IsControlEnabled(IDC_STOP));
  s.EnableControl(IDC_START, false);
  EXPECT_FALSE(s.IsControlEnabled(IDC_START));
  under_->SetTicked(IDC_KEEP_IMAGES, false);
  EXPECT_FALSE(s.IsControlTicked(IDC_KEEP_IMAGES));
  // Unticking one box must leave the others alone; this one still has its start-up tick.
  EXPECT_TRUE(s.IsControlTicked(IDC_SITE_TREE));
  s.ListSetHorizontalExtent(IDC_PAGE_LIST, 512);
  EXPECT_EQ(under_->HorizontalExtent(IDC_PAGE_LIST), 512);
  EXPECT_EQ(under_->HorizontalExtent(IDC_TOKEN_LIST), 0);
}
