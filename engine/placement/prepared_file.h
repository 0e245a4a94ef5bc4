#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// How a body's bytes stand in its file.
enum class FileForm {
  AsReceived,  // byte for byte
  PageSource,  // with CR LF line ends (page_source_text.h)
};

class PreparedFile;

// The names that the files prepared ahead of their turn in one run hold, each with its file;
// safe for several threads. A prepared file takes its foreseen name ahead of its turn only where
// nothing stands and no other prepared file holds that name. Put in place in its turn under a
// name that a later prepared file holds, it moves that one aside first, to a name of its own that
// it takes its name from again in its own turn: so the files end as the turns' order leaves them.
// Whatever the turn writes itself reserves its name here first (Reserve), for the same reason.
class NameClaims {
 public:
  NameClaims() = default;
  NameClaims(const NameClaims&) = delete;
  NameClaims& operator=(const NameClaims&) = delete;

  // The turn is to write the file of `localPath` itself: a prepared file that holds the name
  // (a later one) moves aside, and none takes the name until Release. Gives the name as mapped,
  // for Release; empty when it was reserved already or names nothing.
  std::string Reserve(const std::string& localPath);
  void Release(const std::string& key);
  // The turn makes the directories of `localDirectory` (a local path) itself: a prepared file
  // that holds the name of one of them moves aside.
  void FreeDirectories(const std::string& localDirectory);

 private:
  friend class PreparedFile;
  // Moves the file that holds `key` aside, if one other than `except` does (a reservation
  // stays).
  void FreeLocked(const std::string& key, const PreparedFile* except = nullptr);

  std::mutex mutex_;  // taken before any file's own
  // By mapped path (MapToFileSystem); null for a name the turn has reserved.
  std::unordered_map<std::string, PreparedFile*> holders_;
};

// Reserves a name for the turn while it lives (NameClaims::Reserve), with no claims at all too.
class TurnReservation {
 public:
  TurnReservation(NameClaims* claims, const std::string& localPath)
      : claims_(claims), key_(claims ? claims->Reserve(localPath) : std::string()) {}
  ~TurnReservation() {
    if (claims_ && !key_.empty()) claims_->Release(key_);
  }
  TurnReservation(const TurnReservation&) = delete;
  TurnReservation& operator=(const TurnReservation&) = delete;

 private:
  NameClaims* const claims_;
  const std::string key_;
};

// The file of one body, written by whoever fetches the body ahead of its turn (a worker of
// --jobs) where its turn is foreseen to store it, so that the turn has no file to make or write:
// an unnamed file (O_TMPFILE) in the directory of the name foreseen, which takes that name as
// soon as the body has come whole, where nothing stands there and no other prepared file holds
// it. Where a name cannot be given that way (no O_TMPFILE, no /proc/self/fd), the file is made
// under a name of its own beside it ("#new-<pid>-<n>", as LocalReplacement names its files).
// The turn still decides every chunk's file as ever (BodyWriter); where its decision is the one
// foreseen it puts this file in place (Place), with as many bytes as it stored, and where it is
// not, it drops it (Drop) and writes the chunks itself, reading them back from here. A file that
// is neither placed nor dropped is dropped when it goes. Safe for the worker and the turn at once.
class PreparedFile {
 public:
  struct Foreseen {
    // The local path the turn is foreseen to store the body under; empty when the name is not
    // known ahead (a flat page source's comes from the clock in its turn).
    std::string fileName;
    // A local path in the directory the file is made in: `fileName` when known.
    std::string place;
    FileForm form = FileForm::AsReceived;
  };

  // Made once the body's header has come, in the directory of `foreseen.place`, when every one of
  // `directories` (local paths) stands already: a worker makes no directory, which its turn makes
  // in its order. Null when nothing is prepared: a directory is missing, the file cannot be made,
  // or something stands under the foreseen name already (a file of an earlier run, a directory,
  // a link), which the turn's own open is left to replace or refuse as ever.
  static std::shared_ptr<PreparedFile> Make(std::shared_ptr<NameClaims> claims, Foreseen foreseen,
                                            const std::vector<std::string>& directories);
  ~PreparedFile();
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;

