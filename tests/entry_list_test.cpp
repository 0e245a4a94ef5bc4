// The entries of a list box: order of addition or case-blind sorted order, and the exact,
// case-blind search.
#include "engine/entry_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_util.h"

namespace {

using Entries = std::vector<std::string>;

Entries AddAll(EntryList& list, const Entries& texts) {
  for (const std::string& text : texts) list.Add(text);
  return list.Entries();
}

TEST(EntryListTest, UnsortedKeepsTheOrderOfAddition) {
  EntryList list(false);
  EXPECT_EQ(list.Add("http://b/"), 0);
  EXPECT_EQ(list.Add("http://a/"), 1);
  EXPECT_EQ(list.Entries(), (Entries{"http://b/", "http://a/"}));
}

TEST(EntryListTest, SortedPlacesCaseBlind) {
  EntryList list(true);
  EXPECT_EQ(list.Add(".gif"), 0);
  EXPECT_EQ(list.Add(".au"), 0);
  EXPECT_EQ(list.Add(".Zip"), 2);
  EXPECT_EQ(list.Add(".HTM"), 2);
  EXPECT_EQ(list.Entries(), (Entries{".au", ".gif", ".HTM", ".Zip"}));
  // Equal texts go after the ones already there; bytes from 128 up sort after ASCII.
  EXPECT_EQ(list.PlaceFor(".htm"), 3);
  EXPECT_EQ(list.Add(".htm"), 3);
  EXPECT_EQ(list.Add(".\xc3\xa9"), 5);
}

struct FindCase {
  const char* name;
  const char* text;
  const char* found;  // the entry the search must land on; "" when it must find nothing
};

class EntryListFindTest : public ::testing::TestWithParam<bool> {};

TEST_P(EntryListFindTest, FindExactIsAWholeEntryCaseBlindMatch) {
  const FindCase cases[] = {
      {"same text", "http://host/b.html", "http://host/b.html"},
      {"upper case", "HTTP://HOST/B.HTML", "http://host/b.html"},
      {"last character missing", "http://host/b.htm", ""},
      {"one character more", "http://host/b.htmlx", ""},
      {"a part", "host", ""},
      {"first of two equal entries", "http://Host/A.html", "http://host/a.html"},
      {"non-ASCII letters keep their case", "http://host/\xc3\x89", ""},
  };
  EntryList list(GetParam());
  EXPECT_EQ(list.FindExact("http://host/b.html"), -1);  // empty list
  AddAll(list, {"http://host/a.html", "http://host/b.html", "http://HOST/A.HTML",
                "http://host/\xc3\xa9"});
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int index = list.FindExact(c.text);
    if (std::string(c.found).empty()) {
      EXPECT_EQ(index, -1);
      continue;
    }
    ASSERT_GE(index, 0);
    EXPECT_EQ(*list.Entry(index), c.found);
    for (int before = 0; before < index; ++before)  // no earlier entry matches
      EXPECT_NE(LowerCopy(*list.Entry(before)), LowerCopy(c.found));
  }
}

TEST_P(EntryListFindTest, DeleteAndClearKeepTheSearchRight) {
  const bool sorted = GetParam();
  EntryList list(sorted);
  AddAll(list, {"a", "b", "A", "c"});
  const int first = list.FindExact("a");
  EXPECT_EQ(list.Delete(first), 3);
  EXPECT_EQ(list.FindExact("a"), sorted ? 0 : 1);  // the other "a" moved up
  EXPECT_EQ(list.FindExact("c"), 2);
  EXPECT_EQ(list.Delete(3), -1);
  EXPECT_EQ(list.Delete(-1), -1);
  EXPECT_EQ(list.Count(), 3);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.FindExact("b"), -1);
  EXPECT_EQ(list.Entry(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lists, EntryListFindTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return row.param ? "Sorted" : "Unsorted";
                         });

TEST(EntryListTest, EntriesAreKeptAsTheirBytes) {
  EntryList list(false);
  const std::string invalid = "http://h/\xff\xfe\x80x";
  list.Add(invalid);
  EXPECT_EQ(*list.Entry(0), invalid);
  EXPECT_EQ(list.FindExact(invalid), 0);
}

}  // namespace
