/*
 * Checks how lists of entries travel between a control surface and a text file: what loading makes
 * of line ends, NULs, odd file kinds and large files, and what saving leaves on disk when it works
 * and when it fails. The tests use relative names such as list.ini, so a ScopedTempDir has to be
 * in place before the first file is touched and stay until the last check. Lists are filled by
 * ListAdd or a load and read back through Entries. Failing saves are provoked by directories,
 * permissions and a file size limit, and OtherNames then shows whether a stray file stayed behind.
 */
#include "engine/lists/list_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/surface/memory_surface.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::string>;

// Reads into a fresh window, so the result holds the entries of this one file and nothing from an
// earlier call. The file stays in the current directory afterwards; the large-file test below
// loads it a second time.
Entries Load(const std::string& bytes) {
  WriteFileBytes("list.ini", bytes);
  MemorySurface window;
  LoadListFromFile(window, IDC_PAGE_LIST, "list.ini");
  return window.Entries(IDC_PAGE_LIST);
}

// Names in the current directory other than the ones given: what a save left behind.
Entries OtherNames(std::initializer_list<const char*> expected) {
  // directory_iterator gives names in no fixed order and leaves out "." and "..". The callers
  // compare the result with an empty list, so the order does not matter.
  Entries others;
  for (const auto& entry : fs::directory_iterator("."))
    if (std::find(expected.begin(), expected.end(), entry.path().filename().string()) ==
        expected.end())
      others.push_back(entry.path().filename().string());
  return others;
}

// Rows with a NUL pass an explicit length, because a std::string built from a plain literal would
// stop at the first NUL. An entry is cut at its first NUL, and just the CR directly before the LF
// is dropped: "a\r\r\n" gives "a\r", while in "a\r\0\n" the NUL stands between CR and LF, so the
// CR stays.
TEST(LoadListFromFileTest, ReadsOneEntryPerLine) {
  ScopedTempDir dir;
  // A reader with a small fixed line buffer would split or cut a line of 5000 characters, and the
  // comparison would show it.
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
      {"a NUL ends its entry", std::string("a\0junk\nb\n", 9), {"a", "b"}},
      {"a NUL first gives an empty entry", std::string("\0\n", 2), {""}},
      {"a CR after the NUL goes with the rest", std::string("a\0\r\n", 4), {"a"}},
      {"a CR before the NUL stays", std::string("a\r\0\n", 4), {"a\r"}},
      {"a NUL in the last line", std::string("x\nlast\0y", 9), {"x", "last"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.bytes), c.entries);
  }
}

TEST(LoadListFromFileTest, ReadsOnlyRegularFilesWithoutWaiting) {
  ScopedTempDir dir;
  // A FIFO without a writer would hold an open for reading for good; a device never ends.
  ASSERT_EQ(::mkfifo("fifo.ini", 0666), 0);
  // The name is a link but its target is a character device, so the load has to judge what the
  // name leads to. That same rule lets link.ini through further down.
  fs::create_symlink("/dev/zero", "zero.ini");
  fs::create_directory("dir.ini");
  WriteFileBytes("real.ini", "http://a/\n");
  fs::create_symlink("real.ini", "link.ini");
  for (const char* name : {"fifo.ini", "zero.ini", "dir.ini"}) {
    SCOPED_TRACE(name);
    MemorySurface window;
    // An entry put in beforehand shows that a refused file neither adds to the list nor empties
    // it.
    window.ListAdd(IDC_PAGE_LIST, "http://kept/");
    LoadListFromFile(window, IDC_PAGE_LIST, name);
    EXPECT_EQ(window.Entries(IDC_PAGE_LIST), Entries{"http://kept/"});
  }
  // A link to a regular file is read like the file.
  MemorySurface window;
  LoadListFromFile(window, IDC_PAGE_LIST, "link.ini");
  EXPECT_EQ(window.Entries(IDC_PAGE_LIST), Entries{"http://a/"});
}