  FileForm form() const { return foreseen_.form; }
  const std::string& foreseenName() const { return foreseen_.fileName; }
  // The directories found standing for the file, as local paths: its turn need not make them.
  const std::vector<std::string>& directories() const { return directories_; }

  // The worker's side.
  // Appends the body's next bytes, as received (a page source gets its CR LF here). False once a
  // write failed: the file then holds the bytes appended before, and the turn hears of the
  // failure at the first chunk it does not hold. Bytes for a file taken or dropped are let go.
  bool Append(const char* data, std::size_t size);
  // The body has ended: one that came `whole` takes its foreseen name now where it can.
  void Ended(bool whole);

  // The turn's side.
  // Whether nothing but a regular file stands under the foreseen name (its own name or none),
  // looked at in its directory; false where it cannot be told.
  bool ForeseenNameTakesAFile() const;
  // Whether the file holds the body's first `bytes`; false past a write that failed.
  bool Holds(long long bytes) const;
  // Why the write failed (errno's value); 0 when none did.
  int writeError() const;
  // Copies body bytes [offset, offset + size) into `buffer`; for a file as received only. False
  // when they cannot be read back.
  bool ReadBack(long long offset, char* buffer, std::size_t size) const;

  // How Place ended.
  enum class Placement {
    Done,
    NotAFile,  // what stands under the name is no regular file (a directory, a link): left alone
    Failed,    // a call failed; errno's value in `error`
  };
  // Puts the file under `fileName` (a local path; another directory than the foreseen one too)
  // with its first `fileBytes` bytes, replacing a regular file that stands there, written through
  // when that has other names as well. With `restNeeded` (the body goes on elsewhere and reads
  // its later bytes back from here) a file that holds more is copied instead. Done with the file
  // but for ReadBack.
  Placement Place(const std::string& fileName, long long fileBytes, int& error,
                  bool restNeeded = false);
  // The file is not taken: any name it has is removed. Done with the file but for ReadBack.
  void Drop();

 private:
  enum class State {
    Unnamed,  // no name points to it
    Named,    // under its foreseen name, held in the claims
    Aside,    // under a name of its own in its directory (aside_)
    Done,     // placed or dropped
  };

  friend class NameClaims;

  PreparedFile(std::shared_ptr<NameClaims> claims, Foreseen foreseen);
  bool Begin(const std::vector<std::string>& directories);
  // Under the claims' lock and the file's own: the name it stands under now in its directory.
  const std::string& CurrentName() const;
  void MoveAside();
  // Gives the file the name of `fileName` (mapped: `key`), in whichever state it is.
  Placement PutUnder(const std::string& fileName, const std::string& key, int& error);
  // The name the file has, its foreseen one or its own, is removed.
  void RemoveOwnName();
  Placement PlaceUnder(int dirFd, const std::string& name, int& error);
  Placement LinkOver(int dirFd, const std::string& name, int& error);
  // Writes the file's first `bytes` bytes under the name.
  Placement WriteThrough(const std::string& fileName, long long bytes, int& error);
  void CloseDirectory();

  const std::shared_ptr<NameClaims> claims_;
  const Foreseen foreseen_;
  std::string key_;   // the foreseen name, mapped; empty when not known
  std::string leaf_;  // its last component
  std::vector<std::string> directories_;

  mutable std::mutex mutex_;
  State state_ = State::Unnamed;
  int fd_ = -1;
  int dirFd_ = -1;           // the directory it was made in
  std::string aside_;        // its own name there, in State::Aside
  long long bodyBytes_ = 0;  // body bytes appended
  long long fileBytes_ = 0;  // what they take in the file
  char lastByte_ = 0;        // the last body byte appended
  int writeError_ = 0;
  std::string text_;  // a page source's block with CR LF line ends
};
