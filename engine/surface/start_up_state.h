#pragma once

#include <cstdint>

#include "engine/surface/control_surface.h"

// How each numbered control of the main window starts, for every surface: the text it shows
// (nullptr for the lists and for the depth field, whose text is kStartUpDepth), whether it is
// enabled and, for a check box, whether it is ticked. The lists start empty; the window then
// fills them from their files.
struct ControlStartUp {
  ControlId id;
  const char* text;
  bool enabled;
  bool ticked;
};

inline constexpr std::uint32_t kStartUpDepth = 3;

inline constexpr ControlStartUp kControlStartUp[] = {
    {IDC_PAGE_LIST, nullptr, true, false},
    {IDC_TOKEN_LIST, nullptr, true, false},
    {IDC_EXT_LIST, nullptr, true, false},
    {IDC_STATUS, "Stopped", true, false},
    {IDC_LEVEL, "Level", true, false},
    {IDC_IMG_COUNT, "Img", true, false},
    {IDC_HREF_COUNT, "Href", true, false},
    {IDC_TOKEN_LABEL, "Tokens Pending Download", true, false},
    {IDC_PAGE_LABEL, "Web Pages To Search", true, false},
    {IDC_HOST, "Host", true, false},
    {IDC_OBJECT, "Object", true, false},
    {IDC_START, "Start Vasking", true, false},
    {IDC_ADD_URL, "Add URL", true, false},
    {IDC_STOP, "STOP !", false, false},
    {IDC_ADD_EXT, "Add Ext", true, false},
    {IDC_DEFAULT_EXT, "Default Extn's", true, false},
    {IDC_KEEP_SOURCES, "Keep Web Page Sources", true, true},
    {IDC_KEEP_IMAGES, "Keep Images", true, true},
    {IDC_SITE_TREE, "Save In Directory Tree By Site", true, true},
    {IDC_DEPTH, nullptr, true, false},
    // The window's menu item; off at start unless the window's user settings kept it ticked.
    {IDM_FETCH_HTTPS, "Fetch https:// Pages", true, false},
    // The menu item beside it; likewise off at start unless kept ticked.
    {IDM_OFFLINE_COPY, "Make An Offline Copy", true, false},
};

// The entry of one control. Every ControlId has one.
constexpr const ControlStartUp& StartUpOf(ControlId id) {
  for (const ControlStartUp& control : kControlStartUp)
    if (control.id == id) return control;
  return kControlStartUp[0];  // not reached: every control is listed
}

// The start-up text of a control that shows one; "" for the others.
constexpr const char* StartUpText(ControlId id) {
  const char* text = StartUpOf(id).text;
  return text ? text : "";
}
