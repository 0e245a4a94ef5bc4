#include "engine/list_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/memory_surface.h"
#include "tests/support/temp_dir.h"

namespace {

using Entries = std::vector<std::string>;

Entries Load(const std::string& bytes) {
  WriteFileBytes("list.ini", bytes);
  MemorySurface window;
  LoadListFromFile(window, IDC_PAGE_LIST, "list.ini");
  return window.Entries(IDC_PAGE_LIST);
}

TEST(LoadListFromFileTest, ReadsOneEntryPerLine) {
  ScopedTempDir dir;
  const std::string longLine(5000, 'u');
  struct {
    const char* name;
    std::string bytes;
    Entries entries;
  } const cases[] = {
      {"LF line ends", "a\nb\n", {"a", "b"}},
      {"CR LF line ends lose both", "a\r\nb\r\n", {"a", "b"}},
      {"last line without newline", "a\nlast", {"a", "last"}},
      {"empty lines give empty entries", "\n\na\n\n", {"", "", "a", ""}},
      {"empty file", "", {}},
      {"a line of any length is read whole", longLine + "\nx\n", {longLine, "x"}},
      {"exactly 510 characters", std::string(510, 'v') + "\n", {std::string(510, 'v')}},
      {"long last line without newline", "x\n" + longLine, {"x", longLine}},
      {"a CR that ends no line is kept", "a\rb\nc\r", {"a\rb", "c\r"}},
      {"only the CR next to the LF goes", "a\r\r\n", {"a\r"}},
      {"bytes are kept as they are", "\xE4\xB8\xAD\t \x01\n", {"\xE4\xB8\xAD\t \x01"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.bytes), c.entries);
  }
}

TEST(LoadListFromFileTest, AddsToTheListAndLeavesItAloneWithoutAFile) {
  ScopedTempDir dir;
  MemorySurface window;
  window.ListAdd(IDC_PAGE_LIST, "http://kept/");
  LoadListFromFile(window, IDC_PAGE_LIST, "missing.ini");
  EXPECT_EQ(window.Entries(IDC_PAGE_LIST), Entries{"http://kept/"});
  WriteFileBytes("list.ini", "http://kept/\nhttp://new/\n");
  LoadListFromFile(window, IDC_PAGE_LIST, "list.ini");  // no emptying, no duplicate test
  EXPECT_EQ(window.Entries(IDC_PAGE_LIST),
            (Entries{"http://kept/", "http://kept/", "http://new/"}));
}

TEST(SaveListToFileTest, WritesEveryEntryWithAnLf) {
  ScopedTempDir dir;
  MemorySurface window;
  SaveListToFile(window, IDC_PAGE_LIST, "list.ini");
  EXPECT_TRUE(std::filesystem::exists("list.ini"));
  EXPECT_EQ(ReadFileBytes("list.ini"), "");  // an empty list gives an empty file

  for (const char* entry : {"http://a/", "", "  http://b/x y"})
    window.ListAdd(IDC_PAGE_LIST, entry);
  SaveListToFile(window, IDC_PAGE_LIST, "list.ini");
  EXPECT_EQ(ReadFileBytes("list.ini"), "http://a/\n\n  http://b/x y\n");

  // A file that cannot be opened is not written; nothing else happens.
  std::filesystem::create_directory("taken");
  SaveListToFile(window, IDC_PAGE_LIST, "taken");
  EXPECT_TRUE(std::filesystem::is_directory("taken"));
}

TEST(SaveListToFileTest, SaveAndLoadGiveBackTheSameEntries) {
  ScopedTempDir dir;
  const Entries entries = {"http://a/", "", std::string(3000, 'z'), "  blanks kept  ",
                           "\xE4\xB8\xAD\r\x01", "http://A/"};
  MemorySurface saved;
  for (const auto& e : entries) saved.ListAdd(IDC_PAGE_LIST, e);
  SaveListToFile(saved, IDC_PAGE_LIST, kPageListFile);
  MemorySurface loaded;
  LoadListFromFile(loaded, IDC_PAGE_LIST, kPageListFile);
  EXPECT_EQ(loaded.Entries(IDC_PAGE_LIST), entries);
}

TEST(RestoreDefaultExtensionsTest, LeavesTheFifteenDefaultsSortedAndSavesThem) {
  ScopedTempDir dir;
  const Entries sorted = {".arc", ".au",  ".avi", ".gif", ".htm", ".html", ".jpeg", ".jpg",
                          ".mid", ".mov", ".png", ".wav", ".xbm", ".z",    ".zip"};
  std::string lines;
  for (const auto& e : sorted) lines += e + "\n";

  MemorySurface window;
  window.ListAdd(IDC_EXT_LIST, ".mine");
  window.ListAdd(IDC_EXT_LIST, ".gif");
  RestoreDefaultExtensions(window);
  EXPECT_EQ(window.Entries(IDC_EXT_LIST), sorted);
  EXPECT_EQ(ReadFileBytes(kExtListFile), lines);

  std::filesystem::remove(kExtListFile);
  window.ListAdd(IDC_EXT_LIST, ".mine");
  RestoreDefaultExtensions(window, /*saveToFile=*/false);
  EXPECT_EQ(window.Entries(IDC_EXT_LIST), sorted);
  EXPECT_FALSE(std::filesystem::exists(kExtListFile));
}

}  // namespace
