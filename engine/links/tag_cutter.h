#pragma once

#include <cassert>
#include <cstddef>
#include <string>

// Cuts an HTML body, chunk by chunk, into tags: the text between a '<' and the next '>', quotes
// meaning nothing. The state (in a tag or not, the tag's bytes so far) carries over from one
// chunk to the next; a tag is cut at 511 bytes; a NUL byte ends the scan of its chunk.
class TagCutter {
 public:
  static constexpr std::size_t kMaxTagLength = 511;

  // Scans one chunk and calls onTag(const std::string& tagText) for every tag it completes.
  template <typename OnTag>
  void Feed(const char* data, std::size_t size, OnTag&& onTag);

 private:
  bool inTag_ = false;
  std::string tag_;
};

template <typename OnTag>
void TagCutter::Feed(const char* data, std::size_t size, OnTag&& onTag) {
  const char* p = data;
  const char* end = data + size;
  while (p < end && *p != '\0') {
    if (!inTag_) {
      while (p < end && *p != '<' && *p != '\0') ++p;
      if (p == end || *p == '\0') return;
      ++p;
      inTag_ = true;
      tag_.clear();
      continue;
    }
    const char* stop = p;
    while (stop < end && *stop != '>' && *stop != '\0') ++stop;
    std::size_t room = kMaxTagLength - tag_.size();
    std::size_t take = static_cast<std::size_t>(stop - p);
    tag_.append(p, take < room ? take : room);
    assert(tag_.size() <= kMaxTagLength && "a tag is cut at kMaxTagLength bytes");
    p = stop;
    if (p == end || *p == '\0') return;
    ++p;
    inTag_ = false;
    onTag(static_cast<const std::string&>(tag_));
  }
}
