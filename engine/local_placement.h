#pragma once

#include <string>

#include "engine/control_surface.h"

// Name last made for a page-source document: "DOWNLOADS\%08X.html" from the clock.
extern char g_szHtmlName[32];

inline constexpr const char* kDownloadsDirectory = "DOWNLOADS";

// Returns the local path of a status-200 body: host and path joined, trimmed, with '\'
// separators and "index.html" where the path names a directory. Makes "DOWNLOADS" and, when
// IDC_SITE_TREE is ticked, every directory of the local path.
std::string BuildLocalPath(ControlSurface& window, const std::string& host,
                           const std::string& path);

// Writes one received chunk of a body: to the local path (site tree) or into "DOWNLOADS",
// truncating at the first chunk (bytesBefore 0) and appending later; bytesBefore is 64-bit, so
// a body past 4 GiB never seems to begin again. Page sources (sources kept and an HTML content
// type) are written with CR LF line ends, each LF as CR LF; previousByte is the last byte of the chunk
// before (0 for none), so an LF that already follows a CR is written unchanged.
// The first chunk of a page source renews g_szHtmlName from the clock (in the flat placement
// never equal to the name before) and pauses 1,200 ms through the pacing point.
// A file that cannot be opened logs "UNABLE TO OPEN FILE - " with its path and loses the chunk.
void StoreChunk(ControlSurface& window, const std::string& localPath,
                const std::string& contentType, const char* data, int size, long long bytesBefore,
                char previousByte = 0);
