#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "engine/context/retrieval_outcome.h"
#include "engine/placement/body_files.h"

// Update mode (RetrievalSettings::updateMode: the runner's --update, the window's "Update An
// Earlier Copy"): a URL whose file is there from an earlier run is asked for with
// If-Modified-Since and the file's time; a 304 keeps the file as it is, a 200 replaces it only
// with a body that came whole, and every file stored whole gets the server's Last-Modified time.
// These rules are here, in one place, for whichever retrieval mode stores the files (the crawl's
// own reading of pages reads a kept page's links itself; the offline copy records a kept file).

// The earlier copy of a URL's body: the file a body of it would be stored to, as it stands now.
struct EarlierCopy {
  // The URL's local path, which a kept page's links are read against.
  std::string localPath;
  // The file: the local path in the site tree, else its name in "DOWNLOADS". A page source of the
  // flat placement is named from the clock and so never has an earlier copy.
  std::string file;
  bool exists = false;  // a regular file stands under the name (a symbolic link does not count)
  // The IMF-fixdate of the file's modification time, which the request carries; empty when the
  // file is not there, holds a body that did not come whole (IsMarkedCut: it is asked for whole),
  // or its time cannot be written as a date.
  std::string ifModifiedSince;
  long long size = 0;      // the file's size in bytes, when it is there
  bool markedCut = false;  // it is there and marked as holding a body that did not come whole
};

// The earlier copy of the URL of `host` and `path` in the placement `siteTree` says.
EarlierCopy FindEarlierCopy(const std::string& host, const std::string& path, bool siteTree);

// The earlier copy stored as `file`, whose links are read against `localPath`.
EarlierCopy EarlierCopyAt(std::string localPath, std::string file);

// The keep rule: a 304 to a request that carried If-Modified-Since keeps the earlier copy. A
// 304 to any other request is an error status as ever.
inline bool KeepsEarlierCopy(int status, const std::string& ifModifiedSince) {
  return status == 304 && !ifModifiedSince.empty();
}

// Why a retrieval kept the earlier copy as it is, as its line says.
enum class KeptBecause {
  NotModified,   // a 304 to If-Modified-Since: "Not Modified, Kept <file>"
  NotClobbered,  // --no-clobber, nothing asked: "Not Clobbered, Kept <file>"
  WholeAlready,  // a 416 to --continue's Range: "Fully Retrieved, Kept <file>"
};

// The end of a retrieval that kept its earlier copy: the line above at level 2; gives
// RetrievalOutcome::Kept, the retrieval's outcome.
RetrievalOutcome LogEarlierCopyKept(const EarlierCopy& copy,
                                    KeptBecause why = KeptBecause::NotModified);

// The files one body is stored to in update mode (BodyFiles for BodyWriter): every file opened at
// the body's first chunk is written beside its name. The replace rule: a body that came whole
// takes every name's place; one that did not never replaces an earlier copy (its new file is
// removed) and takes the place only of names where nothing stood, marked as cut. The stamp rule:
// only a body that came whole gives its files the time of the response's Last-Modified.
class UpdatedFiles final : public FilesBeside {
 public:
  // `lastModified`: the time of the response's Last-Modified field; nullopt for none.
  explicit UpdatedFiles(std::optional<std::time_t> lastModified) : lastModified_(lastModified) {}

  bool Settle(BodySettlement settlement, std::string& failedFile, int& error) override;

 private:
  bool Replaces(const std::string& fileName, BodySettlement settlement) const override;

  const std::optional<std::time_t> lastModified_;
};
