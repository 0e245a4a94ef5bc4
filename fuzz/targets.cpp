#include "fuzz/targets.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/text_util.h"
#include "engine/context/crawl_context.h"
#include "engine/links/redirect_location.h"
#include "engine/links/tag_analysis.h"
#include "engine/links/tag_cutter.h"
#include "engine/links/url_split.h"
#include "engine/lists/list_files.h"
#include "engine/placement/fs_mapping.h"
#include "engine/placement/local_placement.h"
#include "engine/surface/memory_surface.h"
#include "engine/update/http_date.h"
#include "fuzz/fuzz_checks.h"
#include "log/activity_log.h"
#include "net/http_header.h"
#include "tests/support/remove_tree.h"
#include "tests/support/temp_dir.h"

namespace {

// The log of a scratch directory would grow with every input.
void DropLog() { std::remove(kLogFileName); }

// ---------------------------------------------------------------------------------------------
// AnalyzeTag

// Page paths that a tag may be read against, from a site root to odd shapes.
// clang-format off
const char* const kBasePaths[] = {
    "a.b\\d\\e\\p.html", "a.b\\index.html", "a.b\\d\\e\\index.html", "a.b", "",
    "a.b\\..\\..\\x.html", "127.0.0.1\\%2e%2e\\q.htm", "\\\\",
};
// clang-format on

bool HasDuplicates(const std::vector<std::string>& entries) {
  std::set<std::string> seen;
  for (const auto& entry : entries)
    if (!seen.insert(LowerCopy(entry)).second) return true;
  return false;
}

std::size_t CountOf(std::string_view text, char c) {
  std::size_t count = 0;
  for (char t : text) count += t == c;
  return count;
}

void CheckQueue(const std::vector<std::string>& entries, const char* name, std::string_view input) {
  for (const auto& entry : entries) {
    CheckThat(
        BeginsWith(LowerCopy(entry), "http://"),
        [&] { return std::string(name) + " entry is not an http URL: " + Printable(entry); },
        input);
    CheckThat(
        !IsUrlTooLong(entry), [&] { return std::string(name) + " entry is too long"; }, input);
    CheckThat(
        entry.find('#') == std::string::npos,
        [&] { return std::string(name) + " entry keeps a fragment: " + Printable(entry); }, input);
  }
  CheckThat(
      !HasDuplicates(entries), [&] { return std::string(name) + " holds an entry twice"; }, input);
}

// The log holds `lines` whole lines, each ended by CR LF, and no other control byte but the CR
// that a status line brings before the full stop of its error line: no outside byte began a
// line of its own.
void CheckLogLinesWhole(std::size_t lines, std::string_view input) {
  const std::string log = ReadFileBytes(kLogFileName);
  std::size_t count = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    ++count;
    const std::string_view line = std::string_view(log).substr(start, end - start);
    for (std::size_t i = 0; i < line.size(); ++i) {
      const bool crOfStatusLine = line[i] == '\r' && i + 2 == line.size() && line.back() == '.';
      CheckThat(
          !IsControlByte(line[i]) || crOfStatusLine,
          [&] { return "a control byte in the log line " + Printable(line); }, input);
    }
  }
  Check(start == log.size(), "the log ends inside a line", input);
  CheckThat(
      lines == static_cast<std::size_t>(-1) || count == lines,
      [&] { return std::to_string(count) + " log lines for " + std::to_string(lines); }, input);
}

// ---------------------------------------------------------------------------------------------
// TagCutter

// The tags of a chunk sequence read one byte at a time: '<' opens, '>' closes, at most 511 bytes
// kept, and a NUL byte ends the reading of its chunk.
class PlainTagReader {
 public:
  void Feed(std::string_view chunk, std::vector<std::string>& tags) {
    for (char c : chunk) {
      if (c == '\0') return;
      if (!inTag_) {
        if (c == '<') {
          inTag_ = true;
          tag_.clear();
        }
      } else if (c == '>') {
        inTag_ = false;
        tags.push_back(tag_);
      } else if (tag_.size() < TagCutter::kMaxTagLength) {
        tag_ += c;
      }
    }
  }

