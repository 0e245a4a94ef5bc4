#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a request to the copy's server names below the copy's folder, or nothing for a request
// that would reach outside it or name what no copy holds.
struct ServedPath {
  // The names from the folder down, each a name of one directory or file: never empty, ".",
  // ".." or holding '/', '\' or a control byte. None for the folder itself.
  std::vector<std::string> components;
  bool directory = false;  // the path ends in '/' (or is "/")
};

// The request target of a GET ("/a%20b/c.html?x=1"): its path up to '?' or '#', percent-decoded
// once, split at '/', empty components passed over. Refused: a target that does not begin with
// '/' (an absolute URL, "*"), and one whose decoded path holds a component "." or ".." (however
// escaped: "%2e%2E"), a '\', a NUL or another control byte, or a name longer than 255 bytes.
// "%252e%252e" decodes once to the name "%2e%2e", which is no "..".
std::optional<ServedPath> ServedPathOf(std::string_view target);
