#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

// The values of a WARC record's named fields, as ISO 28500 (WARC 1.1) writes them.

// RFC 4648 base32 (A-Z, 2-7) of the bytes, padded with '=' to a multiple of eight characters. A
// SHA-1 of 20 bytes takes 32 characters and no padding, as web archives write their digests.
std::string Base32(std::string_view bytes);

// A SHA-1 over bytes given piece by piece; its value as a WARC digest: "sha1:" and the base32 of
// the 20 bytes.
class Sha1Digest {
 public:
  Sha1Digest();
  ~Sha1Digest();
  Sha1Digest(const Sha1Digest&) = delete;
  Sha1Digest& operator=(const Sha1Digest&) = delete;

  void Add(const char* data, std::size_t size);
  void Add(std::string_view bytes) { Add(bytes.data(), bytes.size()); }
  // "sha1:<base32>" of everything added so far; more may still be added after.
  std::string Labelled() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The base32 of a labelled digest, without "sha1:" (as a CDXJ index names it).
std::string_view DigestValue(std::string_view labelled);

// A new record's WARC-Record-ID: "<urn:uuid:...>" around a random (version 4) UUID, from
// OpenSSL's generator, with getrandom(2) behind it where that fails.
std::string NewRecordId();

// A WARC-Date: the UTC time as "YYYY-MM-DDThh:mm:ssZ".
std::string WarcDate(std::time_t time);
// The time now from the system's real-time clock: when bytes were on the wire. Not the program's
// clock (base/clock.h), which tests move at each reading and names are made from.
std::time_t WireTime();

// A URL as a WARC-Target-URI: a byte outside printable ASCII (a control byte, the blank, DEL or
// any byte from 128 up) as %XX, the way the request sends a path.
std::string WarcUri(std::string_view url);
