#pragma once

#include <cstdint>
#include <string>

// Numbered controls of the main window that the control surface reaches. The engine and the
// front end address them only by these numbers.
enum ControlId : int {
  IDC_PAGE_LIST = 1000,     // page queue: unsorted list
  IDC_TOKEN_LIST = 1001,    // object queue: unsorted list
  IDC_STATUS = 1002,        // static text, engine status
  IDC_LEVEL = 1003,         // static text, "Level %d/%d"
  IDC_IMG_COUNT = 1004,     // static text, "%d Img Src"
  IDC_HREF_COUNT = 1005,    // static text, "%d Href"
  IDC_START = 1006,         // push button "Start Vasking"
  IDC_TOKEN_LABEL = 1008,   // static text above the object list
  IDC_EXT_LIST = 1009,      // wanted extensions: sorted list
  IDC_ADD_URL = 1010,       // push button "Add URL"
  IDC_STOP = 1012,          // push button "STOP !"
  IDC_KEEP_SOURCES = 1013,  // check box "Keep Web Page Sources"
  IDC_HOST = 1014,          // static text, host being fetched
  IDC_OBJECT = 1015,        // static text, path being fetched
  IDC_PAGE_LABEL = 1018,    // static text above the page list
  IDC_DEPTH = 1020,         // edit field, maximum recursion depth
  IDC_KEEP_IMAGES = 1021,   // check box "Keep Images"
  IDC_SITE_TREE = 1022,     // check box "Save In Directory Tree By Site"
  IDC_ADD_EXT = 1023,       // push button "Add Ext"
  IDC_DEFAULT_EXT = 1026,   // push button "Default Extn's"
  // Checkable item "Fetch https:// Pages" of the window's menu (the runner's --https), read
  // like a check box; unticked at every start.
  IDM_FETCH_HTTPS = 0x0030,
  // Checkable item "Make An Offline Copy" of the same menu (the runner's --offline-copy), read
  // like a check box once, when a run starts; unticked at every start.
  IDM_OFFLINE_COPY = 0x0040,
};

// The main window as the engine sees it: its lists, texts, check boxes and buttons, reached by
// control number. List entries and texts are byte strings. An index is zero-based; -1 stands for
// none, not found or an index outside the list. Implementations carry every operation out on the
// thread that owns the controls; a caller on another thread waits for the result.
class ControlSurface {
 public:
  virtual ~ControlSurface() = default;

  // Adds an entry at the end of an unsorted list, at its case-insensitive sorted place in
  // IDC_EXT_LIST; no duplicate test. Returns the new entry's index.
  virtual int ListAdd(ControlId list, const std::string& text) = 0;
  // Index of the first entry equal to the whole text, ASCII letter case ignored; -1 if none.
  virtual int ListFindExact(ControlId list, const std::string& text) = 0;
  virtual int ListCount(ControlId list) = 0;
  // Length of the entry in bytes, or -1.
  virtual int ListTextLength(ControlId list, int index) = 0;
  // Copies the entry into text and returns its length; -1 (text untouched) outside the list.
  virtual int ListGetText(ControlId list, int index, std::string& text) = 0;
  // Removes the entry; returns the remaining count, or -1.
  virtual int ListDelete(ControlId list, int index) = 0;
  virtual void ListReset(ControlId list) = 0;
  // Selects the entry and scrolls it into view; -1 clears the selection. Returns -1 for an
  // index outside the list (the selection is then cleared), 0 otherwise.
  virtual int ListSetSelection(ControlId list, int index) = 0;
  virtual int ListGetSelection(ControlId list) = 0;
  virtual void ListSetHorizontalExtent(ControlId list, int widthPixels) = 0;
  virtual void SetControlText(ControlId control, const std::string& text) = 0;
  virtual bool IsControlTicked(ControlId control) = 0;
  // The field's text as an unsigned decimal: leading blanks skipped, no sign, then digits and
  // nothing but blanks after them; 0 for anything else or a value above 4294967295.
  virtual std::uint32_t GetControlUnsigned(ControlId control) = 0;
  virtual void EnableControl(ControlId control, bool enabled) = 0;
  virtual bool IsControlEnabled(ControlId control) = 0;
};

// Reads an unsigned decimal number with nothing but blanks or tabs around it and no sign.
// False, leaving value untouched, for anything else or a number above 4294967295.
bool ReadUnsignedDecimal(const std::string& text, std::uint32_t& value);

// How GetControlUnsigned reads a text (0 where ReadUnsignedDecimal fails); shared by every
// surface.
std::uint32_t ParseUnsignedField(const std::string& text);