 private:
  bool inTag_ = false;
  std::string tag_;
};

// Chunk sizes of 1 to 1,000 bytes drawn from a small generator seeded by the input.
class ChunkSizes {
 public:
  ChunkSizes(std::uint8_t seed, std::uint8_t spread)
      : state_(seed * 2654435761u + 1), largest_(1 + spread * 4u) {
    if (largest_ > 1000) largest_ = 1000;
  }
  std::size_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return 1 + (state_ >> 8) % largest_;
  }

 private:
  std::uint32_t state_;
  std::uint32_t largest_;
};

// ---------------------------------------------------------------------------------------------
// ReadHttpHeader

// What a plain reading of the server's bytes says ReadHttpHeader must give.
struct ExpectedHeader {
  int status = 0;
  std::string statusLine;
  std::string contentType;
  std::string location;
  std::size_t consumed = 0;  // bytes taken off the socket
};

int PlainStatusCode(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsWhiteSpace(text[at])) ++at;
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    if (value <= INT_MAX) value = value * 10 + (text[at] - '0');
  if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::string PlainField(const std::string& source, const std::string& lowered,
                       std::string_view key) {
  std::size_t at = lowered.find(key);
  if (at == std::string::npos) return "";
  std::size_t end = lowered.find("\r\n", at + key.size());
  if (end == std::string::npos) end = lowered.size();
  return source.substr(at + key.size(), end - at - key.size());
}

ExpectedHeader PlainHeaderReading(const std::string& bytes) {
  ExpectedHeader expected;
  const std::size_t everything = bytes.size() < kMaxHeaderBytes ? bytes.size() : kMaxHeaderBytes;
  const std::size_t lf = bytes.find('\n');
  if (lf == std::string::npos || lf >= kMaxHeaderBytes) {
    expected.statusLine = bytes.substr(0, everything);
    expected.consumed = everything;
    return expected;
  }
  expected.statusLine = bytes.substr(0, lf);
  const std::size_t separator = expected.statusLine.find_first_of(" \t");
  if (separator == std::string::npos) {
    expected.consumed = lf + 1;
    return expected;
  }
  const std::string text = expected.statusLine + bytes.substr(lf + 1);
  const std::size_t end = text.find("\r\n\r\n");
  const std::size_t needed =
      end == std::string::npos ? SIZE_MAX : lf + 1 + (end + 4 - expected.statusLine.size());
  if (needed > kMaxHeaderBytes) {
    expected.consumed = everything;
    return expected;
  }
  const std::string header = text.substr(0, end + 4);
  const std::string lowered = LowerCopy(header);
  expected.status = PlainStatusCode(std::string_view(expected.statusLine).substr(separator + 1));
  expected.contentType = PlainField(lowered, lowered, "content-type: ");
  expected.location = PlainField(header, lowered, "location: ");
  expected.consumed = needed;
  return expected;
}

// The server's side of the pair: writes everything, then ends the stream. A write that would
// block (more bytes than the pair buffers) goes on in a thread while the reader reads.
class FakeServer {
 public:
  FakeServer(int socket, std::string bytes) : socket_(socket), bytes_(std::move(bytes)) {
    const std::size_t sent = WriteSome(MSG_DONTWAIT);
    if (sent == bytes_.size()) {
      ::shutdown(socket_, SHUT_WR);
      return;
    }
    writer_ = std::thread([this, sent] {
      offset_ = sent;
      WriteSome(0);
      ::shutdown(socket_, SHUT_WR);
    });
  }
  ~FakeServer() {
    if (writer_.joinable()) writer_.join();
  }

