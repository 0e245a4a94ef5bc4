#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// The CDXJ index of a web archive as pywb reads it: a line per response record, its SURT key,
// its time stamp and a JSON block, the lines sorted so that a key is found by binary search:
//   org,example)/a 20260301120000 {"url": "http://example.org/a", "mime": "text/html", ...}

// The SURT form of a URL (Sort-friendly URI Reordering Transform) as pywb makes it to look a
// URL up: the scheme and any user dropped, all in lower case, the host's leading "www." (or
// "www2." and so on) dropped and its labels reversed and joined by commas, the scheme's own
// port dropped and another kept after a ':', then ')' and the path without a trailing '/' (but
// for the root), the query's parts sorted, no fragment. A URL that is neither http nor https is
// its own key.
std::string SurtKey(std::string_view url);

// What one line says of a response record.
struct CdxjEntry {
  std::string url;  // the WARC-Target-URI
  std::time_t date = 0;
  std::string mime;  // empty: left out
  int status = 0;
  std::string digest;    // the payload's, as "sha1:BASE32"
  long long length = 0;  // of the record's gzip member
  long long offset = 0;  // of that member in the archive
  std::string filename;  // the archive's name, without its directory
};

std::string CdxjLine(const CdxjEntry& entry);

// Sorts the lines as the index file holds them: byte by byte, so that a key is found by binary
// search.
void SortCdxjLines(std::vector<std::string>& lines);
