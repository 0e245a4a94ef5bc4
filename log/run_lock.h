#pragma once

#include <sys/types.h>

#include <string>

// The lock file beside "qr.log" that keeps a directory to one run at a time.
inline constexpr const char* kRunLockFileName = "qr.lock";

// An advisory lock on the current directory, so that two runs (the window's and the runner's,
// in any mix) never delete each other's qr.log nor write into one log, one list or one download:
// an exclusive flock(2) on "qr.lock" there, tried once, without waiting. The file is opened
// without following a symbolic link and kept only when it is a regular file; it is made when
// missing and never deleted, since a run that deleted it could let a third one lock a new file
// under the name while a second still holds the old one. The holder writes its process id
// into it, so that a refusal can name the run that holds it.
//
// The lock lasts as long as the object: it is given up when the object is destroyed, and by the
// system when the process ends, however it ends. The descriptor is closed on exec, so a program
// the holder starts never keeps the directory locked.
class RunLock {
 public:
  // Tries to take the lock of the current directory.
  RunLock();
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // The lock file could not be made because nothing can be written in the directory: it is
  // read-only, full, or not the caller's to write in.
  bool cannotWrite() const { return cannotWrite_; }

  // Why the lock was not taken, naming `directory` (the current one, as the caller names it):
  // "the directory D is in use by another run (process 1234)", without the parenthesis when the
  // holder's file names no process yet, or "cannot lock the directory D: qr.lock: <reason>" when
  // the lock file could not be opened or locked. Empty while the lock is held.
  std::string Refusal(const std::string& directory) const;

 private:
  int fd_ = -1;
  bool heldElsewhere_ = false;  // another open of the file holds the lock
  pid_t holder_ = 0;            // the process its file names; 0 when it names none
  std::string failure_;         // why the file could not be opened or locked
  bool cannotWrite_ = false;
};