 private:
  std::size_t WriteSome(int flags) {
    while (offset_ < bytes_.size()) {
      ssize_t n =
          ::send(socket_, bytes_.data() + offset_, bytes_.size() - offset_, flags | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      offset_ += static_cast<std::size_t>(n);
    }
    return offset_;
  }

  int socket_;
  std::string bytes_;
  std::size_t offset_ = 0;
  std::thread writer_;
};

std::string DrainSocket(int socket) {
  std::string rest;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return rest;
    rest.append(buffer, static_cast<std::size_t>(n));
  }
}

// The server's bytes of a header input: the first byte sets how often the rest is repeated
// (1 time below 0xF0, 2^(b-0xF0) times from there), so a small seed can reach the size cap.
std::string ServerBytes(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return "";
  const std::size_t repeats = data[0] < 0xF0 ? 1 : std::size_t{1} << (data[0] - 0xF0);
  const std::string_view unit = AsText(data + 1, size - 1);
  std::string bytes;
  constexpr std::size_t kLargest = 4 * kMaxHeaderBytes;
  for (std::size_t i = 0; i < repeats && bytes.size() < kLargest; ++i) bytes += unit;
  if (bytes.size() > kLargest) bytes.resize(kLargest);
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Local paths

// Every component of a mapped path may be used as a name inside the current directory.
void CheckStaysInside(const std::string& mapped, const std::string& from, std::string_view input) {
  if (mapped.empty()) return;  // names nothing; the engine then opens nothing
  auto broken = [&](const char* what) {
    return [&, what] {
      return std::string(what) + " (mapped " + Printable(mapped) + " from " + Printable(from) + ")";
    };
  };
  CheckThat(mapped.front() != '/', broken("absolute path"), input);
  std::size_t start = 0;
  while (start <= mapped.size()) {
    std::size_t end = mapped.find('/', start);
    if (end == std::string::npos) end = mapped.size();
    const std::string_view component(mapped.data() + start, end - start);
    CheckThat(!component.empty(), broken("empty component"), input);
    CheckThat(component != "." && component != "..", broken("dot component"), input);
    for (char c : component) {
      const unsigned char byte = static_cast<unsigned char>(c);
      CheckThat(byte >= 0x20 && byte != 0x7F, broken("control byte in a name"), input);
      CheckThat(c != '\\', broken("backslash in a name"), input);
    }
    start = end + 1;
  }
}

// A cage on disk, "quorrel-cage/run" below the current directory. Bodies are stored with "run"
// as the current directory; anything that shows up in the cage beside "run" got out.
constexpr const char* kCage = "quorrel-cage";
constexpr const char* kCageRun = "quorrel-cage/run";

// The body is on disk under the name, or the name is one that cannot be opened at all (a
// component too long for the file system, say): a body is never lost to a name that works.
void CheckStored(const std::string& name, const std::string& body, std::string_view input) {
  const std::string stored = ReadLocalFile(name);
  if (stored == body) return;
  std::FILE* file = OpenLocalFile(name, "ab");
  if (file) std::fclose(file);
  CheckThat(
      !file, [&] { return "body lost: " + Printable(name) + " holds " + Printable(stored); },
      input);
}

// Builds the local path in the cage and stores a body there in both placements.
void StoreInCage(const std::string& host, const std::string& path, std::string_view input) {
  ::mkdir(kCage, 0700);
  ::mkdir(kCageRun, 0700);
  if (::chdir(kCageRun) != 0) {
    Fail("cannot enter the cage");
    return;
  }
  const std::string body = "GIF89a stored body";
  MemorySurface window;    // site tree ticked: every directory of the path is made
  const CrawlContext run;  // an image: no pause to take
  const std::string localPath = BuildLocalPath(window, host, path);
  StoreChunk(window, localPath, "image/gif", body.data(), static_cast<int>(body.size()), 0, run);
  CheckStored(localPath, body, input);
  window.SetTicked(IDC_SITE_TREE, false);
  StoreChunk(window, localPath, "image/gif", body.data(), static_cast<int>(body.size()), 0, run);
  const std::size_t lastSeparator = localPath.rfind('\\');
  CheckStored(
      std::string(kDownloadsDirectory) + "\\" +
          (lastSeparator == std::string::npos ? localPath : localPath.substr(lastSeparator + 1)),
      body, input);

  const std::vector<std::string> cage = DirectoryEntries("..");
  CheckThat(
      cage.size() == 1 && cage[0] == "run",
      [&] {
        std::string names;
        for (const auto& name : cage) names.append(" ").append(Printable(name));
        return "the cage holds more than the run directory:" + names;
      },
      input);
  for (const auto& name : DirectoryEntries(".")) RemoveTree(name);
  for (const auto& name : cage)
    if (name != "run") RemoveTree("../" + name);
  if (::chdir("../..") != 0) Fail("cannot leave the cage");
}

// ---------------------------------------------------------------------------------------------
// Redirects

// The length of a scheme before its ':' (a letter, then letters, digits, '+', '-', '.'); 0 for
// none.
std::size_t SchemeOf(std::string_view text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text[0])) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i;
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The body writer