// A list of 17 MB is read whole, its last line too, and saved again as it was: a save after
// loading must not lose the entries beyond any size.
TEST(LoadListFromFileTest, ReadsAFileOfAnySizeWholeAndSavesItBackUnchanged) {
  ScopedTempDir dir;
  std::string bytes;
  // Raised after each use, so it ends as the number of numbered lines: the last one carries lines
  // - 1, and the tail line brings the total to lines + 1 entries.
  int lines = 0;
  while (bytes.size() < 17'000'000) {
    bytes += "http://www.example.com/pages/" + std::to_string(lines++) + ".html\n";
  }
  bytes += "http://www.example.com/tail.html\n";
  const Entries entries = Load(bytes);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(lines) + 1);
  EXPECT_EQ(entries.back(), "http://www.example.com/tail.html");

  MemorySurface window;
  LoadListFromFile(window, IDC_PAGE_LIST, "list.ini");
  window.ListAdd(IDC_PAGE_LIST, "http://added/");
  SaveListToFile(window, IDC_PAGE_LIST, "list.ini");
  // The input already has bare LF ends and a final newline, which is the form a save writes, so
  // the bytes can be compared directly. Input with CR LF ends would come back without its CRs.
  EXPECT_EQ(ReadFileBytes("list.ini"), bytes + "http://added/\n");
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

  // The empty entry in the middle becomes a lone LF, which is why two LFs stand in a row in the
  // expected bytes. Leading blanks are part of the entry and are kept.
  for (const char* entry : {"http://a/", "", "  http://b/x y"})
    window.ListAdd(IDC_PAGE_LIST, entry);
  SaveListToFile(window, IDC_PAGE_LIST, "list.ini");
  EXPECT_EQ(ReadFileBytes("list.ini"), "http://a/\n\n  http://b/x y\n");

  // A file that cannot be opened is not written; nothing else happens.
  std::filesystem::create_directory("taken");
  SaveListToFile(window, IDC_PAGE_LIST, "taken");
  EXPECT_TRUE(std::filesystem::is_directory("taken"));
  EXPECT_TRUE(std::filesystem::is_empty("taken"));
  EXPECT_EQ(OtherNames({"list.ini", "taken"}), Entries{});
}

TEST(SaveListToFileTest, ReplacesALinkAtTheNameInsteadOfWritingThroughIt) {
  ScopedTempDir dir;
  fs::create_directory("outside");
  WriteFileBytes("outside/precious.conf", "precious");
  // A relative link target is resolved from the directory that holds the link, here the current
  // one, so before the save this name leads to precious.conf.
  fs::create_symlink("outside/precious.conf", kPageListFile);
  MemorySurface window;
  window.ListAdd(IDC_PAGE_LIST, "http://a/");
  SaveListToFile(window, IDC_PAGE_LIST, kPageListFile);
  EXPECT_EQ(ReadFileBytes("outside/precious.conf"), "precious");
  EXPECT_FALSE(fs::is_symlink(kPageListFile));
  EXPECT_EQ(ReadFileBytes(kPageListFile), "http://a/\n");
  EXPECT_EQ(OtherNames({"outside", kPageListFile}), Entries{});
}

