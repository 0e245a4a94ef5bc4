#include "cli/watched_surface.h"

#include <optional>
#include <string_view>

namespace {

constexpr std::string_view kBytesSuffix = " bytes";
constexpr std::string_view kBodyBeginsStatus = "Parse";

// The number of a "%d bytes" status text; nullopt for any other text.
std::optional<long long> ByteCountOf(std::string_view text) {
  if (text.size() <= kBytesSuffix.size() || !text.ends_with(kBytesSuffix)) return std::nullopt;
  text.remove_suffix(kBytesSuffix.size());
  if (text.size() > 18) return std::nullopt;  // more digits than a long long holds safely
  long long count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
  }
  return count;
}

}  // namespace

void WatchedSurface::SetControlText(ControlId control, const std::string& text) {
  MemorySurface::SetControlText(control, text);
  if (control == IDC_LEVEL) levelsBegun_.fetch_add(1);
  if (control == IDC_STATUS) CountStatus(text);
}

void WatchedSurface::CountStatus(const std::string& text) {
  if (text == kBodyBeginsStatus) {
    retrievalBytes_ = 0;
    return;
  }
  std::optional<long long> total = ByteCountOf(text);
  if (!total) return;
  // A total below the last one can only mean a new count began without a "Parse" first.
  const long long added = *total >= retrievalBytes_ ? *total - retrievalBytes_ : *total;
  bytesReceived_.fetch_add(added);
  retrievalBytes_ = *total;
}