// The bytes a chunk takes in a page source: every LF that does not follow a CR (the body's byte
// before the chunk for its first) as CR LF.
std::string AsPageSource(std::string_view chunk, char previousByte) {
  std::string text;
  for (char c : chunk) {
    if (c == '\n' && previousByte != '\r') text += '\r';
    text += c;
    previousByte = c;
  }
  return text;
}

// Every regular file below the directory, by its local name with '\\' separators.
void CollectFiles(const std::string& directory, std::vector<std::string>& files) {
  for (const std::string& name : DirectoryEntries(directory)) {
    const std::string path = directory + "/" + name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode))
      CollectFiles(path, files);
    else
      files.push_back(path);
  }
}

}  // namespace

int FuzzAnalyzeTag(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view input = AsText(data, size);
  const unsigned level = 1 + (data[0] & 3u);
  const unsigned depth = (data[0] >> 2) % 27u;
  const char* basePath = kBasePaths[data[1] % (sizeof kBasePaths / sizeof kBasePaths[0])];
  const std::uint16_t port = (data[1] & 0x80) ? 8080 : 0;
  const std::string tagText(input.substr(3));

  MemorySurface window;
  window.SetControlText(IDC_DEPTH, std::to_string(depth));
  switch (data[2] % 3) {
    case 0:
      RestoreDefaultExtensions(window, false);
      break;
    case 1:
      window.ListAdd(IDC_EXT_LIST, ".GIF");
      window.ListAdd(IDC_EXT_LIST, "");
      break;
    default:
      break;  // no wanted extension at all
  }

  const int hrefsBefore = g_nHrefCount;
  const int srcsBefore = g_nImgSrcCount;
  AnalyzeTag(window, tagText, "a.b", basePath, level, port);
  CheckLogLinesWhole(static_cast<std::size_t>(-1), input);
  DropLog();

  const std::size_t attributes = CountOf(tagText, '=');
  const auto pages = window.Entries(IDC_PAGE_LIST);
  const auto objects = window.Entries(IDC_TOKEN_LIST);
  CheckQueue(pages, "page list", input);
  CheckQueue(objects, "object list", input);
  Check(static_cast<std::size_t>((g_nHrefCount - hrefsBefore) + (g_nImgSrcCount - srcsBefore)) <=
            attributes,
        "more attributes counted than the tag has", input);
  Check(objects.size() <= attributes, "more objects queued than the tag has attributes", input);
  Check(pages.size() <= 2 * attributes, "more pages queued than the tag allows", input);
  Check(depth > level || pages.empty(), "a page queued at the depth limit", input);
  return 0;
}

