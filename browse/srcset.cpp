/*
 * Splits a srcset value into image candidates in one forward scan and judges each one's
 * descriptors. ParseSrcset cuts out a URL and the descriptor pieces after it, then
 * ApplyDescriptors turns the pieces into numbers through the two number checks above it. A
 * candidate with bad descriptors is still returned, with `valid` false, so its URL remains visible
 * to the caller. The URLs are views into the caller's text, which must outlive the result.
 */
#include "browse/srcset.h"

#include <cstdlib>
#include <string>

#include "base/text_util.h"

namespace {

// A valid non-negative integer above zero: ASCII digits only.
std::optional<long> PositiveInteger(std::string_view text) {
  // Nine digits give at most 999999999, which fits even a 32-bit long, so the sum below cannot
  // overflow.
  if (text.empty() || text.size() > 9) return std::nullopt;  // more would be no image size
  long value = 0;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

// A valid floating-point number: "-"? (digits ("." digits)? | "." digits) (("e"|"E") ("+"|"-")?
// digits)?
bool IsValidFloatingPointNumber(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && IsAsciiDigit(text[i])) ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  const bool integer = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    // A point needs digits after it but none before: ".5" passes, "1." fails.
    if (!digits()) return false;
  } else if (!integer) {
    return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// Reads the last byte of each descriptor, so none may be empty; ParseSrcset pushes only pieces of
// at least one byte.
void ApplyDescriptors(const std::vector<std::string_view>& descriptors,
                      SrcsetCandidate& candidate) {
  bool error = false;
  for (std::string_view descriptor : descriptors) {
    if (error) break;
    const char last = descriptor.back();
    const std::string_view value = descriptor.substr(0, descriptor.size() - 1);
    if (last == 'w') {
      if (candidate.width || candidate.density)
        error = true;
      else if (!(candidate.width = PositiveInteger(value)))
        error = true;
    } else if (last == 'x') {
      if (candidate.width || candidate.density || candidate.height ||
          !IsValidFloatingPointNumber(value)) {
        error = true;
      } else {
        // The copy gives strtod the terminating null that a view lacks. The grammar admits a minus
        // sign, so "-1x" is refused only by the test below.
        const double density = std::strtod(std::string(value).c_str(), nullptr);
        if (density < 0)
          error = true;
        else
          candidate.density = density;
      }
    } else if (last == 'h') {
      if (candidate.height || candidate.density)
        error = true;
      else if (!(candidate.height = PositiveInteger(value)))
        error = true;
    } else {
      error = true;
    }
  }
  // Tested after the loop because the order is free: "100h 480w" is valid, "100h" alone is not.
  if (candidate.height && !candidate.width) error = true;
  candidate.valid = !error;
}

}  // namespace

std::vector<SrcsetCandidate> ParseSrcset(std::string_view value) {
  std::vector<SrcsetCandidate> candidates;
  std::size_t i = 0;
  const std::size_t size = value.size();
  while (true) {
    while (i < size && (IsHtmlSpace(value[i]) || value[i] == ',')) ++i;
    if (i >= size) return candidates;

    SrcsetCandidate candidate;
    const std::size_t urlStart = i;
    while (i < size && !IsHtmlSpace(value[i])) ++i;
    std::size_t urlEnd = i;
    std::vector<std::string_view> descriptors;
    // The skipping above stopped at a byte that is neither space nor comma, so the URL has at
    // least one byte. "a.png, b.png 2x" first yields "a.png," here, cut to length 5.
    if (value[urlEnd - 1] == ',') {
      // A URL that ends in commas ends the candidate: it has no descriptors.
      while (urlEnd > urlStart && value[urlEnd - 1] == ',') --urlEnd;
    } else {
      // The descriptors, up to a comma outside parentheses.
      while (i < size && IsHtmlSpace(value[i])) ++i;
      std::size_t current = i;
      bool inParens = false;
      while (true) {
        if (i >= size) {
          if (i > current) descriptors.push_back(value.substr(current, i - current));
          break;
        }
        const char c = value[i];
        // Commas and spaces inside parentheses stay in the descriptor; an unclosed one runs to the
        // end of the value.
        if (inParens) {
          if (c == ')') inParens = false;
          ++i;
          continue;
        }
        if (IsHtmlSpace(c)) {
          if (i > current) descriptors.push_back(value.substr(current, i - current));
          while (i < size && IsHtmlSpace(value[i])) ++i;
          current = i;
          continue;
        }
        if (c == ',') {
          if (i > current) descriptors.push_back(value.substr(current, i - current));
          ++i;
          break;
        }
        if (c == '(') inParens = true;
        ++i;
      }
    }
    candidate.urlOffset = urlStart;
    candidate.urlLength = urlEnd - urlStart;
    candidate.url = value.substr(urlStart, urlEnd - urlStart);
    ApplyDescriptors(descriptors, candidate);
    if (candidate.urlLength > 0) candidates.push_back(candidate);
  }
}