TEST(SaveListToFileTest, KeepsThePermissionsOfTheOldFile) {
  ScopedTempDir dir;
  WriteFileBytes(kPageListFile, "old\n");
  // Read and write for the owner alone is narrower than what a new file commonly gets, so a
  // replacement made without taking over the old mode would show.
  fs::permissions(kPageListFile, fs::perms::owner_read | fs::perms::owner_write);
  MemorySurface window;
  window.ListAdd(IDC_PAGE_LIST, "new");
  SaveListToFile(window, IDC_PAGE_LIST, kPageListFile);
  EXPECT_EQ(ReadFileBytes(kPageListFile), "new\n");
  EXPECT_EQ(fs::status(kPageListFile).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

// The entries are written in blocks of 64 KiB and then the rest: a write that fails, in a full
// block or in the rest, leaves the old list as it was and no new file behind.
TEST(SaveListToFileTest, AFailedWriteLeavesTheOldListWhole) {
  // The entry also has an 11-character prefix and its LF. 5000 thus gives 5012 bytes, less than
  // one block of 65536, so the failing write is that of the rest; 70000 gives 70012 bytes, so the
  // first full block already goes over the limit.
  const struct {
    const char* name;
    std::size_t entryBytes;
  } cases[] = {
      {"in the rest after the blocks", 5000},
      {"in a full block, with no rest after it", 70000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteFileBytes(kPageListFile, "http://old/\n");
    MemorySurface window;
    window.ListAdd(IDC_PAGE_LIST, "http://new/" + std::string(c.entryBytes, 'n'));
    {
      // 1000 bytes is below both sizes. The inner scope lifts the limit right after the save,
      // before the checks and the next case's set-up.
      ScopedFileSizeLimit full(1000);
      SaveListToFile(window, IDC_PAGE_LIST, kPageListFile);
    }
    EXPECT_EQ(ReadFileBytes(kPageListFile), "http://old/\n");
    EXPECT_EQ(OtherNames({kPageListFile}), Entries{}) << "the new file is removed again";
  }
}

// Each way a save fails answers false with the system's reason, and leaves what stood under the
// name as it was and nothing beside it; a save that succeeds answers true.
TEST(SaveListToFileTest, AFailedSaveSaysWhyAndLeavesTheOldFileAsItWas) {
  // The expected reason also selects the set-up in the loop, so a new row needs a reason of its
  // own or a new way to tell the cases apart.
  const struct {
    const char* name;
    std::string fileName;
    std::errc reason;
  } cases[] = {
      {"over a directory", kPageListFile, std::errc::is_a_directory},
      {"into a read-only directory", std::string("ro/") + kPageListFile,
       std::errc::permission_denied},
      {"into a directory that is missing", std::string("missing/") + kPageListFile,
       std::errc::no_such_file_or_directory},
      {"on a full disk", kPageListFile, std::errc::file_too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const bool fullDisk = c.reason == std::errc::file_too_large;
    if (c.reason == std::errc::is_a_directory) {
      fs::create_directory(kPageListFile);
    } else if (c.reason == std::errc::permission_denied) {
      fs::create_directory("ro");
      WriteFileBytes(c.fileName, "http://old/\n");
      fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec);
      if (::access("ro", W_OK) == 0) {  // as root: the directory takes new files all the same
        fs::permissions("ro", fs::perms::owner_all);
        continue;
      }
    } else if (fullDisk) {
      WriteFileBytes(c.fileName, "http://old/\n");
    }
    MemorySurface window;
    window.ListAdd(IDC_PAGE_LIST, "http://new/");
    std::error_code reason;
    {
      std::optional<ScopedFileSizeLimit> full;
      if (fullDisk) full.emplace(4);
      EXPECT_FALSE(SaveListToFile(window, IDC_PAGE_LIST, c.fileName, &reason));
    }
    // Two error codes are equal only if value and category both match, and make_error_code gives
    // the generic category, so the save has to report its reason in that category.
    EXPECT_EQ(reason, std::make_error_code(c.reason)) << reason.message();
    if (c.reason == std::errc::is_a_directory) {
      EXPECT_TRUE(fs::is_directory(kPageListFile));
      EXPECT_TRUE(fs::is_empty(kPageListFile));
    } else if (c.reason != std::errc::no_such_file_or_directory) {
      EXPECT_EQ(ReadFileBytes(c.fileName), "http://old/\n");
    }
    EXPECT_EQ(OtherNames({kPageListFile, "ro"}), Entries{}) << "the new file is removed again";
    if (c.reason == std::errc::permission_denied) {
      // The directory gets its write permission back so that its content can be deleted with the
      // temporary directory. OtherNames does not look into subdirectories, so the count of one
      // shows here that nothing stands beside the old list.
      fs::permissions("ro", fs::perms::owner_all);
      EXPECT_EQ(std::distance(fs::directory_iterator("ro"), fs::directory_iterator()), 1);
    }
  }

  // After the failures comes a save that works, then RestoreDefaultExtensions, which has to pass
  // on both the failure of its save and the reason.
  ScopedTempDir dir;
  MemorySurface window;
  window.ListAdd(IDC_EXT_LIST, ".gif");
  EXPECT_TRUE(SaveListToFile(window, IDC_EXT_LIST, kExtListFile));
  fs::remove(kExtListFile);
  fs::create_directory(kExtListFile);
  std::error_code reason;
  EXPECT_FALSE(RestoreDefaultExtensions(window, /*saveToFile=*/true, &reason));
  EXPECT_EQ(reason, std::errc::is_a_directory);
  // The directory still occupies the name, but with saving off nothing is written and the answer
  // is true.
  EXPECT_TRUE(RestoreDefaultExtensions(window, /*saveToFile=*/false));
}

TEST(SaveListToFileTest, SaveAndLoadGiveBackTheSameEntries) {
  ScopedTempDir dir;
  // No entry holds an LF or a NUL or ends in a CR, since loading would split or shorten it. The CR
  // here stands before another byte and survives, and two entries that differ just in case are
  // both kept.
  const Entries entries = {
      "http://a/",          "",         std::string(3000, 'z'), "  blanks kept  ",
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
  // One entry outside the defaults and one among them: the first has to disappear and the second
  // must not end up in the list twice.
  window.ListAdd(IDC_EXT_LIST, ".mine");
  window.ListAdd(IDC_EXT_LIST, ".gif");
  RestoreDefaultExtensions(window);
  EXPECT_EQ(window.Entries(IDC_EXT_LIST), sorted);
  EXPECT_EQ(ReadFileBytes(kExtListFile), lines);

  // Removed first, so that its absence at the end proves the second call wrote no file.
  std::filesystem::remove(kExtListFile);
  window.ListAdd(IDC_EXT_LIST, ".mine");
  RestoreDefaultExtensions(window, /*saveToFile=*/false);
  EXPECT_EQ(window.Entries(IDC_EXT_LIST), sorted);
  EXPECT_FALSE(std::filesystem::exists(kExtListFile));
}

}  // namespace
