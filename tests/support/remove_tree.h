#pragma once

#include <string>
#include <vector>

// Removes a file, or a directory with everything below it, however deep (deeper than PATH_MAX
// too), without following symbolic links and without holding a descriptor per level: it steps
// down and up with chdir and comes back to the current directory afterwards. A relative path is
// taken from the current directory.
void RemoveTree(const std::string& path);

// The names in a directory ("." and ".." left out), in the order the directory gives them;
// empty when it cannot be read. A relative path is taken from the current directory.
std::vector<std::string> DirectoryEntries(const std::string& directory);
