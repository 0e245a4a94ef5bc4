#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/placement/fs_mapping.h"
#include "engine/placement/prepared_file.h"

// A file that holds a body which did not come whole (cut by a close, a reset, STOP, a time-out,
// the size limit or a failed write) is marked by its modification time: the start of the epoch,
// a time no download has. Update mode asks for a marked file whole again, without
// If-Modified-Since, so that no server's "not modified" can keep it.
inline constexpr std::time_t kCutBodyTime = 0;

// Whether a file's modification time marks it as holding a body that did not come whole.
inline bool IsMarkedCut(std::time_t modified) { return modified == kCutBodyTime; }

// How a body ended, as far as its files are concerned.
enum class BodySettlement {
  Whole,  // it came to its end: its files are what the server sent
  Cut,    // it did not: its files hold what came, and are marked as cut
  // What came may not be the answer to the request at all (bytes nobody asked for followed it):
  // none of it is kept. Files written in place are emptied and marked as cut; new files beside
  // their names are removed.
  Discarded,
};

// Where the files of one body are opened, and what becomes of them once the body has ended.
// BodyWriter opens every file of a body through one of these.
class BodyFiles {
 public:
  virtual ~BodyFiles() = default;

  // A descriptor for the body's file `fileName`, opened with the open(2) `flags` the writer
  // gives (they truncate for the body's first chunk, `firstChunk`, and append for every later
  // one); -1 when it cannot be opened.
  virtual int Open(const std::string& fileName, bool firstChunk, int flags) = 0;

  // The body's file `fileName` was written ahead of its turn (PreparedFile) and holds the
  // chunks stored to it, `fileBytes` bytes: it takes the name as this kind's files take theirs
  // (in place at once; beside ones when the body has ended). `restNeeded`: the body goes on to
  // another file, its bytes read back from this one (PreparedFile::Place).
  virtual PreparedFile::Placement TakePrepared(PreparedFile& file, const std::string& fileName,
                                               long long fileBytes, bool restNeeded,
                                               int& error) = 0;

  // Whether a file prepared ahead of its turn may be taken for `fileName` at the body's first
  // chunk: where this kind opens its files under their names at once, not when something other
  // than a regular file stands there, so that the failed open is met, and logged, at the same
  // chunk as ever.
  virtual bool TakesPreparedFor(const PreparedFile& /*file*/,
                                const std::string& /*fileName*/) const {
    return true;
  }

  // The body has ended; its files are closed. False when a file could not take its name's place,
  // with its name in `failedFile` and errno's value in `error`.
  virtual bool Settle(BodySettlement settlement, std::string& failedFile, int& error) = 0;

 protected:
  // Every file name opened, in the order first opened.
  void Remember(const std::string& fileName);
  const std::vector<std::string>& opened() const { return opened_; }
  // Marks every file opened but those `leftAlone` as holding a body that did not come whole.
  void MarkOpenedCut(const std::vector<std::string>& leftAlone = {}) const;

 private:
  std::vector<std::string> opened_;
};

// The files of a body written under their own names as the chunks come (the crawl's own way): a
// body that did not come whole stays as far as it came, marked as cut.
class FilesInPlace final : public BodyFiles {
 public:
  int Open(const std::string& fileName, bool firstChunk, int flags) override;
  PreparedFile::Placement TakePrepared(PreparedFile& file, const std::string& fileName,
                                       long long fileBytes, bool restNeeded, int& error) override;
  bool TakesPreparedFor(const PreparedFile& file, const std::string& fileName) const override;
  bool Settle(BodySettlement settlement, std::string& failedFile, int& error) override;
};

// The files of a body each written to a new file beside its name, from the body's first chunk,
// which takes the name's place when the body has ended, whole or not (a cut one marked as
// such): until then, and for good when the process dies in the middle, the name holds what it
// held before. A file first opened after the body's first chunk is appended to in place.
class FilesBeside : public BodyFiles {
 public:
  int Open(const std::string& fileName, bool firstChunk, int flags) override;
  // A prepared file stands beside its name already: it is put in place, or dropped, when the
  // body has settled.
  PreparedFile::Placement TakePrepared(PreparedFile& file, const std::string& fileName,
                                       long long fileBytes, bool restNeeded, int& error) override;
  bool Settle(BodySettlement settlement, std::string& failedFile, int& error) override;

 protected:
  // Whether the new file of `fileName` takes the name's place when the body ended this way; a
  // new file that does not is removed.
  virtual bool Replaces(const std::string& fileName, BodySettlement settlement) const;
  // Whether a regular file stood under `fileName` when the body's first chunk for it came.
  bool HadEarlierFile(const std::string& fileName) const;

 private:
  struct Replacement {
    std::unique_ptr<LocalReplacement> file;
    bool hadEarlierFile = false;
  };
  std::map<std::string, Replacement> replacements_;
  struct Prepared {
    PreparedFile* file;
    std::string fileName;
    long long fileBytes;
  };
  std::vector<Prepared> prepared_;
  // Puts the prepared files in place, or drops them; false as Settle.
  bool SettlePrepared(BodySettlement settlement, std::vector<std::string>& leftAlone,
                      std::string& failedFile, int& error);
};
