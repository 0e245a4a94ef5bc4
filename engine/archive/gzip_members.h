#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// Writes gzip members one after another to a file, each a whole gzip stream of its own (RFC
// 1952, through zlib), so that a reader can start at any member's offset: the form of a
// .warc.gz, one member per record. The file is written as the member's bytes come out of the
// compressor, a block at a time; nothing of a member is held beyond that block.
class GzipMembers {
 public:
  // `fd`: open for writing at its end, and kept by the caller.
  explicit GzipMembers(int fd);
  ~GzipMembers();
  GzipMembers(const GzipMembers&) = delete;
  GzipMembers& operator=(const GzipMembers&) = delete;

  // Adds bytes to the member under way (one is begun by the first bytes after End).
  bool Add(std::string_view bytes);
  // Ends the member: the rest of its compressed bytes and its trailer go to the file.
  bool End();

  // The bytes written to the file so far: where the next member begins.
  long long offset() const { return offset_; }
  // The errno of the first write that failed (EIO for a failure of the compressor); 0 for none.
  // After one nothing more is written.
  int error() const { return error_; }

 private:
  // Runs the compressor over what it was given with `flush` and writes what comes out.
  bool Deflate(int flush);

  struct Stream;
  std::unique_ptr<Stream> stream_;
  const int fd_;
  long long offset_ = 0;
  int error_ = 0;
};
