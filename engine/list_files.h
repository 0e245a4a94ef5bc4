#pragma once

#include <string>

#include "engine/control_surface.h"

inline constexpr const char* kPageListFile = "webpages.ini";
inline constexpr const char* kExtListFile = "extentions.ini";

// Writes every entry of the list to the file, one line each with an LF. A file that cannot be
// opened is not written, silently.
void SaveListToFile(ControlSurface& window, ControlId listId, const std::string& fileName);

// Adds every line of the file to the list, in file order, empty lines too; a line of any length
// is one entry, and its LF or CR LF ending is dropped. A missing file leaves the list as it is.
void LoadListFromFile(ControlSurface& window, ControlId listId, const std::string& fileName);

// Empties IDC_EXT_LIST, fills it with the default extensions and saves it to "extentions.ini"
// (when saveToFile is true).
void RestoreDefaultExtensions(ControlSurface& window, bool saveToFile = true);
