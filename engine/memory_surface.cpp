/*
 * Keeps the state of the controls in maps keyed by control id: lists, texts, ticks and enabled
 * flags. Each public operation takes the one mutex for its whole length and then works on the maps
 * through private helpers that take no lock themselves. A list holds its entries beside an index
 * from lower-cased text to positions, and whatever changes the entries must bring the index and
 * the selection into line before the lock is released.
 */
#include "engine/memory_surface.h"

#include <algorithm>

#include "log/text_util.h"

namespace {

// Bytes are compared as unsigned after folding, so one above 127 sorts after the ASCII letters
// even where char is signed.
bool LessCaseBlind(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(AsciiLower(x)) < static_cast<unsigned char>(AsciiLower(y));
  });
}

}  // namespace

MemorySurface::MemorySurface() {
  lists_[IDC_PAGE_LIST] = List{};
  lists_[IDC_TOKEN_LIST] = List{};
  lists_[IDC_EXT_LIST] = List{};
  // Set while the list is still empty: the binary search in ListAdd needs every entry to have been
  // put in by the same order.
  lists_[IDC_EXT_LIST].sorted = true;

  texts_ = {
      {IDC_STATUS, "Stopped"},
      {IDC_LEVEL, "Level"},
      {IDC_IMG_COUNT, "Img"},
      {IDC_HREF_COUNT, "Href"},
      {IDC_TOKEN_LABEL, "Tokens Pending Download"},
      {IDC_PAGE_LABEL, "Web Pages To Search"},
      {IDC_HOST, "Host"},
      {IDC_OBJECT, "Object"},
      {IDC_START, "Start Vasking"},
      {IDC_ADD_URL, "Add URL"},
      {IDC_STOP, "STOP !"},
      {IDC_ADD_EXT, "Add Ext"},
      {IDC_DEFAULT_EXT, "Default Extn's"},
      {IDC_KEEP_SOURCES, "Keep Web Page Sources"},
      {IDC_KEEP_IMAGES, "Keep Images"},
      {IDC_SITE_TREE, "Save In Directory Tree By Site"},
      {IDC_DEPTH, "3"},
  };
  ticks_ = {{IDC_KEEP_SOURCES, true}, {IDC_KEEP_IMAGES, true}, {IDC_SITE_TREE, true}};
  for (ControlId id : {IDC_START, IDC_ADD_URL, IDC_ADD_EXT, IDC_DEFAULT_EXT, IDC_KEEP_SOURCES,
                 IDC_KEEP_IMAGES, IDC_SITE_TREE, IDC_DEPTH, IDC_PAGE_LIST, IDC_TOKEN_LIST,
                 IDC_EXT_LIST})
    enabled_[id] = true;
  enabled_[IDC_STOP] = false;
}

// The caller must hold mutex_, for the look-up and for as long as it uses the pointer. Null stands
// for an id that is no list.
MemorySurface::List* MemorySurface::FindList(ControlId list) {
  auto it = lists_.find(list);
  return it == lists_.end() ? nullptr : &it->second;
}

// An insertion or a deletion in the middle shifts every later position, so the index is made anew,
// at a cost that grows with the list. Going upwards keeps each vector ascending, which lets
// ListFindExact take the front as the first match.
void MemorySurface::RebuildIndex(List& list) {
  list.index.clear();
  for (int i = 0; i < static_cast<int>(list.entries.size()); ++i)
    list.index[LowerCopy(list.entries[i])].push_back(i);
}

int MemorySurface::ListAdd(ControlId listId, const std::string& text) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  if (!list) return -1;
  // Appending moves no other entry, so one new position is enough and the index need not be
  // rebuilt.
  if (!list->sorted) {
    int at = static_cast<int>(list->entries.size());
    list->entries.push_back(text);
    list->index[LowerCopy(text)].push_back(at);
    return at;
  }
  // An equal entry goes behind those already there: ".GIF" added to ".gif", ".jpg" lands at index
  // 1.
  auto place = std::upper_bound(list->entries.begin(), list->entries.end(), text, LessCaseBlind);
  int at = static_cast<int>(place - list->entries.begin());
  list->entries.insert(place, text);
  // The selection stays with its entry: with 2 selected, an insertion at 1 makes it 3. No
  // selection, -1, is below every position and stays.
  if (list->selection >= at) ++list->selection;
  RebuildIndex(*list);
  return at;
}

