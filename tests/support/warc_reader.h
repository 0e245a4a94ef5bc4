#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A reader of .warc.gz files for the tests, written apart from the archive's writer: each gzip
// member is inflated on its own and must hold exactly one record, whose named fields and block
// are read from its bytes as ISO 28500 lays them out. What does not read so fails the test.

struct WarcRecord {
  long long offset = 0;  // of the record's gzip member in the file
  long long length = 0;  // of the member
  std::string version;   // "WARC/1.1"
  std::vector<std::pair<std::string, std::string>> fields;
  std::string block;

  // The first value of the field; empty when there is none.
  std::string Field(std::string_view name) const;
  bool Has(std::string_view name) const;
};

// Every record of the file, in order; the members must cover the file from its first byte to its
// last.
std::vector<WarcRecord> ReadWarcFile(const std::string& path);

// "sha1:" and the base32 of the bytes' SHA-1, computed with OpenSSL and a base32 of the reader's
// own.
std::string LabelledSha1(std::string_view bytes);

// An HTTP message as a WARC block holds it, read without the product's readers.
struct HttpMessage {
  std::string header;   // from the start line to the blank line, both included
  std::string body;     // as it came, transfer coding and all
  std::string payload;  // the entity body: the chunks' data, or the Content-Length's bytes
  int status = 0;       // of a response
};

HttpMessage ReadHttpMessage(const std::string& block);

// Checks a record's named fields and digests: the version, a record ID and a date of the
// standard's forms, a Content-Length that is the block's, the block digest, and for a response
// with an HTTP block the payload digest.
void ExpectRecordSound(const WarcRecord& record);
