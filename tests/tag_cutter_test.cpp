#include "engine/links/tag_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the chunks one after the other and returns the tags handed over.
std::vector<std::string> Cut(const std::vector<std::string>& chunks) {
  TagCutter cutter;
  std::vector<std::string> tags;
  for (const auto& chunk : chunks)
    cutter.Feed(chunk.data(), chunk.size(), [&](const std::string& tag) { tags.push_back(tag); });
  return tags;
}

using Tags = std::vector<std::string>;

TEST(TagCutterTest, CutsTagsAndSkipsText) {
  struct {
    const char* name;
    std::vector<std::string> chunks;
    Tags expected;
  } const cases[] = {
      // name, chunks, tags
      {"plain tags", {"a<b c>d<e>f"}, {"b c", "e"}},
      {"empty tag", {"<>"}, {""}},
      {"'<' inside a tag is kept", {"<a<b>"}, {"a<b"}},
      {"'>' in quotes closes the tag", {"<a href=\">x\">rest>"}, {"a href=\""}},
      {"comment cut at its first '>'", {"<!-- a > b -->"}, {"!-- a "}},
      {"open tag at the end is never handed over", {"<a href=\"x\""}, {}},
      {"'<' last of one chunk, '>' fifth of the next", {"text<", "abcd>tail"}, {"abcd"}},
      {"tag across three chunks", {"<a ", "hr", "ef>"}, {"a href"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cut(c.chunks), c.expected);
  }
}

TEST(TagCutterTest, LongTagIsHandedOverAsItsFirst511Bytes) {
  std::string body = "<" + std::string(600, 'x') + ">";
  Tags tags = Cut({body.substr(0, 300), body.substr(300)});
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0], std::string(511, 'x'));
  // A tag of exactly 511 bytes is whole; the next one starts afresh.
  tags = Cut({"<" + std::string(511, 'y') + "><z>"});
  EXPECT_EQ(tags, (Tags{std::string(511, 'y'), "z"}));
}

TEST(TagCutterTest, NulEndsTheScanOfItsChunkAndTheStateCarriesOn) {
  // The NUL stops the first chunk inside the tag "<a b"; the rest of that chunk is not seen and
  // the next chunk goes on in the tag.
  std::string first("<a b\0c><lost>", 13);
  EXPECT_EQ(Cut({first, "d>"}), (Tags{"a bd"}));
  // A NUL outside a tag: the tag after it in the same chunk is lost.
  std::string second("<x>\0<y>", 7);
  EXPECT_EQ(Cut({second, "<z>"}), (Tags{"x", "z"}));
}

}  // namespace
