#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// The entries of one list box: byte strings, kept exactly as they were added. An unsorted list
// keeps the order of addition; a sorted one places each entry in case-blind alphabetical order
// (bytes compared after folding ASCII letters), after the entries it equals. FindExact answers
// without scanning: a sorted list is searched by halving, an unsorted one through an index from
// folded text to the positions holding it.
class EntryList {
 public:
  explicit EntryList(bool sorted) : sorted_(sorted) {}

  bool sorted() const { return sorted_; }

  // Where Add would put the text.
  int PlaceFor(const std::string& text) const;
  // Index of the new entry.
  int Add(const std::string& text);
  // First entry equal to the whole text, ignoring ASCII letter case; -1 if none.
  int FindExact(const std::string& text) const;
  int Count() const { return static_cast<int>(entries_.size()); }
  // nullptr for an index outside the list.
  const std::string* Entry(int index) const;
  // Remaining count, or -1 (nothing removed) for an index outside the list.
  int Delete(int index);
  void Clear();
  const std::vector<std::string>& Entries() const { return entries_; }

 private:
  void RebuildIndex();

  bool sorted_;
  std::vector<std::string> entries_;
  // Unsorted lists only: folded text -> ascending positions of the entries with that text.
  std::unordered_map<std::string, std::vector<int>> positions_;
};