int MemorySurface::ListFindExact(ControlId listId, const std::string& text) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  if (!list) return -1;
  auto it = list->index.find(LowerCopy(text));
  return it == list->index.end() || it->second.empty() ? -1 : it->second.front();
}

int MemorySurface::ListCount(ControlId listId) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  return list ? static_cast<int>(list->entries.size()) : 0;
}

int MemorySurface::ListTextLength(ControlId listId, int index) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  if (!list || index < 0 || index >= static_cast<int>(list->entries.size())) return -1;
  return static_cast<int>(list->entries[index].size());
}

int MemorySurface::ListGetText(ControlId listId, int index, std::string& text) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  if (!list || index < 0 || index >= static_cast<int>(list->entries.size())) return -1;
  text = list->entries[index];
  return static_cast<int>(text.size());
}

int MemorySurface::ListDelete(ControlId listId, int index) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  if (!list || index < 0 || index >= static_cast<int>(list->entries.size())) return -1;
  list->entries.erase(list->entries.begin() + index);
  // Deleting the selected entry leaves nothing selected; deleting one before it moves the
  // selection down, from 3 to 2 when entry 1 goes.
  if (list->selection == index)
    list->selection = -1;
  else if (list->selection > index)
    --list->selection;
  RebuildIndex(*list);
  return static_cast<int>(list->entries.size());
}

void MemorySurface::ListReset(ControlId listId) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  if (!list) return;
  list->entries.clear();
  list->index.clear();
  list->selection = -1;
}

int MemorySurface::ListSetSelection(ControlId listId, int index) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  if (!list) return -1;
  // Any index outside the list clears the selection, but only -1 counts as asking for that and
  // answers 0; index 5 in a list of 5 answers -1.
  if (index < 0 || index >= static_cast<int>(list->entries.size())) {
    list->selection = -1;
    return index == -1 ? 0 : -1;
  }
  list->selection = index;
  return 0;
}

int MemorySurface::ListGetSelection(ControlId listId) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  return list ? list->selection : -1;
}

void MemorySurface::ListSetHorizontalExtent(ControlId listId, int widthPixels) {
  std::lock_guard lock(mutex_);
  if (List* list = FindList(listId)) list->horizontalExtent = widthPixels;
}

void MemorySurface::SetControlText(ControlId control, const std::string& text) {
  std::lock_guard lock(mutex_);
  texts_[control] = text;
}

bool MemorySurface::IsControlTicked(ControlId control) {
  std::lock_guard lock(mutex_);
  auto it = ticks_.find(control);
  return it != ticks_.end() && it->second;
}

std::uint32_t MemorySurface::GetControlUnsigned(ControlId control) {
  std::lock_guard lock(mutex_);
  auto it = texts_.find(control);
  return it == texts_.end() ? 0 : ParseUnsignedField(it->second);
}

void MemorySurface::EnableControl(ControlId control, bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_[control] = enabled;
}

bool MemorySurface::IsControlEnabled(ControlId control) {
  std::lock_guard lock(mutex_);
  auto it = enabled_.find(control);
  // A control that was never given a state, such as a label, reads as disabled.
  return it != enabled_.end() && it->second;
}

std::string MemorySurface::ControlText(ControlId control) {
  std::lock_guard lock(mutex_);
  auto it = texts_.find(control);
  return it == texts_.end() ? std::string() : it->second;
}

void MemorySurface::SetTicked(ControlId control, bool ticked) {
  std::lock_guard lock(mutex_);
  ticks_[control] = ticked;
}

// Hands out a copy, so the caller can walk it without the lock while another thread changes the
// list.
std::vector<std::string> MemorySurface::Entries(ControlId listId) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  return list ? list->entries : std::vector<std::string>{};
}

int MemorySurface::HorizontalExtent(ControlId listId) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  return list ? list->horizontalExtent : 0;
}