int FuzzTagCutter(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input = AsText(data, size);
  const std::string_view body = input.substr(2);
  ChunkSizes sizes(data[0], data[1]);

  TagCutter cutter;
  PlainTagReader plain;
  std::vector<std::string> cut, expected;
  for (std::size_t at = 0; at < body.size();) {
    std::size_t take = sizes.Next();
    if (take > body.size() - at) take = body.size() - at;
    // The engine's receive buffer has room for a terminator after the chunk.
    std::string chunk(body.substr(at, take));
    chunk.push_back('\0');
    cutter.Feed(chunk.data(), take, [&](const std::string& tag) {
      Check(tag.size() <= TagCutter::kMaxTagLength, "tag longer than 511 bytes", input);
      Check(tag.find('>') == std::string::npos, "tag holds '>'", input);
      Check(tag.find('\0') == std::string::npos, "tag holds a NUL byte", input);
      cut.push_back(tag);
    });
    plain.Feed(std::string_view(chunk.data(), take), expected);
    at += take;
  }
  Check(cut == expected, "tags differ from a byte-by-byte reading", input);
  return 0;
}

int FuzzSplitUrl(const std::uint8_t* data, std::size_t size) {
  const std::string input(AsText(data, size));
  const std::string url = input.c_str();  // the engine hands SplitUrl a terminated string
  int kind = -7;
  std::string host = "\x01untouched", path = "\x01untouched";
  std::uint16_t port = 4321;
  const int result = SplitUrl(url.c_str(), kind, host, path, port);

  std::string_view text = url;
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  const SchemeEntry* scheme = nullptr;
  for (const SchemeEntry* entry = SchemeTable; entry->prefix[0] != '\0'; ++entry)
    if (!scheme && BeginsWith(text, entry->prefix)) scheme = entry;

  if (result != 1) {
    Check(result == 0, "result neither 0 nor 1", input);
    Check(host == "\x01untouched" && path == "\x01untouched" && port == 4321,
          "outputs written on failure", input);
    Check(text.empty() ? kind == -7 : kind == kNoSchemeKind, "wrong kind on failure", input);
    Check(text.empty() || !scheme, "a known scheme refused", input);
    return 0;
  }
  Check(scheme != nullptr && kind == scheme->kind, "kind does not match the prefix", input);
  if (!scheme) return 0;
  const std::string_view rest = text.substr(std::string_view(scheme->prefix).size());
  if (kind == kFileKind) {
    Check(host.empty() && path == rest && port == 0, "file URL split", input);
    return 0;
  }
  const std::size_t slash = rest.find('/');
  const std::string_view hostPart = rest.substr(0, slash);
  Check(path == (slash == std::string_view::npos ? std::string_view() : rest.substr(slash)),
        "path is not the text from the first '/'", input);
  std::size_t colon = hostPart.rfind(':');
  // An IPv6 address in brackets keeps its own colons: only a ':' after its ']' cuts the host.
  const std::size_t close = hostPart.starts_with('[') ? hostPart.find(']') : std::string_view::npos;
  if (close != std::string_view::npos && colon < close) colon = std::string_view::npos;
  if (colon == std::string_view::npos)
    Check(host == hostPart && port == 0, "host without port", input);
  else
    Check(host == hostPart.substr(0, colon), "host is not cut at its last ':'", input);
  return 0;
}

int FuzzReadHttpHeader(const std::uint8_t* data, std::size_t size) {
  const std::string input(AsText(data, size));
  const std::string bytes = ServerBytes(data, size);
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    Fail("socketpair failed");
    return 0;
  }
  std::string contentType = "x", statusLine = "x", location = "x", rest;
  int status = 0;
  {
    FakeServer server(pair[1], bytes);
    status = ReadHttpHeader(pair[0], contentType, statusLine, location,
                            HeaderReadContext{"fuzz", nullptr});
    rest = DrainSocket(pair[0]);
  }
  ::close(pair[0]);
  ::close(pair[1]);
  DropLog();

  const ExpectedHeader expected = PlainHeaderReading(bytes);
  CheckThat(
      statusLine == expected.statusLine, [&] { return "status line " + Printable(statusLine); },
      input);
  CheckThat(
      status == expected.status,
      [&] {
        return "status " + std::to_string(status) + ", expected " + std::to_string(expected.status);
      },
      input);
  CheckThat(
      contentType == expected.contentType, [&] { return "content type " + Printable(contentType); },
      input);
  CheckThat(
      location == expected.location, [&] { return "location " + Printable(location); }, input);
  Check(LowerCopy(contentType) == contentType, "content type not lower-cased", input);
  CheckThat(
      rest == std::string_view(bytes).substr(expected.consumed),
      [&] {
        return "bytes taken off the socket: " + std::to_string(bytes.size() - rest.size()) +
               ", expected " + std::to_string(expected.consumed);
      },
      input);
  return 0;
}

