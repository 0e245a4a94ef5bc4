#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// The image candidates of a srcset attribute (also <link imagesrcset>), read as the HTML
// standard's "parse a srcset attribute" reads them: candidates are separated by commas, a URL
// runs to the next white space (so "a,b.png 1x" is one URL "a,b.png"), trailing commas end a
// URL, and the descriptors that follow ("2x", "480w", "100h") are checked.
struct SrcsetCandidate {
  std::size_t urlOffset = 0;  // the URL's bytes within the (decoded) attribute value
  std::size_t urlLength = 0;
  std::string_view url;
  std::optional<double> density;  // "2x"
  std::optional<long> width;      // "480w"
  std::optional<long> height;     // "100h"
  // False when the descriptors are not valid: a browser then drops the candidate.
  bool valid = true;
};

std::vector<SrcsetCandidate> ParseSrcset(std::string_view value);
