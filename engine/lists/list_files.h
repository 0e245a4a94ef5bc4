#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include "engine/surface/control_surface.h"

inline constexpr const char* kPageListFile = "webpages.ini";
inline constexpr const char* kExtListFile = "extentions.ini";

// Writes every entry of the list to the file, one line each with an LF: to a new file in the
// same directory first, renamed over the old name only when every write, the flush to disk and
// the close have succeeded. True when the list is saved. On any failure (a directory that takes
// no new file, a full disk, a directory under the name) the old file stays as it was, the new
// one is removed again, and the answer is false, with the system's reason in `reason` when one
// is given. A symbolic link under the name is replaced by the new file, never written through.
bool SaveListToFile(ControlSurface& window, ControlId listId, const std::string& fileName,
                    std::error_code* reason = nullptr);

// Adds every line of the file to the list, in file order, empty lines too; a line of any length
// is one entry, and its LF or CR LF ending is dropped. A NUL ends its line's entry. Only a
// regular file is read, without waiting on it, and then whole, whatever its size: a list saved
// after loading holds every entry. A read that fails part of the way ends the loading there,
// with the lines read whole; the one it cut is not made an entry. A missing file, or anything
// else under the name, leaves the list as it is.
void LoadListFromFile(ControlSurface& window, ControlId listId, const std::string& fileName);

// Empties IDC_EXT_LIST, fills it with the default extensions and saves it to "extentions.ini"
// (when saveToFile is true). False when the save failed, with its reason as SaveListToFile
// gives it.
bool RestoreDefaultExtensions(ControlSurface& window, bool saveToFile = true,
                              std::error_code* reason = nullptr);