int FuzzLocalPath(const std::uint8_t* data, std::size_t size) {
  const std::string input(AsText(data, size));
  CheckStaysInside(MapToFileSystem(input), input, input);

  int kind = 0;
  std::string host, path;
  std::uint16_t port = 0;
  if (!SplitUrl(input.c_str(), kind, host, path, port)) return 0;
  if (path.empty()) path = "/";
  MemorySurface window;
  window.SetTicked(IDC_SITE_TREE, false);  // only "DOWNLOADS" is made on disk
  const std::string localPath = BuildLocalPath(window, host, path);

  Check(!localPath.empty() && localPath.back() != '\\', "local path names no file", input);
  const std::size_t lastSeparator = localPath.rfind('\\');
  const std::string lastComponent =
      lastSeparator == std::string::npos ? localPath : localPath.substr(lastSeparator + 1);
  Check(lastComponent.find('.') != std::string::npos, "file name without a '.'", input);
  CheckStaysInside(MapToFileSystem(localPath), localPath, input);
  const std::string flatName = std::string(kDownloadsDirectory) + "\\" + lastComponent;
  const std::string mappedFlat = MapToFileSystem(flatName);
  CheckStaysInside(mappedFlat, flatName, input);
  Check(BeginsWith(mappedFlat, std::string(kDownloadsDirectory) + "/") &&
            mappedFlat.find('/', std::string_view(kDownloadsDirectory).size() + 1) ==
                std::string::npos,
        "flat name is not directly inside DOWNLOADS", input);
  StoreInCage(host, path, input);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// List files

int FuzzListFile(const std::uint8_t* data, std::size_t size) {
  const std::string input(AsText(data, size));
  constexpr const char* kFile = "fuzz.ini";
  WriteFileBytes(kFile, input);
  MemorySurface window;
  LoadListFromFile(window, IDC_PAGE_LIST, kFile);
  const auto entries = window.Entries(IDC_PAGE_LIST);

  const std::size_t lineFeeds = CountOf(input, '\n');
  const bool lastLineOpen = !input.empty() && input.back() != '\n';
  CheckThat(
      entries.size() == lineFeeds + (lastLineOpen ? 1 : 0),
      [&] { return std::to_string(entries.size()) + " entries"; }, input);
  for (const auto& entry : entries)
    CheckThat(
        entry.find('\n') == std::string::npos && entry.find('\0') == std::string::npos,
        [&] { return "an entry holds an LF or a NUL: " + Printable(entry); }, input);

  // Saved and read again, every entry comes back, less the CR that then ends its line.
  SaveListToFile(window, IDC_PAGE_LIST, kFile);
  MemorySurface reloaded;
  LoadListFromFile(reloaded, IDC_PAGE_LIST, kFile);
  std::vector<std::string> expected = entries;
  for (auto& entry : expected)
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
  Check(reloaded.Entries(IDC_PAGE_LIST) == expected, "saving and loading changed the entries",
        input);
  std::remove(kFile);

  // Each entry logged as outside text is one line of the log, whatever bytes it holds.
  DropLog();
  for (const auto& entry : entries) LogMessage("Processing " + LogSafeText(entry) + " ", 1);
  CheckLogLinesWhole(entries.size(), input);
  DropLog();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Redirects

int FuzzResolveLocation(const std::uint8_t* data, std::size_t size) {
  const std::string input(AsText(data, size));
  // The URL fetched, then the Location; without a line feed, the Location alone on a fixed page.
  const std::size_t lineFeed = input.find('\n');
  const std::string url = lineFeed == std::string::npos
                              ? "http://h.b:8080/d/e/p.html"
                              : std::string(WithoutFragment(input.substr(0, lineFeed)));
  const std::string_view location = lineFeed == std::string::npos
                                        ? std::string_view(input)
                                        : std::string_view(input).substr(lineFeed + 1);
  int kind = 0;
  std::string host, path;
  std::uint16_t port = 0;
  // Only a URL that was fetched has a Location to follow.
  if (!SplitUrl(url, kind, host, path, port, true) || (kind != kHttpKind && kind != kHttpsKind))
    return 0;
  if (path.empty()) path = "/";
  const std::string next = ResolveLocation(url, path, location);

  const std::string_view value = TrimWhiteSpace(location);
  if (const std::size_t scheme = SchemeOf(value); scheme > 0) {
    // Absolute: as sent, the scheme in lower case only where it is one that is fetched.
    const std::string lowered = LowerCopy(value.substr(0, scheme));
    const bool fetched = lowered == "http" || lowered == "https" || lowered == "shttp";
    Check(next.size() == value.size() &&
              std::string_view(next).substr(scheme) == value.substr(scheme),
          "an absolute Location is not followed as sent", input);
    Check(std::string_view(next).substr(0, scheme) ==
              (fetched ? std::string_view(lowered) : value.substr(0, scheme)),
          "the scheme of an absolute Location is written otherwise", input);
    return 0;
  }
  CheckThat(
      next.size() >= value.size() &&
          std::string_view(next).substr(next.size() - value.size()) == value,
      [&] { return "the Location does not end the URL followed: " + Printable(next); }, input);
  int nextKind = 0;
  std::string nextHost, nextPath;
  std::uint16_t nextPort = 0;
  const bool split = SplitUrl(next, nextKind, nextHost, nextPath, nextPort, true);
  if (BeginsWith(value, "//")) {
    Check(split && nextKind == kind, "a Location of another host leaves the scheme", input);
    return 0;
  }
  // A relative Location stays on the server that sent it.
  CheckThat(
      split && nextKind == kind && nextHost == host && nextPort == port,
      [&] { return "a relative Location leads to another server: " + Printable(next); }, input);
  // URLs are split as C strings: a NUL in the Location ends the path there.
  std::string expectedPath = BeginsWith(value, "/")
                                 ? std::string(value)
                                 : path.substr(0, path.rfind('/') + 1) + std::string(value);
  expectedPath.resize(std::min(expectedPath.size(), expectedPath.find('\0')));
  CheckThat(
      nextPath == expectedPath, [&] { return "the path followed is " + Printable(nextPath); },
      input);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The body writer

int FuzzBodyWriter(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view input = AsText(data, size);
  const std::string_view body = input.substr(4);
  const bool html = (data[0] & 1) != 0;
  const bool stops = (data[0] & 2) != 0;  // the body ends early, as at STOP or a limit
  const std::size_t lastChunk = data[1] % 24u;
  ChunkSizes blocks(data[2], data[3]);
  ChunkSizes chunks(data[1], static_cast<std::uint8_t>(data[3] >> 1));
  std::uint32_t boxes = data[0] * 40503u + data[1];

  RemoveTree("fuzz.host");
  RemoveTree(kDownloadsDirectory);
  MemorySurface window;  // every box ticked, as at start-up
  const std::string localPath = BuildLocalPath(window, "fuzz.host", "/d/page.html");
  CrawlSettings settings;
  settings.pacing.mode = PacingMode::NoWaits;
  const CrawlContext run(settings);

  // What each file must hold: the chunks stored in it, each as if written on its own.
  std::map<std::string, std::string> expected;
  bool stored = true;
  {
    BodyWriter writer(window, localPath, html ? "text/html" : "image/gif", run);
    long long received = 0;
    char previousByte = 0;
    std::size_t chunkNumber = 0;
    bool ended = false;
    for (std::size_t at = 0; at < body.size() && !ended && stored;) {
      const std::size_t block = std::min(body.size() - at, 3 * blocks.Next());
      for (std::size_t offset = 0; offset < block && stored; ++chunkNumber) {
        if (stops && chunkNumber > lastChunk) {
          ended = true;
          break;
        }
        // The boxes may change between any two chunks, as the user may click them.
        boxes = boxes * 1103515245u + 12345u;
        if ((boxes >> 16) % 5 == 0)
          window.SetTicked(IDC_SITE_TREE, !window.IsControlTicked(IDC_SITE_TREE));
        if ((boxes >> 20) % 5 == 0)
          window.SetTicked(IDC_KEEP_SOURCES, !window.IsControlTicked(IDC_KEEP_SOURCES));
        const std::string_view chunk =
            body.substr(at + offset, std::min(block - offset, chunks.Next()));
        const bool pageSource = html && window.IsControlTicked(IDC_KEEP_SOURCES);
        const bool siteTree = window.IsControlTicked(IDC_SITE_TREE);
        stored = writer.Store(chunk.data(), chunk.size(), block - offset, received, previousByte);
        std::string name = localPath;
        if (!siteTree)
          name = pageSource ? std::string(g_szHtmlName)
                            : std::string(kDownloadsDirectory) + "\\page.html";
        const std::string bytes =
            pageSource ? AsPageSource(chunk, previousByte) : std::string(chunk);
        // A page source to DOWNLOADS before any source was named has no file: the chunk is lost.
        if (const std::string file = MapToFileSystem(name); !file.empty()) {
          if (received == 0)
            expected[file] = bytes;
          else
            expected[file] += bytes;
        }
        received += static_cast<long long>(chunk.size());
        previousByte = chunk.back();
        offset += chunk.size();
      }
      at += block;
    }
    stored = writer.Finish() && stored;
  }
  DropLog();
  Check(stored, "a write failed", input);

  std::vector<std::string> files;
  CollectFiles("fuzz.host", files);
  CollectFiles(kDownloadsDirectory, files);
  CheckThat(
      files.size() == expected.size(),
      [&] {
        return std::to_string(files.size()) + " files for " + std::to_string(expected.size());
      },
      input);
  for (const auto& file : expected) {
    const std::string held = ReadFileBytes(file.first);
    CheckThat(
        held == file.second,
        [&] {
          return Printable(file.first) + " holds " + std::to_string(held.size()) +
                 " bytes, not the " + std::to_string(file.second.size()) + " stored";
        },
        input);
  }
  RemoveTree("fuzz.host");
  RemoveTree(kDownloadsDirectory);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// HTTP-dates

int FuzzHttpDate(const std::uint8_t* data, std::size_t size) {
  const std::string input(AsText(data, size));
  const std::optional<std::time_t> read = ParseHttpDate(input);
  if (!read) return 0;
  Check(*read >= kEarliestHttpDate && *read <= kLatestHttpDate, "a date out of range is read",
        input);
  const std::string written = FormatHttpDate(*read);
  CheckThat(
      written.size() == 29 && ParseHttpDate(written) == read,
      [&] { return "the date written does not read back: " + Printable(written); }, input);

  // The IMF-fixdate form against the C library, which reads the same fields (a leap second
  // aside, which the library carries into the next minute).
  const std::string_view trimmed = TrimWhiteSpace(input);
  if (trimmed.size() != 29 || trimmed[3] != ',' || trimmed.substr(23, 2) == "60") return 0;
  const std::string text(trimmed);
  std::tm parts{};
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  CheckThat(
      end == text.c_str() + text.size() && ::timegm(&parts) == *read,
      [&] { return "the C library reads another time: " + std::to_string(::timegm(&parts)); },
      input);
  return 0;
}
