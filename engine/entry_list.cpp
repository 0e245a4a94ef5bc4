/*
 * Keeps the entries in a vector and finds them by text. An unsorted list also keeps positions_,
 * which must change in step with entries_. A sorted list has no such index: its search works only
 * because insertion uses the same comparison.
 */
#include "engine/entry_list.h"

#include <algorithm>

#include "base/text_util.h"

namespace {

int CompareCaseBlind(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool LessCaseBlind(const std::string& a, const std::string& b) {
  return CompareCaseBlind(a, b) < 0;
}

}  // namespace

int EntryList::PlaceFor(const std::string& text) const {
  if (!sorted_) return Count();
  // Adding "b" to "a", "B", "c" gives position 2, behind its equal.
  const auto place = std::upper_bound(entries_.begin(), entries_.end(), text, LessCaseBlind);
  return static_cast<int>(place - entries_.begin());
}

int EntryList::Add(const std::string& text) {
  const int at = PlaceFor(text);
  entries_.insert(entries_.begin() + at, text);
  // Here the new position is the highest so far, so each vector stays ascending and its front is
  // the first match.
  if (!sorted_) positions_[LowerCopy(text)].push_back(at);
  return at;
}

int EntryList::FindExact(const std::string& text) const {
  if (sorted_) {
    const auto place = std::lower_bound(entries_.begin(), entries_.end(), text, LessCaseBlind);
    // The search stops at the first entry not less than the text, which may be a greater one.
    if (place == entries_.end() || CompareCaseBlind(*place, text) != 0) return -1;
    return static_cast<int>(place - entries_.begin());
  }
  const auto found = positions_.find(LowerCopy(text));
  return found == positions_.end() || found->second.empty() ? -1 : found->second.front();
}

const std::string* EntryList::Entry(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &entries_[static_cast<std::size_t>(index)];
}

int EntryList::Delete(int index) {
  if (index < 0 || index >= Count()) return -1;
  entries_.erase(entries_.begin() + index);
  // Erasing moves every later entry down by one, which makes their stored positions stale.
  if (!sorted_) RebuildIndex();
  return Count();
}

void EntryList::Clear() {
  entries_.clear();
  positions_.clear();
}

void EntryList::RebuildIndex() {
  positions_.clear();
  for (int i = 0; i < Count(); ++i)
    positions_[LowerCopy(entries_[static_cast<std::size_t>(i)])].push_back(i);
}
