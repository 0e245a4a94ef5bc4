#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/archive/exchange_recorder.h"
#include "engine/archive/gzip_members.h"
#include "engine/context/crawl_settings.h"

// A run's web archive in WARC 1.1 (ISO 28500): NAME.warc.gz, one gzip member per record, a
// warcinfo record first (the software, the format and the command line), then for every request
// a run sent a request record and, when a byte of its answer came, a response record, linked to
// each other by WARC-Concurrent-To, with their SHA-1 digests in base32 and, for a record that
// does not hold its whole response, WARC-Truncated. With `cdx` the CDXJ index of the response
// records goes beside it at the end (NAME.cdxj). Exchanges are written whole, each pair in one
// go under the archive's lock, in the order their hops end; several threads may write at once.
class WarcArchive {
 public:
  // Makes the archive (replacing one of the same name) and writes its warcinfo record; null,
  // with the errno in `error`, when it cannot be made or written, or is no regular file.
  static std::unique_ptr<WarcArchive> Open(const ArchiveSettings& settings, int& error);
  ~WarcArchive();
  WarcArchive(const WarcArchive&) = delete;
  WarcArchive& operator=(const WarcArchive&) = delete;

  // Writes the exchange's records. False, with the errno in `error`, when the archive could not
  // take them whole (a write failed, or the spool of the response lost bytes); from the first
  // failure on nothing more is written and every later call answers the same.
  bool Write(ExchangeRecorder& exchange, int& error);
  // Writes the index (with `cdx`) and closes the archive; false, with the errno, when either
  // failed, or a record could not be written before.
  bool Finish(int& error);

  const std::string& path() const { return path_; }
  // The CDXJ index's file: NAME.cdxj for NAME.warc.gz.
  static std::string IndexPathOf(const std::string& archivePath);

 private:
  WarcArchive(const ArchiveSettings& settings, int fd);
  bool WriteInfo();
  // One record in a member of its own: the header's fields (each line with its CR LF), then the
  // block, whose bytes `block` adds.
  template <typename Block>
  bool WriteRecord(const std::string& fields, long long blockSize, Block&& block);
  bool WriteRequest(ExchangeRecorder& exchange, const std::string& id,
                    const std::string& responseId);
  bool WriteResponse(ExchangeRecorder& exchange, const std::string& id,
                     const std::string& requestId);
  bool Failed(int error);
  // Writes the index's lines, sorted, to `fd`; false when a write failed (errno says why).
  bool WriteIndex(int fd);

  const ArchiveSettings settings_;
  const std::string path_;
  const std::string filename_;  // without its directory
  const std::string infoId_;
  std::mutex mutex_;
  int fd_;
  GzipMembers members_;
  int error_ = 0;
  std::vector<std::string> index_;  // the CDXJ lines, with `cdx`
};
