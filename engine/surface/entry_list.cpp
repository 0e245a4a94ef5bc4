#include "engine/surface/entry_list.h"

#include <algorithm>
#include <cstring>

#include "base/text_util.h"

namespace {

// Blocks of entry bytes begin small (a list of extensions needs little) and double up to the
// largest size; an entry longer than kOwnBlockBytes gets a block of its own.
constexpr std::size_t kFirstBlockBytes = 4 * 1024;
constexpr std::size_t kLargestBlockBytes = 1024 * 1024;
constexpr std::size_t kOwnBlockBytes = 64 * 1024;
constexpr std::size_t kFirstSlots = 16;

int CompareCaseBlind(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Eight bytes with their ASCII capitals made small letters, all at once: a byte is a capital
// when its low seven bits lie from 'A' to 'Z' and its top bit is clear; 0x20 is then added.
std::uint64_t FoldWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const std::uint64_t low = word & ~kHighBits;
  const std::uint64_t fromA = low + (0x80 - 'A') * kOnes;      // top bit set from 'A' on
  const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;  // top bit set past 'Z'
  const std::uint64_t capitals = (fromA ^ pastZ) & ~word & kHighBits;
  return word | (capitals >> 2);
}

// Equal but for the case of ASCII letters, compared eight bytes at a time.
bool EqualCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t at = 0;
  for (; at + 8 <= a.size(); at += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    if (x != y && FoldWord(x) != FoldWord(y)) return false;
  }
  for (; at < a.size(); ++at)
    if (AsciiLower(a[at]) != AsciiLower(b[at])) return false;
  return true;
}

std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
  hash ^= word * 0x9E3779B97F4A7C15ULL;
  hash = (hash << 27) | (hash >> 37);
  return hash * 0xC2B2AE3D27D4EB4FULL + 0x165667B19E3779F9ULL;
}

// The hash of the text with ASCII letters folded, so texts that differ only in their case hash
// alike. Eight bytes a step; the last step takes what is left, padded with zero bytes.
std::uint32_t FoldedHash(std::string_view text) {
  std::uint64_t hash = text.size();
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    hash = Mix(hash, FoldWord(word));
  }
  if (at < text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, text.size() - at);
    hash = Mix(hash, FoldWord(word));
  }
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDULL;
  hash ^= hash >> 33;
  return static_cast<std::uint32_t>(hash);
}

}  // namespace

std::string_view EntryList::TextOf(const Record& record) const {
  if (record.length == 0) return {};
  const Block& block = blocks_[record.block];
  if (record.length == kLengthOfBlock) return {block.bytes.get(), block.size};
  return {block.bytes.get() + record.offset, record.length};
}

EntryList::Record EntryList::Store(std::string_view text) {
  Record record{0, 0, 0, 0};
  if (text.empty()) return record;
  liveBytes_ += text.size();
  if (text.size() > kOwnBlockBytes) {
    Block own;
    own.bytes = std::make_unique<char[]>(text.size());
    own.size = own.used = text.size();
    std::memcpy(own.bytes.get(), text.data(), text.size());
    blocks_.push_back(std::move(own));
    record.block = static_cast<std::uint32_t>(blocks_.size() - 1);
    record.length =
        text.size() < kLengthOfBlock ? static_cast<std::uint32_t>(text.size()) : kLengthOfBlock;
    return record;
  }
  if (blocks_.empty() || blocks_[current_].size - blocks_[current_].used < text.size()) {
    const std::size_t previous = blocks_.empty() ? 0 : blocks_[current_].size;
    Block fresh;
    fresh.size =
        std::max(std::clamp(previous * 2, kFirstBlockBytes, kLargestBlockBytes), text.size());
    fresh.bytes = std::make_unique<char[]>(fresh.size);
    blocks_.push_back(std::move(fresh));
    current_ = blocks_.size() - 1;
  }
  Block& block = blocks_[current_];
  std::memcpy(block.bytes.get() + block.used, text.data(), text.size());
  record.block = static_cast<std::uint32_t>(current_);
  record.offset = static_cast<std::uint32_t>(block.used);
  record.length = static_cast<std::uint32_t>(text.size());
  block.used += text.size();
  return record;
}

