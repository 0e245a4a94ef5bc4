#include "engine/placement/fs_mapping.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

bool WriteThrough(const std::string& localPath, const char* mode, const std::string& bytes) {
  std::FILE* file = OpenLocalFile(localPath, mode);
  if (!file) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return true;
}

TEST(MapToFileSystemTest, GivesTheSafeRelativeForm) {
  struct {
    std::string localPath;
    std::string mapped;
    // clang-format off
  } const cases[] = {
      {"host\\docs\\guide.html", "host/docs/guide.html"},
      {"DOWNLOADS\\33A3D940.html", "DOWNLOADS/33A3D940.html"},
      {"a/b\\c", "a/b/c"},
      // Leading, trailing and repeated separators name nothing and collapse.
      {"\\etc\\passwd", "etc/passwd"},
      {"/etc/passwd", "etc/passwd"},
      {"\\\\a\\\\\\b\\", "a/b"},
      // ".." does not climb; "." names the directory it stands in, and only a file named "."
      // keeps a name of its own. Longer dot names and names beginning with a dot are ordinary.
      {"h\\..\\..\\x", "h/%2E%2E/%2E%2E/x"},
      {"..", "%2E%2E"},
      {"h\\.\\a", "h/a"},
      {".\\h\\.\\.\\a", "h/a"},
      {"h\\.", "h/%2E"},
      {".", "%2E"},
      {"...\\.a\\a.", ".../.a/a."},
      // An escape written in the URL is not decoded, so it stays as it is.
      {"h\\%2e%2e\\x", "h/%2e%2e/x"},
      // Control bytes are escaped; other bytes, from 128 up too, are kept.
      {std::string("a\x01" "b\x7F\n\t", 6), "a%01b%7F%0A%09"},
      {std::string("n\0ul", 4), "n%00ul"},
      {"\xE4\xB8\xAD ?*:", "\xE4\xB8\xAD ?*:"},
      // Nothing usable.
      {"", ""},
      {"\\", ""},
      {"\\/\\", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.localPath);
    EXPECT_EQ(MapToFileSystem(c.localPath), c.mapped);
  }
}

std::string Bytes(std::size_t n, char c = 'a') { return std::string(n, c); }

