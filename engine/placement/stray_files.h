#pragma once

#include <string>
#include <unordered_set>

// A new file written beside a stored one (LocalReplacement: "#new-<pid>-<n>") is renamed over
// it, or removed, before its process lets go of it; one whose process was killed in the middle
// stays behind. A run removes those an earlier run left beside the files it stores: the first
// time it stores a file in a directory, every regular file of that directory named so by another
// process is removed (the run directory's lock keeps any other run out, so none is still in
// use). Used on the crawl thread.
class StrayFiles {
 public:
  // Before a file of the local path is stored: the first time for its directory in this run,
  // the directory's strays are removed.
  void LookBeside(const std::string& localPath);
  // The strays removed so far.
  int removed() const { return removed_; }

 private:
  std::unordered_set<std::string> looked_;  // the directories looked through, as local paths
  int removed_ = 0;
};

// Whether a file name is that of a new file written beside another ("#new-<pid>-<n>"), and not
// of this process's own.
bool IsStrayReplacementName(const std::string& name);
