// The fuzz targets of the net module: the TLS read path and the host parsing of filladdr.
#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/archive/exchange_recorder.h"
#include "engine/archive/warc_fields.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/targets.h"
#include "log/activity_log.h"
#include "net/connection.h"
#include "net/http_framing.h"
#include "net/read_ahead_stream.h"
#include "net/tls_settings.h"
#include "net/tls_stream.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The TLS read path

// A self-signed certificate for localhost with its P-256 key, made once; the client checks no
// peer, so nothing needs to trust it.
struct ServerIdentity {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
};

const ServerIdentity& Identity() {
  static const ServerIdentity identity = [] {
    ServerIdentity made;
    made.key = EVP_EC_gen("P-256");
    made.certificate = X509_new();
    X509_set_version(made.certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made.certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(made.certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(made.certificate), 3600L * 24 * 365);
    X509_NAME* name = X509_get_subject_name(made.certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(made.certificate, name);
    X509_set_pubkey(made.certificate, made.key);
    X509_sign(made.certificate, made.key, EVP_sha256());
    return made;
  }();
  return identity;
}

// The server's context for TLS 1.2 or 1.3 alone, resuming sessions or not, made once each
// (making one costs more than a handshake).
SSL_CTX* ServerContext(bool tls13, bool resumes) {
  auto make = [](int version, bool resuming) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(context, version);
    SSL_CTX_set_max_proto_version(context, version);
    SSL_CTX_use_certificate(context, Identity().certificate);
    SSL_CTX_use_PrivateKey(context, Identity().key);
    if (!resuming) {
      SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
      SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
      SSL_CTX_set_num_tickets(context, 0);
    }
    return context;
  };
  static SSL_CTX* const contexts[2][2] = {
      {make(TLS1_2_VERSION, false), make(TLS1_2_VERSION, true)},
      {make(TLS1_3_VERSION, false), make(TLS1_3_VERSION, true)}};
  return contexts[tls13 ? 1 : 0][resumes ? 1 : 0];
}

// The client of every input, made once as a run makes it once: the sessions it keeps are
// resumed by the next handshake wherever the server takes them up.
TlsClient* Client() {
  static TlsClient* const client = [] {
    std::string error;
    return TlsClient::Create(TlsSettings{"", /*verifyPeer=*/false}, error).release();
  }();
  return client;
}

bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// What the server did, for the properties.
struct ServerPlay {
  bool handshakeDone = false;
  std::string intact;     // the plaintext of every record sent whole before anything broke
  bool broken = false;    // a record was cut, damaged or mixed with bytes of no record
  bool notified = false;  // close_notify was sent with nothing broken before it
};

// The server's side of the connection, over memory BIOs that it carries to and from the socket
// itself, so that it can damage, cut and split its records on the way. After the handshake it
// plays the steps the input gives, then ends the connection.
class FuzzedTlsServer {
 public:
  FuzzedTlsServer(int socket, bool tls13, bool resumes, std::string_view steps)
      : socket_(socket), steps_(steps), ssl_(SSL_new(ServerContext(tls13, resumes))) {
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_accept_state(ssl_);
  }
  ~FuzzedTlsServer() { SSL_free(ssl_); }

  ServerPlay Play() {
    play_.handshakeDone = Handshake();
    if (play_.handshakeDone) PlaySteps();
    ::shutdown(socket_, SHUT_WR);
    return play_;
  }

 private:
  bool Handshake() {
    for (;;) {
      const int result = SSL_do_handshake(ssl_);
      if (!Flush()) return false;
      if (result == 1) return true;
      if (SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ || !Fill()) return false;
    }
  }

  // Carries what the client sent into the server's BIO; false at the end of the stream.
  bool Fill() {
    char buffer[4096];
    ssize_t got;
    do {
      got = ::recv(socket_, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    return got > 0 && BIO_write(in_, buffer, static_cast<int>(got)) == got;
  }

  // The server's pending bytes, taken out of its BIO.
  std::string Pending() {
    char* data = nullptr;
    const long size = BIO_get_mem_data(out_, &data);
    std::string bytes(data, static_cast<std::size_t>(size > 0 ? size : 0));
    (void)BIO_reset(out_);
    return bytes;
  }

  bool Flush() { return SendAll(socket_, Pending()); }

  // The next `size` bytes of the steps (fewer at their end).
  std::string_view Take(std::size_t size) {
    const std::string_view taken = steps_.substr(0, size);
    steps_.remove_prefix(taken.size());
    return taken;
  }
  unsigned TakeByte() {
    const std::string_view byte = Take(1);
    return byte.empty() ? 0 : static_cast<unsigned char>(byte[0]);
  }

  // One record's plaintext of up to 255 bytes, sealed; empty when it could not be.
  std::string Seal(std::string_view plaintext) {
    if (plaintext.empty()) return "";
    if (SSL_write(ssl_, plaintext.data(), static_cast<int>(plaintext.size())) <= 0) return "";
    return Pending();
  }

  // Each step: an operation byte, then its arguments.
  //   0, 1  a record sent whole            (length byte, plaintext)
  //   2     a record sent in two pieces    (length byte, cut byte, plaintext)
  //   3     a record with one bit flipped  (length byte, position byte, plaintext)
  //   4     bytes that are no record       (length byte, bytes)
  //   5     a record cut short, and the end (length byte, cut byte, plaintext)
  //   6     close_notify, and the end
  void PlaySteps() {
    while (!steps_.empty()) {
      const unsigned operation = TakeByte() % 7;
      const std::size_t length = TakeByte();
      if (operation == 4) {
        const std::string_view bytes = Take(length);
        if (!SendAll(socket_, bytes)) return;
        play_.broken = play_.broken || !bytes.empty();
        continue;
      }
      if (operation == 6) {
        SSL_shutdown(ssl_);
        Flush();
        play_.notified = !play_.broken;
        return;
      }
      const unsigned argument = operation >= 2 ? TakeByte() : 0;
      const std::string_view plaintext = Take(length);
      std::string record = Seal(plaintext);
      if (record.empty()) continue;
      if (operation == 3) {
        record[argument % record.size()] ^= static_cast<char>(1u << (argument % 8));
        play_.broken = true;
      }
      if (operation == 5) {
        SendAll(socket_, std::string_view(record).substr(0, argument % record.size()));
        play_.broken = true;
        return;
      }
      const std::size_t cut = operation == 2 ? argument % record.size() : record.size();
      if (!SendAll(socket_, std::string_view(record).substr(0, cut)) ||
          !SendAll(socket_, std::string_view(record).substr(cut)))
        return;
      if (!play_.broken) play_.intact += plaintext;
    }
  }

  int socket_;
  std::string_view steps_;
  SSL* ssl_;
  BIO* in_ = nullptr;   // owned by ssl_
  BIO* out_ = nullptr;  // owned by ssl_
  ServerPlay play_;
};

// ---------------------------------------------------------------------------------------------
// filladdr

// The host as the C library's scanner reads "%d.%d.%d.%d": four longs, each cut to its low byte.
bool ScannedDottedHost(const std::string& host, unsigned char (&bytes)[4]) {
  long numbers[4];
  if (std::sscanf(host.c_str(), "%ld.%ld.%ld.%ld", &numbers[0], &numbers[1], &numbers[2],
                  &numbers[3]) != 4)
    return false;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(numbers[i] & 0xFF);
  return true;
}

}  // namespace

int FuzzTlsRead(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input = AsText(data, size);
  const bool tls13 = (data[0] & 1) != 0;
  const bool resumes = (data[0] & 2) != 0;
  const std::size_t largestRead = 1 + data[1];  // the client's reads: 1 to 256 bytes
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    Fail("socketpair failed");
    return 0;
  }
  ServerPlay play;
  TlsClient* client = Client();
  ServerContext(tls13, resumes);  // made before the server's thread needs it
  std::thread server(
      [&] { play = FuzzedTlsServer(pair[1], tls13, resumes, input.substr(2)).Play(); });

  std::string received;
  bool closed = false;
  bool handshake = false;
  if (client) {
    TlsStream tls(*client, pair[0], "localhost", 443, /*receiveTimeoutMs=*/5000);
    handshake = tls.Handshake(std::chrono::steady_clock::now() + std::chrono::seconds(5), nullptr);
    ReadAheadStream stream(tls);  // as a retrieval reads it: peeks and receives in turn
    char buffer[256];
    for (std::size_t turn = 0; handshake; ++turn) {
      const std::size_t want = 1 + (turn * 37 + largestRead) % largestRead;
      if (turn % 3 == 0) {
        // A peek first, as the header reader does: the receive after it gives what it showed.
        char peeked[256];
        const ReceiveResult peek = stream.Peek(peeked, want, nullptr);
        if (peek.outcome != ReceiveOutcome::Data) {
          closed = peek.outcome == ReceiveOutcome::Closed;
          break;
        }
        const ReceiveResult got = stream.Receive(buffer, want, nullptr);
        Check(got.outcome == ReceiveOutcome::Data && got.bytes >= peek.bytes &&
                  std::memcmp(peeked, buffer, peek.bytes) == 0,
              "a receive gives other bytes than its peek showed", input);
        if (got.outcome != ReceiveOutcome::Data) break;
        received.append(buffer, got.bytes);
        continue;
      }
      const ReceiveResult got = stream.Receive(buffer, want, nullptr);
      if (got.outcome != ReceiveOutcome::Data) {
        closed = got.outcome == ReceiveOutcome::Closed;
        break;
      }
      Check(got.bytes > 0 && got.bytes <= want, "a receive of no bytes or of too many", input);
      received.append(buffer, got.bytes);
    }
  }
  ::shutdown(pair[0], SHUT_RDWR);  // a server still sending is released
  server.join();
  ::close(pair[0]);
  ::close(pair[1]);
  std::remove(kLogFileName);

  Check(client != nullptr, "no TLS client", input);
  Check(handshake == play.handshakeDone, "the handshake over a whole stream failed", input);
  if (play.broken) {
    // Nothing but what came in whole records before the damage: a damaged record never gives a
    // byte of its own.
    CheckThat(
        received.size() <= play.intact.size() &&
            received == std::string_view(play.intact).substr(0, received.size()),
        [&] {
          return "received " + std::to_string(received.size()) + " bytes, not a part of the " +
                 std::to_string(play.intact.size()) + " sent whole";
        },
        input);
  } else if (play.handshakeDone) {
    CheckThat(
        received == play.intact,
        [&] {
          return "received " + std::to_string(received.size()) + " bytes of the " +
                 std::to_string(play.intact.size()) + " sent";
        },
        input);
    Check(closed, "a whole stream did not end as closed", input);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The framed body

namespace {

// Bytes given in pieces of the sizes `cut` names in turn (each receive at most one piece, or
// what is left of it), then Closed. Every byte not received yet counts as come already.
class PieceStream final : public ByteStream {
 public:
  PieceStream(std::string_view bytes, std::string_view cut) : bytes_(bytes), cut_(cut) {}
  ReceiveResult Receive(char* buffer, std::size_t size, const std::atomic<int>*) override {
    if (at_ == bytes_.size()) return {ReceiveOutcome::Closed, 0};
    if (pieceLeft_ == 0)
      pieceLeft_ = cut_.empty() ? 7
                                : 1 + static_cast<std::size_t>(
                                          static_cast<unsigned char>(cut_[piece_++ % cut_.size()]));
    std::size_t given = std::min({size, pieceLeft_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, given);
    at_ += given;
    pieceLeft_ -= given;
    return {ReceiveOutcome::Data, given};
  }
  ReceiveResult Peek(char*, std::size_t, const std::atomic<int>*) override {
    return {ReceiveOutcome::Failed, 0};
  }
  void Send(const std::string&) override {}
  bool DataWaiting() override { return at_ < bytes_.size(); }
  std::size_t taken() const { return at_; }

 private:
  std::string_view bytes_;
  std::string_view cut_;
  std::size_t at_ = 0;
  std::size_t piece_ = 0;
  std::size_t pieceLeft_ = 0;
};

// The chunked coding read plainly, a byte at a time: the body, and how many bytes the coding
// took, or nullopt where it is broken or ends too soon.
struct PlainChunked {
  bool whole = false;  // the last chunk and the trailer came
  bool broken = false;
  std::string body;
  std::size_t length = 0;  // of the coding, when whole
};

// The size of a chunk's size line: hexadecimal digits (zeros before them left out, at most 15
// after them) with blanks around them, before any ';'.
std::optional<unsigned long long> PlainChunkSize(const std::string& line) {
  std::string digits = line.substr(0, line.find(';'));
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.pop_back();
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.erase(0, 1);
  while (digits.size() > 1 && digits.front() == '0') digits.erase(0, 1);
  if (digits.empty() || digits.size() > 15 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return std::nullopt;
  return std::stoull(digits, nullptr, 16);
}

PlainChunked ReadChunkedPlainly(std::string_view coded) {
  PlainChunked read;
  std::size_t at = 0;
  // One line without its LF (and a CR before it); false when no LF comes within 4 KiB.
  auto line = [&](std::string& text) {
    const std::size_t end = coded.find('\n', at);
    if (end == std::string_view::npos) {
      read.broken = coded.size() - at > 4096;
      return false;
    }
    if (end - at > 4096) {
      read.broken = true;
      return false;
    }
    text.assign(coded.substr(at, end - at));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    at = end + 1;
    return true;
  };
  std::string text;
  std::size_t trailer = 0;
  for (;;) {
    if (!line(text)) return read;
    const std::optional<unsigned long long> chunk = PlainChunkSize(text);
    if (!chunk) {
      read.broken = true;
      return read;
    }
    const unsigned long long size = *chunk;
    if (size == 0) break;
    if (coded.size() - at < size) {
      read.body.append(coded.substr(at));
      return read;
    }
    read.body.append(coded.substr(at, size));
    at += size;
    if (!line(text)) return read;
    if (!text.empty()) {
      read.broken = true;
      return read;
    }
  }
  for (;;) {
    if (!line(text)) return read;
    if (text.empty()) break;
    trailer += text.size() + 2;
    if (trailer > 65536) {
      read.broken = true;
      return read;
    }
  }
  read.whole = true;
  read.length = at;
  return read;
}

}  // namespace

int FuzzFramedBody(const std::uint8_t* data, std::size_t size) {
  const std::string input(AsText(data, size));
  if (input.size() < 3) return 0;
  const bool chunked = (input[0] & 1) != 0;
  const auto byteAt = [&input](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(input[at]));
  };
  const std::size_t receiveSize = 1 + byteAt(1) * 8;
  const std::size_t cutSize = byteAt(2) % 16;
  const std::string_view rest = std::string_view(input).substr(3);
  const std::string_view cut = rest.substr(0, std::min(cutSize, rest.size()));
  const std::string_view bytes = rest.substr(cut.size());

  ResponseFraming framing;
  framing.keepsOpen = true;
  framing.end = chunked ? BodyEnd::Chunked : BodyEnd::AtLength;
  framing.length = chunked ? 0 : static_cast<long long>(byteAt(0) * 3);
  PieceStream below(bytes, cut);
  FramedBodyStream body(below, framing);
  std::string received;
  ReceiveOutcome end = ReceiveOutcome::Data;
  std::vector<char> buffer(receiveSize);
  for (int receives = 0; receives < 100000; ++receives) {
    const ReceiveResult got = body.Receive(buffer.data(), buffer.size(), nullptr);
    if (got.outcome != ReceiveOutcome::Data) {
      end = got.outcome;
      break;
    }
    Check(got.bytes > 0 && got.bytes <= buffer.size(), "a receive gave no byte or too many", input);
    received.append(buffer.data(), got.bytes);
  }
  Check(end == ReceiveOutcome::Closed || end == ReceiveOutcome::Failed,
        "the body neither ended nor failed", input);
  const ReceiveFailure::Kind failure = body.LastFailure().kind;
  // How a body whose framing came whole ends: Closed where nothing came after it, else it fails
  // as one followed by bytes nobody asked for.
  const auto checkWholeEnd = [&](std::size_t framedLength) {
    const bool alone = bytes.size() == framedLength;
    Check(body.Complete() == alone, "complete though bytes came after the body, or not", input);
    Check((end == ReceiveOutcome::Closed) == alone, "a body followed by bytes ended as Closed",
          input);
    if (!alone)
      Check(failure == ReceiveFailure::Kind::Unrequested,
            "bytes after the body were not reported as unrequested", input);
  };
  // A body whose framing did not come whole never ends as Closed.
  const auto checkCutEnd = [&] {
    Check(end == ReceiveOutcome::Failed && failure == ReceiveFailure::Kind::CutShort,
          "a body cut short of its framed end did not fail as cut short", input);
    Check(!body.Complete(), "a body cut short is complete", input);
  };

  if (!chunked) {
    const std::size_t length = static_cast<std::size_t>(framing.length);
    Check(received == bytes.substr(0, length), "a length body is not its first bytes", input);
    Check(below.taken() == received.size(), "bytes past the length were taken", input);
    if (bytes.size() >= length)
      checkWholeEnd(length);
    else
      checkCutEnd();
    return 0;
  }
  const PlainChunked plain = ReadChunkedPlainly(bytes);
  if (plain.broken) {
    Check(end == ReceiveOutcome::Failed, "a broken coding did not fail", input);
    Check(!body.Complete(), "a broken coding is complete", input);
    return 0;
  }
  CheckThat(
      received == plain.body,
      [&] {
        return "the body is not the coding's: " + std::to_string(received.size()) + " bytes, not " +
               std::to_string(plain.body.size());
      },
      input);
  if (!plain.whole) {
    checkCutEnd();
    return 0;
  }
  checkWholeEnd(plain.length);
  if (body.Complete())
    Check(below.taken() == plain.length, "complete, with bytes taken past the end", input);
  return 0;
}

int FuzzArchivedResponse(const std::uint8_t* data, std::size_t size) {
  const std::string input(AsText(data, size));
  if (input.size() < 3) return 0;
  const bool chunked = (input[0] & 1) != 0;
  const bool interim = (input[0] & 2) != 0;
  const auto byteAt = [&input](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(input[at]));
  };
  const std::size_t length = byteAt(1) * 3;
  const std::string_view rest = std::string_view(input).substr(3);
  const std::string_view cut = rest.substr(0, std::min(byteAt(2) % 16, rest.size()));
  const std::string_view body = rest.substr(cut.size());
  const std::string all = std::string(interim ? "HTTP/1.1 100 Continue\r\n\r\n" : "") +
                          "HTTP/1.1 200 OK\r\n" +
                          (chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                   : "Content-Length: " + std::to_string(length) + "\r\n") +
                          "\r\n" + std::string(body);

  // The bytes as the tap tells them, in the pieces the input cuts, then the peer's close.
  ExchangeRecorder recorder("http://h/", "", 0);
  PieceStream pieces(all, cut);
  char buffer[4096];
  for (;;) {
    const ReceiveResult got = pieces.Receive(buffer, sizeof buffer, nullptr);
    if (got.outcome != ReceiveOutcome::Data) break;
    recorder.Received(buffer, got.bytes);
  }
  recorder.Ended(ReceiveOutcome::Closed);

  std::string kept;
  recorder.responseBlock().ForEachPiece([&kept](const char* bytes, std::size_t count) {
    kept.append(bytes, count);
    return true;
  });
  Check(kept == all, "the block is not the bytes received", input);
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int valueSize = 0;
  EVP_Digest(all.data(), all.size(), value, &valueSize, EVP_sha1(), nullptr);
  Check(recorder.BlockDigest() ==
            "sha1:" + Base32(std::string_view(reinterpret_cast<const char*>(value), valueSize)),
        "the block digest is not the SHA-1 of the bytes", input);
  Check(recorder.HeaderCame() && recorder.status() == 200, "the final header was not read", input);

  // The payload against a plain reading of the body's framing.
  std::string payload;
  bool whole = false;
  bool broken = false;
  if (chunked) {
    const PlainChunked plain = ReadChunkedPlainly(body);
    payload = plain.body;
    whole = plain.whole;
    broken = plain.broken;
  } else {
    payload = std::string(body.substr(0, length));
    whole = body.size() >= length;
  }
  Check(recorder.Complete() == whole, "complete though the body is not whole, or not", input);
  if (broken) return 0;  // the data before the break is no payload a reader agrees on
  Sha1Digest expected;
  expected.Add(payload);
  Check(recorder.PayloadDigest() == expected.Labelled(), "the payload digest is not the body's",
        input);
  Check(recorder.payloadBytes() == static_cast<long long>(payload.size()),
        "the payload's size is not the body's", input);
  return 0;
}

int FuzzFilladdrHost(const std::uint8_t* data, std::size_t size) {
  const std::string input(AsText(data, size));
  const std::string host = input.c_str();  // filladdr is given a terminated string
  unsigned char expected[4];
  const bool dotted = ScannedDottedHost(host, expected);
  in_addr parsed{};
  parsed.s_addr = 0x01020304;
  const bool read = ReadDottedHost(host.c_str(), parsed);
  Check(read == dotted, "read as a dotted address where the scanner does not, or the other way",
        input);
  if (!dotted) {
    Check(parsed.s_addr == 0x01020304, "the address was written for a host of another form", input);
    return 0;  // filladdr would look the name up: nothing here may ask a resolver
  }
  CheckThat(
      std::memcmp(&parsed, expected, 4) == 0,
      [&] {
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &parsed, text, sizeof text);
        return std::string("read as ") + text;
      },
      input);
  // A dotted host never reaches the resolver: filladdr takes it as it is.
  sockaddr_in address{};
  Check(filladdr(address, host.c_str(), 8080) == 1, "filladdr refused a dotted host", input);
  Check(std::memcmp(&address.sin_addr, expected, 4) == 0 && address.sin_port == htons(8080) &&
            address.sin_family == AF_INET,
        "filladdr filled another address", input);
  return 0;
}
