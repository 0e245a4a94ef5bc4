#pragma once

#include <string>
#include <vector>

// Opening what a request names below the copy's folder, never leaving it: each directory on the
// way is entered with openat(2) from the one before, and nothing is followed that is a symbolic
// link, in the middle or at the end, wherever it points.
enum class ServedKind {
  File,       // a regular file, open for reading
  Directory,  // a directory, open for reading its names
  Missing,    // no such name
  Refused,    // a symbolic link, a FIFO, a device, or what cannot be read
};

struct OpenedName {
  ServedKind kind = ServedKind::Missing;
  int fd = -1;  // for File and Directory; the caller closes it
};

// `components` below the directory `folderFd` (ServedPath::components); none for the folder
// itself, which is then opened again.
OpenedName OpenBelow(int folderFd, const std::vector<std::string>& components);
