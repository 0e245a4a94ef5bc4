/*
 * Keeps lists, texts, ticks and enabled flags in maps keyed by control id and answers the
 * surface's operations from them. The constructor fills the maps; after that each public method
 * takes the mutex once, and the list methods go through FindList, so an id without a list gives a
 * failure or neutral result instead of a new list. EntryList holds the entries themselves, while
 * this code adds the selection and keeps it on the same entry as positions shift.
 */
#include "engine/surface/memory_surface.h"

#include <optional>
#include <string_view>

#include "engine/surface/start_up_state.h"

MemorySurface::MemorySurface() {
  // These three are the only lists there will be, as nothing adds to lists_ later. The extension
  // list is the sorted one, so an entry added to it can land before existing ones.
  lists_.emplace(IDC_PAGE_LIST, List(/*sorted=*/false));
  lists_.emplace(IDC_TOKEN_LIST, List(/*sorted=*/false));
  lists_.emplace(IDC_EXT_LIST, List(/*sorted=*/true));
  for (const ControlStartUp& control : kControlStartUp) {
    // A null text makes no map entry, so the control reads as "" or 0 until a text is set.
    if (control.text) texts_[control.id] = control.text;
    if (control.ticked) ticks_[control.id] = true;
    enabled_[control.id] = control.enabled;
  }
  // The table has no text for the depth field. The number is stored as the text "3" because
  // GetControlUnsigned parses it back from texts_.
  texts_[IDC_DEPTH] = std::to_string(kStartUpDepth);
}

// The caller must already hold mutex_, which is not recursive and so cannot be locked again here.
MemorySurface::List* MemorySurface::FindList(ControlId list) {
  auto it = lists_.find(list);
  return it == lists_.end() ? nullptr : &it->second;
}

int MemorySurface::ListAdd(ControlId listId, const std::string& text) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  if (!list) return -1;
  const int at = list->entries.Add(text);
  // An entry placed at or before the selected one pushes it up: with selection 2, an addition at 1
  // makes it 3. No selection (-1) lies below every position and stays as it is.
  if (list->selection >= at) ++list->selection;
  return at;
}

int MemorySurface::ListFindExact(ControlId listId, const std::string& text) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  return list ? list->entries.FindExact(text) : -1;
}

int MemorySurface::ListCount(ControlId listId) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  return list ? list->entries.Count() : 0;
}

int MemorySurface::ListTextLength(ControlId listId, int index) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  const std::optional<std::string_view> entry = list ? list->entries.Entry(index) : std::nullopt;
  // An empty entry gives 0, which is distinct from the -1 for a missing list or index.
  return entry ? static_cast<int>(entry->size()) : -1;
}

int MemorySurface::ListGetText(ControlId listId, int index, std::string& text) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  const std::optional<std::string_view> entry = list ? list->entries.Entry(index) : std::nullopt;
  if (!entry) return -1;
  // Copied under the lock, because the view points into the list's own blocks, which a deletion or
  // reset may free. On failure `text` is left untouched.
  text.assign(*entry);
  return static_cast<int>(text.size());
}

int MemorySurface::ListDelete(ControlId listId, int index) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  if (!list) return -1;
  const int remaining = list->entries.Delete(index);
  if (remaining < 0) return -1;
  // Deleting the selected entry clears the selection; deleting an earlier one shifts it down, so
  // selection 5 becomes 4 when entry 2 goes.
  if (list->selection == index)
    list->selection = -1;
  else if (list->selection > index)
    --list->selection;
  return remaining;
}

void MemorySurface::ListReset(ControlId listId) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  if (!list) return;
  list->entries.Clear();
  list->selection = -1;
}

int MemorySurface::ListSetSelection(ControlId listId, int index) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  if (!list) return -1;
  // Every index outside the list clears the selection, but only -1 counts as a request to do so.
  // With three entries, index 3 clears it and still returns -1.
  if (index < 0 || index >= list->entries.Count()) {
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
  // Looked up with find, since operator[] would add an entry for a control that was merely asked
  // about.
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

std::vector<std::string> MemorySurface::Entries(ControlId listId) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  return list ? list->entries.Entries() : std::vector<std::string>{};
}

int MemorySurface::HorizontalExtent(ControlId listId) {
  std::lock_guard lock(mutex_);
  List* list = FindList(listId);
  return list ? list->horizontalExtent : 0;
}
