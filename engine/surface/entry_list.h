#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The entries of one list box: byte strings, kept exactly as they were added. An unsorted list
// keeps the order of addition; a sorted one places each entry in case-blind alphabetical order
// (bytes compared after folding ASCII letters), after the entries it equals. FindExact answers
// without scanning: a sorted list is searched by halving, an unsorted one through an index from
// the folded text's hash to the first position holding that text.
//
// A crawl queues hundreds of thousands of URLs, so an entry costs little beyond its bytes: these
// lie one after the other in blocks of up to 1 MiB, each entry is a record of 16 bytes (where its
// bytes are, their length and the hash of their folded text), and the index of an unsorted list
// holds 4 bytes a slot, half its slots free at most. The folded text itself is never stored.
class EntryList {
 public:
  explicit EntryList(bool sorted) : sorted_(sorted) {}

  bool sorted() const { return sorted_; }

  // Where Add would put the text.
  int PlaceFor(std::string_view text) const;
  // Index of the new entry.
  int Add(std::string_view text);
  // First entry equal to the whole text, ignoring ASCII letter case; -1 if none.
  int FindExact(std::string_view text) const;
  int Count() const { return static_cast<int>(records_.size()); }
  // The entry's bytes; nullopt for an index outside the list. They stay where they are while
  // entries are added, until the list is cleared or an entry is deleted.
  std::optional<std::string_view> Entry(int index) const;
  // Remaining count, or -1 (nothing removed) for an index outside the list.
  int Delete(int index);
  void Clear();
  // A copy of every entry, in list order.
  std::vector<std::string> Entries() const;

 private:
  struct Record {
    std::uint32_t block;
    std::uint32_t offset;
    std::uint32_t length;  // kLengthOfBlock: as long as its block, which it has to itself
    std::uint32_t hash;    // of the folded text; unsorted lists only
  };
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t used = 0;
  };
  static constexpr std::uint32_t kLengthOfBlock = 0xFFFFFFFF;

  std::string_view TextOf(const Record& record) const;
  Record Store(std::string_view text);
  // The slot of the index that holds the first entry equal to the text (hash given), or the free
  // slot where it would go.
  std::size_t SlotFor(std::string_view text, std::uint32_t hash) const;
  // Enters the record at `index` unless an earlier entry has the same text.
  void IndexEntry(std::size_t index);
  // Every record entered afresh, in at least twice as many slots as there are records.
  void RebuildIndex();
  void CompactBytes();

  bool sorted_;
  std::deque<Record> records_;  // grows without moving or doubling what it holds
  std::vector<Block> blocks_;
  std::size_t current_ = 0;  // the block small entries go to, when there is one
  std::size_t liveBytes_ = 0;
  std::size_t deadBytes_ = 0;  // of deleted entries, still in their blocks
  // Unsorted lists only: open addressing by the folded text's hash, linear probing; a slot holds
  // 0 (free) or 1 + the position of the first entry with that text. A power of two in size.
  std::vector<std::uint32_t> slots_;
  std::size_t indexed_ = 0;  // slots in use
};
