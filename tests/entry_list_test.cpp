// The entries of a list box: order of addition or case-blind sorted order, and the exact,
// case-blind search.
#include "engine/surface/entry_list.h"

#include <gtest/gtest.h>
#include <malloc.h>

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
  EXPECT_EQ(list.Entry(0), std::nullopt);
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

// Only ASCII letters fold: the search finds every byte value in its own place, a letter in
// either case, and nothing where a byte that is no letter differs by the letters' case bit.
TEST_P(EntryListFindTest, OnlyAsciiLettersFold) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  EntryList list(GetParam());
  list.Add("before");
  list.Add(every);
  std::string upper = every;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  const int place = list.FindExact(every);  // 1 unsorted, 0 sorted: it begins with a NUL
  ASSERT_GE(place, 0);
  EXPECT_EQ(list.FindExact(upper), place);
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    std::string changed = every;
    changed[static_cast<std::size_t>(byte)] = static_cast<char>(byte ^ 0x20);
    EXPECT_EQ(list.FindExact(changed), -1) << "byte " << byte;
  }
}

// A number, then filler: none for every seventh, more than a block of entry bytes holds for
// every hundredth.
std::string NumberedText(int i) {
  const std::size_t filler = i % 100 == 0 ? 70000
                             : i % 7 == 0 ? 0
                                          : static_cast<std::size_t>(i % 600);
  return std::to_string(i) + ":" + std::string(filler, static_cast<char>('a' + i % 26));
}

// Entries of every size stay whole and found through additions, deletions (which give their
// bytes back once they outweigh the rest) and clearing.
TEST_P(EntryListFindTest, EntriesOfAnySizeStayWholeThroughChanges) {
  EntryList list(GetParam());
  Entries added;
  for (int i = 0; i < 3000; ++i) {
    added.push_back(NumberedText(i));
    list.Add(added.back());
  }
  auto expectAllFound = [&] {
    ASSERT_EQ(list.Count(), static_cast<int>(added.size()));
    for (const std::string& text : added) {
      const int index = list.FindExact(LowerCopy(text));
      ASSERT_GE(index, 0) << text.substr(0, 20);
      EXPECT_EQ(*list.Entry(index), text);
    }
  };
  expectAllFound();
  // Deleting all but every tenth entry, from the back, leaves the rest as they were.
  for (int index = list.Count() - 1; index >= 0; --index) {
    const std::string text(*list.Entry(index));
    if (std::stoi(text.substr(0, text.find(':'))) % 10 == 0) continue;
    list.Delete(index);
    std::erase(added, text);
  }
  expectAllFound();
  list.Add("");
  list.Add("after");
  EXPECT_GE(list.FindExact(""), 0);
  EXPECT_EQ(*list.Entry(list.FindExact("AFTER")), "after");
  list.Clear();
  EXPECT_EQ(list.FindExact("after"), -1);
  list.Add("again");
  EXPECT_EQ(list.Entries(), Entries{"again"});
}

// What the allocator has handed out, small blocks and mapped ones.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A crawl may queue hundreds of thousands of URLs: an entry takes little more than its bytes.
TEST(EntryListTest, AnEntryTakesLittleMoreThanItsBytes) {
  constexpr int kEntries = 50000;
  constexpr std::size_t kUrlBytes = 475;
  std::vector<std::string> urls;
  for (int i = 0; i < kEntries; ++i) {
    std::string url = "http://127.0.0.1:8080/" + std::to_string(i) + "/";
    urls.push_back(url + std::string(kUrlBytes - url.size(), 'x'));
  }
  auto* list = new EntryList(false);
  const std::size_t before = HeapInUse();
  for (const std::string& url : urls)
    if (list->FindExact(url) == -1) list->Add(url);
  const std::size_t taken = HeapInUse() - before;
  ASSERT_EQ(list->Count(), kEntries);
  delete list;
  // A sanitizer's allocator keeps the counts of its own, and the C library's then stay still.
  if (taken == 0) GTEST_SKIP() << "the allocator does not report through mallinfo2";
  EXPECT_LT(static_cast<double>(taken) / kEntries, 1.2 * kUrlBytes);
}

}  // namespace
