/*
 * Reads the challenges of an HTTP server that asks for a login and builds the value that answers
 * one, for Basic or Digest. ParseChallenges turns the header values into schemes with their
 * parameters, ChosenChallenge picks one that can be answered, and AuthorizationFor writes the
 * answer to it. The later steps rely on that choice: DigestAuthorization does not check again that
 * the nonce, algorithm and qop are usable. No state is kept from one answer to the next.
 */
#include "engine/session/http_auth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

#include "base/text_util.h"

namespace {

bool IsTokenChar(char c) {
  return IsAsciiAlphanumeric(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Reads one header value, which may hold several challenges. Commas separate both challenges and
// parameters, so what follows a token decides: with '=' after it, it is a parameter of the latest
// challenge, otherwise it names a new scheme. 'Digest realm="a", nonce="b", Basic realm="c"' gives
// a digest challenge with two parameters and a basic one with one.
class ChallengeReader {
 public:
  explicit ChallengeReader(std::string_view text) : text_(text) {}

  void ReadInto(std::vector<AuthChallenge>& challenges) {
    for (;;) {
      SkipSeparators();
      std::string token = Token();
      if (token.empty()) {
        if (at_ >= text_.size()) return;
        // Stepping over the byte keeps the loop moving; without it a stray '"' would be met
        // forever.
        ++at_;  // a byte no challenge begins with
        continue;
      }
      SkipBlanks();
      // open_ keeps a parameter at the head of this value from joining the last challenge of an
      // earlier value, since the list is shared by all of them.
      if (at_ < text_.size() && text_[at_] == '=' && !challenges.empty() && open_) {
        ++at_;
        SkipBlanks();
        // Names are lower-cased here, so Param must be asked in lower case; a repeated parameter
        // keeps its last value.
        challenges.back().params[LowerCopy(token)] = Value();
        continue;
      }
      challenges.push_back(AuthChallenge{LowerCopy(token), {}});
      open_ = true;
    }
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
  }
  void SkipSeparators() {
    while (at_ < text_.size() && (IsBlank(text_[at_]) || text_[at_] == ',')) ++at_;
  }
  std::string Token() {
    std::string token;
    while (at_ < text_.size() && IsTokenChar(text_[at_])) token += text_[at_++];
    return token;
  }
  // A parameter's value with its quotes and escapes taken off. A bare value ends at a comma or
  // blank; a quoted one may hold both, and runs to the end of the text when no quote closes it.
  std::string Value() {
    if (at_ >= text_.size() || text_[at_] != '"') {
      std::string value;
      while (at_ < text_.size() && text_[at_] != ',' && !IsBlank(text_[at_])) value += text_[at_++];
      return value;
    }
    std::string value;
    for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
      // The byte after a backslash is taken as it is, so an escaped quote does not end the value.
      if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
      value += text_[at_];
    }
    if (at_ < text_.size()) ++at_;
    return value;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool open_ = false;
};

// An absent parameter and an empty one both come back empty; DigestQop searches the map itself
// because it must tell them apart.
std::string Param(const AuthChallenge& challenge, const std::string& name) {
  const auto found = challenge.params.find(name);
  return found == challenge.params.end() ? std::string() : found->second;
}

// The Digest algorithm named, without "-sess", in the form of its name; empty when unknown.
std::string DigestAlgorithm(const AuthChallenge& challenge, bool& session) {
  std::string name = Param(challenge, "algorithm");
  // A challenge that names no algorithm means MD5.
  if (name.empty()) name = "MD5";
  std::string upper;
  for (char c : name) upper += IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
  session = upper.ends_with("-SESS");
  // Takes off the five bytes of "-SESS": "md5-sess" gives "MD5" with `session` true.
  if (session) upper.resize(upper.size() - 5);
  return upper == "MD5" || upper == "SHA-256" ? upper : std::string();
}

// The qop chosen from the challenge's list: "auth", or none when the challenge names none;
// nullopt when it names only others (auth-int).
std::optional<std::string> DigestQop(const AuthChallenge& challenge) {
  const auto found = challenge.params.find("qop");
  if (found == challenge.params.end()) return std::string();
  std::string_view list = found->second;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    // Whole items are compared, so "auth-int,auth" passes over the first and takes the second.
    if (LowerCopy(std::string(TrimBlanks(list.substr(0, comma)))) == "auth") return "auth";
    list = comma == std::string_view::npos ? "" : list.substr(comma + 1);
  }
  return std::nullopt;
}

// Whether an answer can be built. Digest needs a nonce, a known algorithm and a usable qop; Basic
// needs no parameter at all.
bool Answerable(const AuthChallenge& challenge) {
  if (challenge.scheme == "basic") return true;
  if (challenge.scheme != "digest" || Param(challenge, "nonce").empty()) return false;
  bool session = false;
  return !DigestAlgorithm(challenge, session).empty() && DigestQop(challenge).has_value();
}

// Puts back the escapes that ChallengeReader took off, so a '"' in a realm or user name cannot end
// the quoted string early.
std::string QuotedParam(std::string_view value) {
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string FreshClientNonce() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "0123456789abcdef";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  for (unsigned char b : bytes) {
    nonce += kHex[b >> 4];
    nonce += kHex[b & 15];
  }
  return nonce;
}

}  // namespace

std::vector<AuthChallenge> ParseChallenges(const std::vector<std::string>& values) {
  std::vector<AuthChallenge> challenges;
  for (const std::string& value : values) ChallengeReader(value).ReadInto(challenges);
  return challenges;
}

// The outer loop runs over the schemes, so an answerable Digest wins over Basic wherever it stands
// in the list, and among equals the first wins. A Digest that offers only auth-int is passed over,
// and Basic is used if it was offered.
std::optional<AuthChallenge> ChosenChallenge(const std::vector<AuthChallenge>& challenges) {
  for (const char* scheme : {"digest", "basic"})
    for (const AuthChallenge& challenge : challenges)
      if (challenge.scheme == scheme && Answerable(challenge)) return challenge;
  return std::nullopt;
}

std::string BasicAuthorization(std::string_view user, std::string_view password) {
  const std::string plain = std::string(user) + ":" + std::string(password);
  // Base64 writes 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a NUL:
  // "user:pass" has 9 bytes, so 4 * (11 / 3) + 1 = 13. The resize below drops the NUL, which the
  // returned length does not count.
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(plain.data()),
                                     static_cast<int>(plain.size()));
  encoded.resize(static_cast<std::size_t>(std::max(length, 0)));
  return "Basic " + encoded;
}

