#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/context/crawl_context.h"
#include "engine/context/crawl_observer.h"
#include "engine/placement/fs_mapping.h"
#include "engine/retrieval/body_receive.h"
#include "engine/surface/control_surface.h"

// Update mode (RetrievalSettings::updateMode: the runner's --update, the window's "Update An
// Earlier Copy"): a URL whose file is there from an earlier run is asked for with
// If-Modified-Since and the file's time; a 304 keeps the file as it is and reads a page's links
// from it, a 200 replaces it whole or not at all, and every file stored gets the server's
// Last-Modified time. Everything the mode does beyond the retrieval's usual steps is here, for
// whichever retrieval (the crawl's, or another storing files of its own) calls it.

// The earlier copy of a URL's body: the file a body of it would be stored to, as it stands now.
struct EarlierCopy {
  std::string localPath;  // the URL's local path (LocalPathOf), which its links are read against
  // The file: the local path in the site tree, else its name in "DOWNLOADS". A page source of the
  // flat placement is named from the clock and so never has an earlier copy.
  std::string file;
  bool exists = false;  // a regular file stands under the name (a symbolic link does not count)
  // The IMF-fixdate of the file's modification time, which the request carries; empty when the
  // file is not there (or its time cannot be written as a date).
  std::string ifModifiedSince;
};

// The earlier copy of the URL of `host` and `path` in the placement `siteTree` says.
EarlierCopy FindEarlierCopy(const std::string& host, const std::string& path, bool siteTree);

// The earlier copy stored as `file`, whose links are read against `localPath`.
EarlierCopy EarlierCopyAt(std::string localPath, std::string file);

// Whether a response keeps the earlier copy: a 304 to a request that carried If-Modified-Since.
// A 304 to any other request is an error status as ever.
inline bool KeepsEarlierCopy(int status, const std::string& ifModifiedSince) {
  return status == 304 && !ifModifiedSince.empty();
}

// The earlier copy of a 304 stays as it is, bytes and times. When it is a page (the 304's
// Content-Type says text/html; without a Content-Type, the file's name ends in ".html" or
// ".htm"), "Parse" is shown and its links are read from the file as those of a body received
// are (PageLinkReader), chunk by chunk, with a stop test before each. Then "Not Modified, Kept
// <file>" is logged at level 2 and the observer told RetrievalOutcome::Kept. A page that cannot
// be opened logs "UNABLE TO OPEN FILE - <file>", one that cannot be read "UNABLE TO READ FILE -
// <file>: <reason>" (both an OtherFailure); STOP ends the reading without a line.
void KeepEarlierCopy(ControlSurface& window, const EarlierCopy& copy, const BodyPage& page,
                     const std::string& contentType, unsigned level, CrawlContext& context,
                     CrawlObserver& observer);

// The end of a retrieval whose earlier copy a 304 kept: "Not Modified, Kept <file>" at level 2,
// and the observer told RetrievalOutcome::Kept.
void TellEarlierCopyKept(const EarlierCopy& copy, CrawlObserver& observer);

// The files one body is stored to in update mode, opened for BodyWriter: the first chunk of a
// file that stands under its name as a regular file goes to a new file beside it
// (LocalReplacement), and so do the later chunks of that file; any other file is opened as ever.
// Commit puts the new files in their names' places; until then, and for good when the body
// fails, the earlier copies stay as they were, and the new files are removed at the end.
class UpdatedFiles {
 public:
  // `lastModified`: the time of the response's Last-Modified field; nullopt for none.
  explicit UpdatedFiles(std::optional<std::time_t> lastModified) : lastModified_(lastModified) {}

  // A descriptor for the body's file `fileName` opened with the open(2) `flags` BodyWriter gives,
  // or -1 when it cannot be opened.
  int Open(const std::string& fileName, bool firstChunk, int flags);

  // Puts every new file in its name's place; then, with `stamp` and a Last-Modified time, gives
  // every file the body was stored to that time (a failure to set it is passed over: the file
  // is then fetched again the next time). False at the first file that could not be put in its
  // place, its name in `failedFile` and errno's value in `error`.
  bool Commit(bool stamp, std::string& failedFile, int& error);

 private:
  const std::optional<std::time_t> lastModified_;
  std::map<std::string, std::unique_ptr<LocalReplacement>> replacements_;
  std::vector<std::string> stored_;  // every file opened, in the order first opened
};
