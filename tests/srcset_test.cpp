#include "browse/srcset.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Each candidate as "url" and its descriptors ("url 2x", "url 480w 100h"), "!" before one a
// browser drops.
std::vector<std::string> CandidatesOf(std::string_view value) {
  std::vector<std::string> out;
  for (const SrcsetCandidate& candidate : ParseSrcset(value)) {
    EXPECT_EQ(value.substr(candidate.urlOffset, candidate.urlLength), candidate.url);
    std::string text = candidate.valid ? "" : "!";
    text += std::string(candidate.url);
    if (candidate.density) {
      std::string density = std::to_string(*candidate.density);
      density.erase(density.find_last_not_of('0') + 1);
      if (density.back() == '.') density.pop_back();
      text += " " + density + "x";
    }
    if (candidate.width) text += " " + std::to_string(*candidate.width) + "w";
    if (candidate.height) text += " " + std::to_string(*candidate.height) + "h";
    out.push_back(text);
  }
  return out;
}

TEST(SrcsetTest, SplitsCandidatesAsTheStandardsAlgorithmDoes) {
  const struct {
    std::string_view value;
    std::vector<std::string> candidates;
  } cases[] = {
      {"logo-1x.png 1x, /img/logo-2x.png 2x", {"logo-1x.png 1x", "/img/logo-2x.png 2x"}},
      {"a.png", {"a.png"}},
      {"  a.png  ,  b.png 2x  ", {"a.png", "b.png 2x"}},
      {"a.png 480w, b.png 800w", {"a.png 480w", "b.png 800w"}},
      // A comma inside a URL belongs to it; commas at its end end it.
      {"a,b.png 1x", {"a,b.png 1x"}},
      {"a.png,b.png", {"a.png,b.png"}},
      {"a.png, b.png", {"a.png", "b.png"}},
      {"a.png,, b.png,,,", {"a.png", "b.png"}},
      {",,a.png", {"a.png"}},
      {"data:image/png;base64,iVBO 1x, b.png 2x", {"data:image/png;base64,iVBO 1x", "b.png 2x"}},
      // Descriptors: width with height, densities as floating-point numbers.
      {"a.png 480w 300h", {"a.png 480w 300h"}},
      {"a.png 1.5x", {"a.png 1.5x"}},
      {"a.png .5x, b.png 1e1x", {"a.png 0.5x", "b.png 10x"}},
      // A parenthesis keeps what is in it one descriptor, commas included.
      {"a.png (x, y) 2x, b.png", {"!a.png", "b.png"}},
      // Invalid descriptors: the candidate is dropped by a browser.
      {"a.png 2x 3x", {"!a.png 2x"}},
      {"a.png 0w", {"!a.png"}},
      {"a.png -1x", {"!a.png"}},
      {"a.png 100h", {"!a.png 100h"}},
      {"a.png 2", {"!a.png"}},
      {"a.png 1x 100w", {"!a.png 1x"}},
      {"", {}},
      {" , , ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CandidatesOf(c.value), c.candidates) << c.value;
}

}  // namespace
