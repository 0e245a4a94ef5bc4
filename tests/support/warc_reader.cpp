/*
 * Takes a .warc.gz file apart member by member and checks what it finds. ReadWarcFile inflates the
 * gzip member at the current offset, has ParseRecord split the result into version, fields and
 * block, and uses the compressed length that InflateMember reports to step to the next member.
 * ExpectRecordSound works on one such record: it hashes the block anew with LabelledSha1 and, for
 * an HTTP response, hashes the payload that ReadHttpMessage extracts. Misfits found by the checks
 * are non-fatal GoogleTest failures, so the reader goes on or returns what it has.
 */
#include "tests/support/warc_reader.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#define ZLIB_CONST
#include <zlib.h>

#include <regex>

#include "tests/support/temp_dir.h"

namespace {

constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The bytes of one gzip member starting at `at`; `consumed` its compressed length, 0 when it
// did not inflate to its end.
std::string InflateMember(const std::string& file, std::size_t at, std::size_t& consumed) {
  consumed = 0;
  z_stream z{};
  // Window bits of 15 plus 16 make zlib accept a gzip wrapper and nothing else, so a bare zlib or
  // raw deflate stream fails to inflate.
  if (inflateInit2_(&z, 15 + 16, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK)
    return "";
  z.next_in = reinterpret_cast<const Bytef*>(file.data() + at);
  z.avail_in = static_cast<uInt>(file.size() - at);
  std::string out;
  char buffer[65536];
  int result = Z_OK;
  // Z_OK means there may be more to come. The loop ends with Z_STREAM_END at the member's end, or
  // with an error code when the data is corrupt or runs out, and then consumed stays 0.
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  // What zlib left unread belongs to the next member: with 1000 bytes in the file, at 400 and 350
  // left over, this member took 250.
  if (result == Z_STREAM_END) consumed = file.size() - at - z.avail_in;
  inflateEnd(&z);
  return out;
}

WarcRecord ParseRecord(const std::string& bytes) {
  WarcRecord record;
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) {
    ADD_FAILURE() << "a record without the end of its header";
    return record;
  }
  // `at` stands on the line break before the line to read; headEnd is the last field's own line
  // break, which ends the loop.
  std::size_t at = bytes.find("\r\n");
  record.version = bytes.substr(0, at);
  while (at < headEnd) {
    const std::size_t next = bytes.find("\r\n", at + 2);
    const std::string line = bytes.substr(at + 2, next - at - 2);
    const std::size_t colon = line.find(": ");
    EXPECT_NE(colon, std::string::npos) << line;
    if (colon != std::string::npos)
      record.fields.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    at = next;
  }
  const std::size_t length = std::stoull(record.Field("Content-Length"));
  record.block = bytes.substr(headEnd + 4, length);
  // Four bytes for the blank line after the header and four for the two line breaks after the
  // block: a header end at 200 and a length of 50 need 258 bytes.
  EXPECT_EQ(bytes.size(), headEnd + 4 + length + 4) << "one record a member, and nothing else";
  EXPECT_EQ(bytes.substr(headEnd + 4 + length), "\r\n\r\n");
  return record;
}

// For "4\r\nWiki\r\n0\r\n\r\n" lineEnd is 1, the data starts at 3 and the next size line at 1 + 2
// + 4 + 2 = 9, where the size 0 ends the body.
std::string Dechunked(const std::string& body) {
  std::string data;
  std::size_t at = 0;
  for (;;) {
    const std::size_t lineEnd = body.find("\r\n", at);
    if (lineEnd == std::string::npos) return data;
    const std::size_t size = std::stoul(body.substr(at, lineEnd - at), nullptr, 16);
    if (size == 0) return data;
    data += body.substr(lineEnd + 2, size);
    at = lineEnd + 2 + size + 2;
  }
}

// The value of a header field, matched without regard to case; empty for none.
std::string HeaderField(const std::string& header, const std::string& lowerName) {
  std::size_t at = header.find("\r\n");
  while (at != std::string::npos && at + 2 < header.size()) {
    const std::size_t next = header.find("\r\n", at + 2);
    std::string line = header.substr(at + 2, next - at - 2);
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (colon != std::string::npos && name == lowerName) {
      const std::size_t value = line.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
    at = next;
  }
  return "";
}

}  // namespace

std::string WarcRecord::Field(std::string_view name) const {
  for (const auto& [key, value] : fields)
    if (key == name) return value;
  return "";
}

bool WarcRecord::Has(std::string_view name) const {
  for (const auto& field : fields)
    if (field.first == name) return true;
  return false;
}

std::vector<WarcRecord> ReadWarcFile(const std::string& path) {
  const std::string file = ReadFileBytes(path);
  std::vector<WarcRecord> records;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t consumed = 0;
    const std::string bytes = InflateMember(file, at, consumed);
    // A step of 0 would repeat this offset forever, so reading stops with the records found so
    // far.
    if (consumed == 0) {
      ADD_FAILURE() << "no whole gzip member at offset " << at;
      break;
    }
    WarcRecord record = ParseRecord(bytes);
    record.offset = static_cast<long long>(at);
    record.length = static_cast<long long>(consumed);
    records.push_back(std::move(record));
    at += consumed;
  }
  return records;
}