// A component longer than 255 bytes, counted as it goes to disk (its escapes too), keeps its
// first bytes and its extension around '#' and a hash of the whole, and the cut leaves no part
// of a UTF-8 character. The hashes are spelt out: the same name must get the same short name in
// every run, or an update would not find its earlier copy.
TEST(MapToFileSystemTest, ShortensAComponentLongerThanANameMayBe) {
  const std::string kHan = "\xE4\xB8\xAD";  // three bytes
  struct {
    std::string localPath;
    std::string mapped;
  } const cases[] = {
      {"h\\" + Bytes(255), "h/" + Bytes(255)},
      {"h\\" + Bytes(300), "h/" + Bytes(238) + "#ee7717eba7a17e21"},
      {"h\\" + Bytes(300) + "\\x.gif", "h/" + Bytes(238) + "#ee7717eba7a17e21/x.gif"},
      {"h\\" + Bytes(296) + ".gif", "h/" + Bytes(234) + "#9dc5568c6095047d.gif"},
      // A line feed takes three bytes on disk, which take the name past the limit or not.
      {"h\\" + Bytes(252) + "\n", "h/" + Bytes(252) + "%0A"},
      {"h\\" + Bytes(253) + "\n", "h/" + Bytes(238) + "#f4d0a61ee25ca684"},
      // A cut inside a character takes the whole character; one right after it keeps it.
      {"h\\" + Bytes(237) + kHan + Bytes(60), "h/" + Bytes(237) + "#3a34dffc8643cccf"},
      {"h\\" + Bytes(235) + kHan + Bytes(60), "h/" + Bytes(235) + kHan + "#02e0c8e91dde34fd"},
      // A continuation byte that follows a whole character belongs to none: the cut falls on it,
      // and the character before it stays.
      {"h\\" + Bytes(236) + "\xC3\xA9\xA9" + Bytes(60),
       "h/" + Bytes(236) + "\xC3\xA9#0ee5e7beeadadd80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.localPath.size());
    EXPECT_EQ(MapToFileSystem(c.localPath), c.mapped);
  }
  // Names that differ only past the cut still differ.
  EXPECT_NE(MapToFileSystem(Bytes(300) + "x"), MapToFileSystem(Bytes(300) + "y"));
}

TEST(MakeLocalDirectoriesTest, MakesEveryMissingLevelAndAcceptsExistingDirectories) {
  ScopedTempDir dir;
  EXPECT_TRUE(MakeLocalDirectories("a"));
  EXPECT_TRUE(MakeLocalDirectories("a\\b"));
  EXPECT_TRUE(MakeLocalDirectories("a\\b"));     // exists already
  EXPECT_TRUE(MakeLocalDirectories("m\\n\\o"));  // the missing parents are made on the way
  EXPECT_TRUE(MakeLocalDirectories("a\\.."));
  EXPECT_TRUE(MakeLocalDirectories("a\\..\\."));
  EXPECT_TRUE(MakeLocalDirectories(".\\a\\.\\c\\."));  // "." is the directory it stands in
  EXPECT_FALSE(MakeLocalDirectories(""));
  EXPECT_FALSE(MakeLocalDirectories("\\"));
  EXPECT_FALSE(MakeLocalDirectories("."));  // the current directory is no directory to make
  EXPECT_EQ(ListTree(dir.path()), "a/\na/%2E%2E/\na/b/\na/c/\nm/\nm/n/\nm/n/o/\n");
}

TEST(MakeLocalDirectoriesTest, AnExistingFileIsNotADirectory) {
  ScopedTempDir dir;
  WriteFileBytes("f", "data");
  EXPECT_FALSE(MakeLocalDirectories("f"));
  EXPECT_FALSE(MakeLocalDirectories("f\\sub"));
  EXPECT_FALSE(MakeLocalDirectories("f\\sub\\deeper"));
  EXPECT_EQ(ListTree(dir.path()), "f\n");
  EXPECT_EQ(ReadFileBytes("f"), "data");
}

TEST(MakeLocalDirectoriesTest, NeverFollowsASymbolicLink) {
  ScopedTempDir dir;
  fs::create_directory("outside");
  fs::create_directory("tree");
  fs::create_directory_symlink(dir.path() / "outside", "tree/link");
  EXPECT_FALSE(MakeLocalDirectories("tree\\link"));       // the link itself is no directory
  EXPECT_FALSE(MakeLocalDirectories("tree\\link\\sub"));  // and is not walked through
  EXPECT_TRUE(fs::is_empty("outside"));
}

TEST(OpenLocalFileTest, WritesTruncatesAppendsAndReads) {
  ScopedTempDir dir;
  MakeLocalDirectories("d");
  ASSERT_TRUE(WriteThrough("d\\f.txt", "wb", "first longer text"));
  ASSERT_TRUE(WriteThrough("d\\f.txt", "wb", "new"));
  ASSERT_TRUE(WriteThrough("d\\f.txt", "ab", "+more"));
  EXPECT_EQ(ReadFileBytes("d/f.txt"), "new+more");
  EXPECT_EQ(ReadLocalFile("d\\f.txt"), "new+more");
  // "ab" makes a missing file.
  ASSERT_TRUE(WriteThrough("d\\new.bin", "ab", "x"));
  EXPECT_EQ(ReadFileBytes("d/new.bin"), "x");
}

TEST(OpenLocalFileTest, RefusesWhatCannotOrMustNotBeOpened) {
  ScopedTempDir dir;
  MakeLocalDirectories("d");
  EXPECT_EQ(OpenLocalFile("nodir\\f.txt", "wb"), nullptr);  // directories are not made here
  EXPECT_FALSE(fs::exists("nodir"));
  EXPECT_EQ(OpenLocalFile("d", "wb"), nullptr);  // a directory where the file goes
  EXPECT_EQ(OpenLocalFile("d\\missing", "rb"), nullptr);
  EXPECT_EQ(OpenLocalFile("", "wb"), nullptr);
  EXPECT_EQ(OpenLocalFile("\\\\", "wb"), nullptr);
  for (const char* mode : {"q", "wt", "w+b", "r+b", "wxb", "w", "ba"})
    EXPECT_EQ(OpenLocalFile("d\\f", mode), nullptr) << mode;
  EXPECT_EQ(OpenLocalFile("d\\f", ""), nullptr);
  EXPECT_EQ(OpenLocalFile("d\\f", nullptr), nullptr);
  // A FIFO planted under the name neither blocks the open nor is written to.
  ASSERT_EQ(::mkfifo("d/fifo", 0666), 0);
  EXPECT_EQ(OpenLocalFile("d\\fifo", "wb"), nullptr);
  EXPECT_EQ(OpenLocalFile("d\\fifo", "ab"), nullptr);
  EXPECT_EQ(ListTree(dir.path()), "d/\nd/fifo\n");
}

TEST(OpenLocalFileTest, NeverFollowsASymbolicLink) {
  ScopedTempDir dir;
  fs::create_directory("outside");
  WriteFileBytes("outside/target", "keep");
  fs::create_directory("tree");
  fs::create_symlink(dir.path() / "outside" / "target", "tree/file.html");
  fs::create_directory_symlink(dir.path() / "outside", "tree/link");

  EXPECT_EQ(OpenLocalFile("tree\\file.html", "wb"), nullptr);
  EXPECT_EQ(OpenLocalFile("tree\\file.html", "ab"), nullptr);
  EXPECT_EQ(OpenLocalFile("tree\\file.html", "rb"), nullptr);
  EXPECT_EQ(OpenLocalFile("tree\\link\\target", "wb"), nullptr);
  EXPECT_EQ(OpenLocalFile("tree\\link\\new", "wb"), nullptr);
  EXPECT_EQ(ReadFileBytes("outside/target"), "keep");
  EXPECT_EQ(ListTree(dir.path() / "outside"), "target\n");
}

// Every call that reaches a long name reaches it under the one short name.
TEST(OpenLocalFileTest, ALongNameIsMadeAndFoundUnderItsShortForm) {
  ScopedTempDir dir;
  const std::string directory = "h\\" + Bytes(300, 'd');
  const std::string file = directory + "\\" + Bytes(400, 'f') + ".html";
  ASSERT_TRUE(MakeLocalDirectories(directory));
  ASSERT_TRUE(WriteThrough(file, "wb", "first"));
  ASSERT_TRUE(WriteThrough(file, "ab", "+more"));
  EXPECT_EQ(ReadLocalFile(file), "first+more");
  int error = 0;
  EXPECT_TRUE(ReplaceLocalFile(file, "replaced", error));
  EXPECT_EQ(ReadLocalFile(file), "replaced");
  EXPECT_TRUE(SetLocalFileTimes(file, 86400));
  struct stat status {};
  ASSERT_TRUE(StatLocalFile(file, status));
  EXPECT_EQ(status.st_size, 8);
  EXPECT_EQ(status.st_mtime, 86400);
  const std::string shortDirectory = Bytes(238, 'd') + "#2feb223c64cd68c5";
  const std::string mapped = MapToFileSystem(file);
  ASSERT_EQ(mapped.rfind("h/" + shortDirectory + "/", 0), 0u);
  EXPECT_EQ(mapped.size(), 2 + 255 + 1 + 255u);
  EXPECT_EQ(ListTree(dir.path()), "h/\nh/" + shortDirectory + "/\n" + mapped + "\n");
}

TEST(OpenLocalFileTest, DotComponentsStayInsideTheCurrentDirectory) {
  ScopedTempDir outer;
  fs::create_directory("inside");
  fs::current_path("inside");
  MakeLocalDirectories("..");
  ASSERT_TRUE(WriteThrough("..\\escape.txt", "wb", "x"));
  ASSERT_TRUE(WriteThrough(".\\here.txt", "wb", "y"));  // "." is the current directory
  EXPECT_EQ(ListTree(outer.path()),
            "inside/\ninside/%2E%2E/\ninside/%2E%2E/escape.txt\ninside/here.txt\n");
}

}  // namespace

