#include "engine/retrieval/resume.h"

#include "base/text_util.h"
#include "net/http_header.h"

namespace {

// Takes decimal digits, at least one and at most kMaxContentLength, off the front of `text`.
bool TakeBytePosition(std::string_view& text, long long& value) {
  std::size_t used = 0;
  value = 0;
  while (used < text.size() && IsAsciiDigit(text[used])) {
    const int digit = text[used] - '0';
    if (value > (kMaxContentLength - digit) / 10) return false;
    value = value * 10 + digit;
    ++used;
  }
  text.remove_prefix(used);
  return used > 0;
}

bool TakeByte(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

bool LooksForEarlierCopies(const CrawlSettings& settings) {
  return settings.retrieval.updateMode || settings.files.continueFiles || settings.files.noClobber;
}

bool KeepsUnclobbered(const EarlierCopy& earlier, const CrawlSettings& settings) {
  return settings.files.noClobber && earlier.exists;
}

long long ContinuedFrom(const EarlierCopy& earlier, const CrawlSettings& settings) {
  if (!settings.files.continueFiles || !earlier.exists || earlier.size <= 0) return 0;
  if (settings.retrieval.updateMode && !earlier.markedCut) return 0;
  return earlier.size;
}

void AskAbout(const EarlierCopy& earlier, const CrawlSettings& settings, HopTarget& hop) {
  if (settings.retrieval.updateMode) hop.ifModifiedSince = earlier.ifModifiedSince;
  hop.rangeStart = ContinuedFrom(earlier, settings);
}

bool ContentRangeBeginsAt(std::string_view contentRange, long long start) {
  constexpr std::string_view kUnit = "bytes ";
  if (contentRange.size() < kUnit.size() ||
      LowerCopy(contentRange.substr(0, kUnit.size())) != kUnit)
    return false;
  std::string_view rest = contentRange.substr(kUnit.size());
  long long first = 0;
  long long last = 0;
  if (!TakeBytePosition(rest, first) || !TakeByte(rest, '-') || !TakeBytePosition(rest, last) ||
      !TakeByte(rest, '/'))
    return false;
  if (first != start || last < first) return false;
  if (rest == "*") return true;
  long long length = 0;
  return TakeBytePosition(rest, length) && rest.empty() && last < length;
}