std::string LabelledSha1(std::string_view bytes) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), value, &size, EVP_sha1(), nullptr);
  std::string text;
  // 160 bits are 32 digits of five bits each, with none left over.
  for (unsigned bit = 0; bit < size * 8; bit += 5) {
    // Bits are taken from the most significant end: bytes FF 00 give 11111, which is 31 or '7',
    // then 11100, which is 28 or '4'.
    unsigned digit = 0;
    for (unsigned b = bit; b < bit + 5; ++b)
      digit = digit << 1 | ((static_cast<unsigned>(value[b / 8]) >> (7 - b % 8)) & 1u);
    text += kBase32[digit];
  }
  return "sha1:" + text;
}

HttpMessage ReadHttpMessage(const std::string& block) {
  HttpMessage message;
  const std::size_t end = block.find("\r\n\r\n");
  if (end == std::string::npos) return message;
  message.header = block.substr(0, end + 4);
  message.body = block.substr(end + 4);
  // In "HTTP/1.1 200 OK" the code starts at index 9; a request keeps status 0.
  if (message.header.rfind("HTTP/", 0) == 0)
    message.status = std::stoi(message.header.substr(9, 3));
  // Chunked coding is looked at first, so a Content-Length beside it is ignored; with neither
  // field the payload runs to the block's end.
  if (HeaderField(message.header, "transfer-encoding") == "chunked") {
    message.payload = Dechunked(message.body);
  } else if (const std::string length = HeaderField(message.header, "content-length");
             !length.empty()) {
    message.payload = message.body.substr(0, std::stoull(length));
  } else {
    message.payload = message.body;
  }
  return message;
}

void ExpectRecordSound(const WarcRecord& record) {
  SCOPED_TRACE(record.Field("WARC-Type") + " " + record.Field("WARC-Target-URI"));
  EXPECT_EQ(record.version, "WARC/1.1");
  static const std::regex id(
      "<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
      "[0-9a-f]{12}>");
  static const std::regex date("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
  EXPECT_TRUE(std::regex_match(record.Field("WARC-Record-ID"), id))
      << record.Field("WARC-Record-ID");
  EXPECT_TRUE(std::regex_match(record.Field("WARC-Date"), date)) << record.Field("WARC-Date");
  EXPECT_EQ(record.Field("Content-Length"), std::to_string(record.block.size()));
  EXPECT_EQ(record.Field("WARC-Block-Digest"), LabelledSha1(record.block));
  // The payload digest covers the body with its chunk framing removed, unlike the block digest,
  // which covers the bytes as stored.
  if (record.Field("WARC-Type") == "response" &&
      record.Field("Content-Type") == "application/http;msgtype=response") {
    EXPECT_EQ(record.Field("WARC-Payload-Digest"),
              LabelledSha1(ReadHttpMessage(record.block).payload));
  }
}
