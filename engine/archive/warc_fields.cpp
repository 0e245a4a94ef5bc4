/*
 * Makes the values that stand in WARC header fields: digests, record IDs, UTC dates and escaped
 * URLs. Sha1Digest feeds pieces of a block to OpenSSL and writes the result through Base32 behind
 * a label, which DigestValue takes off again. NewRecordId shapes random bytes into a UUID.
 */
#include "engine/archive/warc_fields.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "base/text_util.h"

namespace {

constexpr char kBase32Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Fills `bytes` with random bytes: OpenSSL's generator, else the kernel's.
void RandomBytes(unsigned char* bytes, std::size_t size) {
  if (RAND_bytes(bytes, static_cast<int>(size)) == 1) return;
  std::size_t done = 0;
  while (done < size) {
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from `done`.
    const ssize_t got = ::getrandom(bytes + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // never seen on Linux for so few bytes; the rest stays as it was
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace

std::string Base32(std::string_view bytes) {
  std::string text;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : bytes) {
    // Each byte joins the at most four bits left from the one before, and every full group of five
    // becomes a digit. The byte 0x66 (01100110) gives 01100, 'M', and leaves 110; filled up with
    // zeros that is 11000, 'Y', and the padding makes "MY======".
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      text += kBase32Digits[(buffer >> bits) & 0x1F];
    }
    buffer &= (1u << bits) - 1;
  }
  if (bits > 0) text += kBase32Digits[(buffer << (5 - bits)) & 0x1F];
  while (text.size() % 8 != 0) text += '=';
  return text;
}

struct Sha1Digest::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha1Digest::Sha1Digest() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->context, EVP_sha1(), nullptr);
}

Sha1Digest::~Sha1Digest() = default;

void Sha1Digest::Add(const char* data, std::size_t size) {
  // An empty view may carry a null pointer, and nothing to add leaves the hash as it is.
  if (size > 0) EVP_DigestUpdate(state_->context, data, size);
}

std::string Sha1Digest::Labelled() const {
  // The value of a copy, so that more can still be added to this one.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
  unsigned int size = 0;
  // When a step fails, size is 0 and the result is the bare label "sha1:".
  if (copy == nullptr || EVP_MD_CTX_copy_ex(copy, state_->context) != 1 ||
      EVP_DigestFinal_ex(copy, value.data(), &size) != 1)
    size = 0;
  EVP_MD_CTX_free(copy);
  return "sha1:" + Base32(std::string_view(reinterpret_cast<const char*>(value.data()), size));
}

std::string_view DigestValue(std::string_view labelled) {
  const std::size_t colon = labelled.find(':');
  return colon == std::string_view::npos ? labelled : labelled.substr(colon + 1);
}

std::string NewRecordId() {
  std::array<unsigned char, 16> bytes{};
  RandomBytes(bytes.data(), bytes.size());
  // The low four bits stay random and the high four become 4: 0xAB turns into 0x4B. In byte 8 the
  // top two bits become 10, so 0xFF turns into 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  std::string id = "<urn:uuid:";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give the groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kLowerHexDigits[bytes[i] >> 4];
    id += kLowerHexDigits[bytes[i] & 0x0F];
  }
  return id + ">";
}

std::string WarcDate(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  const std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, size);
}

std::time_t WireTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::string WarcUri(std::string_view url) {
  std::string uri;
  uri.reserve(url.size());
  for (const char c : url) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // '%' passes unchanged, so what is already escaped is not escaped twice: "/a b%20c" becomes
    // "/a%20b%20c".
    if (byte <= 0x20 || byte >= 0x7F)
      AppendPercentEscape(uri, c);
    else
      uri += c;
  }
  return uri;
}