namespace {

TEST(ReplaceLocalFileTest, ReplacesTheFileWholeAndLeavesNothingBeside) {
  ScopedTempDir dir;
  ASSERT_TRUE(MakeLocalDirectories("h\\a"));
  ASSERT_TRUE(WriteThrough("h\\a\\p.html", "wb", "old bytes, longer than the new ones"));
  int error = 0;
  EXPECT_TRUE(ReplaceLocalFile("h\\a\\p.html", "new", error));
  EXPECT_EQ(ReadFileBytes(dir.path() / "h/a/p.html"), "new");
  EXPECT_EQ(ListTree(dir.path()), "h/\nh/a/\nh/a/p.html\n");
}

// A link planted under the name is replaced, never written through; one planted in the way to
// the file, or under the name the new bytes would take first, is not followed either.
TEST(ReplaceLocalFileTest, NeverFollowsASymbolicLink) {
  ScopedTempDir dir;
  fs::create_directory(dir.path() / "outside");
  WriteFileBytes(dir.path() / "outside/x.html", "outside");
  fs::create_directory(dir.path() / "h");
  fs::create_symlink(dir.path() / "outside/x.html", dir.path() / "h/p.html");
  fs::create_symlink(dir.path() / "outside/x.html",
                     dir.path() / ("h/#new-" + std::to_string(::getpid()) + "-0"));
  fs::create_symlink(dir.path() / "outside", dir.path() / "link");
  int error = 0;
  EXPECT_TRUE(ReplaceLocalFile("h\\p.html", "converted", error));
  EXPECT_FALSE(fs::is_symlink(dir.path() / "h/p.html"));
  EXPECT_EQ(ReadFileBytes(dir.path() / "h/p.html"), "converted");
  EXPECT_FALSE(ReplaceLocalFile("link\\x.html", "converted", error));
  EXPECT_NE(error, 0);
  EXPECT_EQ(ReadFileBytes(dir.path() / "outside/x.html"), "outside");
  EXPECT_FALSE(ReplaceLocalFile("missing\\p.html", "x", error));
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