// The digest in lower-case hex, 32 digits for MD5 and 64 for SHA-256; empty for another name or
// when EVP_Digest fails. Names must be in the upper-case form DigestAlgorithm gives.
std::string HexDigest(std::string_view algorithm, std::string_view text) {
  const EVP_MD* md = algorithm == "MD5"       ? EVP_md5()
                     : algorithm == "SHA-256" ? EVP_sha256()
                                              : nullptr;
  if (!md) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, md, nullptr) != 1) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// Builds the Digest answer from hashes of hashes, so the password itself is not sent. `uri` must
// be the target as the request line sends it, because the server hashes it as well.
std::string DigestAuthorization(const AuthChallenge& challenge, std::string_view user,
                                std::string_view password, std::string_view uri,
                                std::string_view clientNonce) {
  bool session = false;
  const std::string algorithm = DigestAlgorithm(challenge, session);
  const std::string qop = DigestQop(challenge).value_or("");
  const std::string realm = Param(challenge, "realm");
  const std::string nonce = Param(challenge, "nonce");
  const std::string count = "00000001";
  const std::string cnonce(clientNonce);
  // Hashed with the realm and user name as they are; only the copies in the header are escaped.
  std::string ha1 =
      HexDigest(algorithm, std::string(user) + ":" + realm + ":" + std::string(password));
  if (session) ha1 = HexDigest(algorithm, ha1 + ":" + nonce + ":" + cnonce);
  // The method is part of the hash, so the answer holds for GET requests only.
  const std::string ha2 = HexDigest(algorithm, "GET:" + std::string(uri));
  // Without a qop, the older form leaves out the count and client nonce. With one, both are hashed
  // here and must appear below with the same values, or the server cannot repeat the sum.
  const std::string response = qop.empty()
                                   ? HexDigest(algorithm, ha1 + ":" + nonce + ":" + ha2)
                                   : HexDigest(algorithm, ha1 + ":" + nonce + ":" + count + ":" +
                                                              cnonce + ":" + qop + ":" + ha2);
  std::string answer = "Digest username=" + QuotedParam(user) + ", realm=" + QuotedParam(realm) +
                       ", nonce=" + QuotedParam(nonce) + ", uri=" + QuotedParam(uri) +
                       ", algorithm=" + algorithm + (session ? "-sess" : "") +
                       ", response=" + QuotedParam(response);
  if (!qop.empty()) answer += ", qop=" + qop + ", nc=" + count + ", cnonce=" + QuotedParam(cnonce);
  // The server's opaque goes back unchanged, and is left out when it sent none.
  if (const std::string opaque = Param(challenge, "opaque"); !opaque.empty())
    answer += ", opaque=" + QuotedParam(opaque);
  return answer;
}

// Any scheme but digest is answered as Basic, so pass a challenge that ChosenChallenge returned.
std::string AuthorizationFor(const AuthChallenge& challenge, std::string_view user,
                             std::string_view password, std::string_view uri) {
  if (challenge.scheme == "digest")
    return DigestAuthorization(challenge, user, password, uri, FreshClientNonce());
  return BasicAuthorization(user, password);
}
