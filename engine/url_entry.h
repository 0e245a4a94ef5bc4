#pragma once

#include <string>

// Complaints shown for entries typed by the user (the captions of their message boxes).
inline constexpr const char* kDuplicateUrlComplaint = "Duplicate URL Entered";
inline constexpr const char* kDuplicateExtensionComplaint = "Duplicate Extention Entered";
inline constexpr const char* kExtensionDotComplaint =
    "Error: File extentions must begin with a '.'";

// How a URL typed by the user (Add URL, or the headless runner's arguments) is judged.
enum class UrlEntryVerdict {
  Accepted,    // url may have had "/" appended
  NotHttp,     // "Error: URL's must begin with 'http://'"
  NoServer,    // "Error: URL's must have a server name"
};

// Checks a typed URL as Add URL does and, when it is accepted without a path, appends "/".
UrlEntryVerdict CheckUrlEntry(std::string& url);

// The complaint shown for a refused URL (the caption of its message box).
const char* UrlEntryComplaint(UrlEntryVerdict verdict);
