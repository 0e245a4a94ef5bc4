#pragma once

#include <string>

#include "engine/surface/control_surface.h"

// Complaints shown for entries typed by the user (the captions of their message boxes).
inline constexpr const char* kDuplicateUrlComplaint = "Duplicate URL Entered";
inline constexpr const char* kDuplicateExtensionComplaint = "Duplicate Extention Entered";
inline constexpr const char* kExtensionDotComplaint =
    "Error: File extentions must begin with a '.'";

// How a URL typed by the user (Add URL, or the headless runner's arguments) is judged.
enum class UrlEntryVerdict {
  Accepted,  // url may have had "/" appended
  NotHttp,   // "Error: URL's must begin with 'http://'"
  NoServer,  // "Error: URL's must have a server name" (also for a bracketed host not IPv6)
};

// Checks a typed URL as Add URL does and, when it is accepted without a path, appends "/".
// With `httpsAllowed` (https switched on), "https://" URLs pass the same checks.
UrlEntryVerdict CheckUrlEntry(std::string& url, bool httpsAllowed = false);

// The complaint shown for a refused URL (the caption of its message box).
const char* UrlEntryComplaint(UrlEntryVerdict verdict);

// How an extension typed by the user (Add Ext, or the headless runner's --ext items) is judged
// against the extension list.
enum class ExtensionEntryVerdict {
  Accepted,
  Empty,      // nothing typed: ignored without a word
  NoDot,      // "Error: File extentions must begin with a '.'"
  Duplicate,  // already in IDC_EXT_LIST: "Duplicate Extention Entered"
};

// Checks a typed extension as Add Ext does: it must begin with '.' and must not be in
// IDC_EXT_LIST yet (letter case ignored). Adds nothing.
ExtensionEntryVerdict CheckExtensionEntry(ControlSurface& window, const std::string& extension);

// The complaint shown for a refused extension (the caption of its message box); "" for an
// accepted or empty one.
const char* ExtensionEntryComplaint(ExtensionEntryVerdict verdict);
