#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The start pages of --input-file (-i): one URL a line, as wget reads them.

// A URL of the file, with the number of its line (from 1) for a complaint about it.
struct InputUrl {
  std::string url;
  std::size_t line = 0;
};

// The URLs of the file's bytes: every line (ended by LF or by the end of the bytes), cut at a NUL
// as a list file's line is, with the white space around it left out; lines that are then empty or
// begin with '#' are skipped.
std::vector<InputUrl> ReadInputUrls(std::string_view bytes);

// Reads the file `name` whole, "-" standing for the standard input (a pipe, a FIFO or a terminal
// are read to their end too). False when it cannot be opened or read, with "cannot read NAME:
// reason" in `complaint`.
bool ReadInputFile(const std::string& name, std::vector<InputUrl>& urls, std::string& complaint);