int EntryList::PlaceFor(std::string_view text) const {
  if (!sorted_) return Count();
  const auto place = std::upper_bound(
      records_.begin(), records_.end(), text,
      [this](std::string_view t, const Record& r) { return CompareCaseBlind(t, TextOf(r)) < 0; });
  return static_cast<int>(place - records_.begin());
}

int EntryList::Add(std::string_view text) {
  const int at = PlaceFor(text);
  Record record = Store(text);
  if (sorted_) {
    records_.insert(records_.begin() + at, record);
    return at;
  }
  record.hash = FoldedHash(text);
  records_.push_back(record);
  if ((indexed_ + 1) * 2 > slots_.size())
    RebuildIndex();  // with twice the slots, this entry among the rest
  else
    IndexEntry(static_cast<std::size_t>(at));
  return at;
}

std::size_t EntryList::SlotFor(std::string_view text, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == 0) return slot;
    const Record& record = records_[held - 1];
    if (record.hash == hash && EqualCaseBlind(TextOf(record), text)) return slot;
  }
}

void EntryList::IndexEntry(std::size_t index) {
  const Record& record = records_[index];
  const std::size_t slot = SlotFor(TextOf(record), record.hash);
  if (slots_[slot] != 0) return;  // an earlier entry has this text and stays the one found
  slots_[slot] = static_cast<std::uint32_t>(index + 1);
  ++indexed_;
}

int EntryList::FindExact(std::string_view text) const {
  if (sorted_) {
    const auto place = std::lower_bound(
        records_.begin(), records_.end(), text,
        [this](const Record& r, std::string_view t) { return CompareCaseBlind(TextOf(r), t) < 0; });
    if (place == records_.end() || CompareCaseBlind(TextOf(*place), text) != 0) return -1;
    return static_cast<int>(place - records_.begin());
  }
  if (slots_.empty()) return -1;
  const std::uint32_t held = slots_[SlotFor(text, FoldedHash(text))];
  return static_cast<int>(held) - 1;
}

std::optional<std::string_view> EntryList::Entry(int index) const {
  if (index < 0 || index >= Count()) return std::nullopt;
  return TextOf(records_[static_cast<std::size_t>(index)]);
}

int EntryList::Delete(int index) {
  if (index < 0 || index >= Count()) return -1;
  const std::size_t length = TextOf(records_[static_cast<std::size_t>(index)]).size();
  records_.erase(records_.begin() + index);
  liveBytes_ -= length;
  deadBytes_ += length;
  // Bytes of deleted entries are given back once they outweigh the live ones.
  if (deadBytes_ > kLargestBlockBytes && deadBytes_ > liveBytes_) CompactBytes();
  if (!sorted_) RebuildIndex();
  return Count();
}

void EntryList::Clear() {
  records_.clear();
  blocks_.clear();
  current_ = 0;
  liveBytes_ = deadBytes_ = 0;
  slots_.clear();
  indexed_ = 0;
}

std::vector<std::string> EntryList::Entries() const {
  std::vector<std::string> entries;
  entries.reserve(records_.size());
  for (const Record& record : records_) entries.emplace_back(TextOf(record));
  return entries;
}

void EntryList::RebuildIndex() {
  std::size_t size = kFirstSlots;
  while (size < records_.size() * 2) size *= 2;
  slots_.assign(size, 0);
  indexed_ = 0;
  for (std::size_t i = 0; i < records_.size(); ++i) IndexEntry(i);
}

void EntryList::CompactBytes() {
  EntryList compact(sorted_);
  for (const Record& record : records_) {
    Record moved = compact.Store(TextOf(record));
    moved.hash = record.hash;
    compact.records_.push_back(moved);
  }
  blocks_ = std::move(compact.blocks_);
  records_ = std::move(compact.records_);
  current_ = compact.current_;
  liveBytes_ = compact.liveBytes_;
  deadBytes_ = 0;
}
