/*
 * Serves one folder over HTTP on loopback. Start opens the folder and the listening socket and
 * runs AcceptLoop in a thread; TakeConnection gives an accepted socket a detached thread in
 * ServeConnection, which repeats ReadRequest, AnswerTo and Send until the input or Send ends the
 * connection. An opened file's descriptor travels in the Answer, and Send closes it. sockets_,
 * guarded by mutex_, is the only record of the detached threads, so Stop joins the acceptor, shuts
 * those sockets down and waits until the set is empty.
 */
#include "serve/copy_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/percent_decoding.h"
#include "base/text_util.h"
#include "base/write_all.h"
#include "browse/offline_names.h"
#include "serve/content_types.h"
#include "serve/copy_start_page.h"
#include "serve/served_file.h"
#include "serve/served_path.h"

namespace {

constexpr std::size_t kMaxHeaderBytes = 16384;
constexpr std::size_t kFileBlock = 65536;

struct Request {
  std::string method;
  std::string target;
  bool keepAlive = true;
  std::string range;  // the Range header's value, if it came
};

// What a request is answered with: a generated body, or `length` bytes of the file `fd` from
// `offset` (which the answer closes).
struct Answer {
  int status = 200;
  // Views, not copies: the text behind reason and type must live until Send has written the
  // header, as a string literal does.
  std::string_view reason = "OK";
  std::string_view type = "text/plain";
  std::string headers;  // further header lines, each ending in CR LF
  std::string body;
  int fd = -1;
  off_t offset = 0;
  off_t length = 0;
};

std::string SystemText(int error) { return std::generic_category().message(error); }

bool WaitReadable(int socket, int seconds) {
  pollfd waiting{socket, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&waiting, 1, seconds * 1000);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

bool SendAll(int socket, std::string_view bytes) {
  return WriteAllWith(bytes, [socket](const char* data, std::size_t size) {
    // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return;
    // without it SIGPIPE would by default end the whole process.
    return ::send(socket, data, size, MSG_NOSIGNAL);
  });
}

// Stops after `length` bytes, the number already promised in Content-Length, so what is appended
// to the file meanwhile stays out.
bool SendFileBytes(int socket, int fd, off_t offset, off_t length) {
  std::vector<char> block(kFileBlock);
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(length, kFileBlock));
    const ssize_t got = ::pread(fd, block.data(), want, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the file was cut meanwhile: the connection ends
    if (!SendAll(socket, std::string_view(block.data(), static_cast<std::size_t>(got))))
      return false;
    offset += got;
    length -= got;
  }
  return true;
}

// The request line and the header lines the server goes by; false for a malformed request.
bool ParseRequest(std::string_view header, Request& request) {
  const std::size_t lineEnd = header.find('\n');
  std::string_view line = header.substr(0, lineEnd);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t first = line.find(' ');
  const std::size_t last = line.rfind(' ');
  // Fewer than two spaces leave no room for method, target and version. Cutting at the first and
  // the last space lets the target hold spaces itself: "GET /a b HTTP/1.1" gives "/a b".
  if (first == std::string_view::npos || first == last) return false;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, last - first - 1));
  const std::string_view version = line.substr(last + 1);
  if (!BeginsWith(version, "HTTP/1.") || request.target.empty()) return false;
  request.keepAlive = version != "HTTP/1.0";
  // `at` stands on the line feed before the field. ReadRequest cuts the header off ahead of its
  // blank line, so the last field has no line feed: `next` is then npos, substr takes the rest and
  // the loop ends.
  for (std::size_t at = lineEnd; at != std::string_view::npos && at < header.size();) {
    const std::size_t next = header.find('\n', at + 1);
    const std::string_view field = TrimHtmlSpace(header.substr(at + 1, next - at - 1));
    at = next;
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = LowerCopy(TrimHtmlSpace(field.substr(0, colon)));
    const std::string value = LowerCopy(TrimHtmlSpace(field.substr(colon + 1)));
    if (name == "connection" && Contains(value, "close")) request.keepAlive = false;
    if (name == "connection" && Contains(value, "keep-alive")) request.keepAlive = true;
    if (name == "range") request.range = value;
  }
  return true;
}

// Ended covers a closed connection, a read error and kIdleSeconds of silence, none of which gets
// an answer; TooLarge is answered with 431 and Malformed with 400.
enum class Reading { Request, Ended, TooLarge, Malformed };

// The next request of a connection, from what came before it (`pending`) and what comes.
Reading ReadRequest(int socket, std::string& pending, Request& request) {
  for (;;) {
    // Searched before reading, since a client may send several requests at once: what follows the
    // blank line stays in `pending` for the next call, which may then need no recv.
    const std::size_t end = pending.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::string header = pending.substr(0, end);
      pending.erase(0, end + 4);
      request = Request();
      return ParseRequest(header, request) ? Reading::Request : Reading::Malformed;
    }
    // Tested only while no blank line has come, so a header can pass the limit by the block read
    // last: at most 16384 + 4096 bytes are held.
    if (pending.size() > kMaxHeaderBytes) return Reading::TooLarge;
    if (!WaitReadable(socket, CopyServer::kIdleSeconds)) return Reading::Ended;
    char block[4096];
    const ssize_t got = ::recv(socket, block, sizeof block, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Reading::Ended;
    pending.append(block, static_cast<std::size_t>(got));
  }
}

Answer StatusAnswer(int status, std::string_view reason) {
  Answer answer;
  answer.status = status;
  answer.reason = reason;
  answer.body = std::to_string(status) + " " + std::string(reason) + "\n";
  return answer;
}

// A number of decimal digits, nothing for anything else or a value beyond `largest`.
std::optional<off_t> DigitsValue(std::string_view digits, off_t largest) {
  if (digits.empty()) return std::nullopt;
  off_t value = 0;
  for (char c : digits) {
    // The bound is tested before multiplying, so the value cannot overflow. With `largest` 25 and
    // "2" read, a '5' passes, as (25 - 5) / 10 is 2, while a '6' fails, as (25 - 6) / 10 is 1.
    if (!IsAsciiDigit(c) || value > (largest - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The one byte range "bytes=A-B", "bytes=A-" or "bytes=-N" of a file of `size` bytes, as
// [first, end); nothing for a value that is no such range (which is then not taken: the whole
// file is sent). `unsatisfiable` when it begins beyond the file.
std::optional<std::pair<off_t, off_t>> ByteRange(std::string_view value, off_t size,
                                                 bool& unsatisfiable) {
  unsatisfiable = false;
  if (!BeginsWith(value, "bytes=") || Contains(value, ",")) return std::nullopt;
  const std::string_view spec = TrimHtmlSpace(value.substr(6));
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  constexpr off_t kLargest = static_cast<off_t>(1) << 62;
  const std::optional<off_t> first = DigitsValue(spec.substr(0, dash), kLargest);
  const std::optional<off_t> last = DigitsValue(spec.substr(dash + 1), kLargest);
  if (!first) {
    if (!last || *last == 0) return std::nullopt;
    // The last N bytes: "bytes=-200" of a 1000-byte file gives [800, 1000). An N beyond the size
    // would make the start negative, so it is held at 0 and the whole file is taken.
    return std::make_pair(std::max<off_t>(0, size - *last), size);
  }
  // Text after the dash that is no number, as in "bytes=5-x", voids the range; it must not pass
  // for the open-ended "bytes=5-".
  if (!last && dash + 1 != spec.size()) return std::nullopt;
  if (last && *last < *first) return std::nullopt;
  if (*first >= size) {
    unsatisfiable = true;
    return std::nullopt;
  }
  // The header names the last byte, the pair the end after it: "bytes=0-99" of 1000 bytes gives
  // [0, 100), and "bytes=900-5000" is cut to [900, 1000).
  return std::make_pair(*first, last ? std::min(*last + 1, size) : size);
}

// Takes over `fd`: it is closed here when the answer is an error, else handed on in the Answer for
// Send to close. Callers must not use it afterwards.
Answer FileAnswer(int fd, std::string_view name, const std::string& range) {
  Answer answer;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    ::close(fd);
    return StatusAnswer(403, "Forbidden");
  }
  answer.fd = fd;
  answer.type = ContentTypeOfName(name);
  answer.length = status.st_size;
  answer.headers = "Accept-Ranges: bytes\r\n";
  if (range.empty()) return answer;
  bool unsatisfiable = false;
  const auto taken = ByteRange(range, status.st_size, unsatisfiable);
  if (unsatisfiable) {
    ::close(fd);
    Answer refused = StatusAnswer(416, "Range Not Satisfiable");
    refused.headers = "Content-Range: bytes */" + std::to_string(status.st_size) + "\r\n";
    return refused;
  }
  if (!taken) return answer;
  answer.status = 206;
  answer.reason = "Partial Content";
  answer.offset = taken->first;
  answer.length = taken->second - taken->first;
  // Content-Range counts its last byte in, hence the - 1: [0, 100) of 1000 bytes is written "bytes
  // 0-99/1000".
  answer.headers += "Content-Range: bytes " + std::to_string(taken->first) + "-" +
                    std::to_string(taken->second - 1) + "/" + std::to_string(status.st_size) +
                    "\r\n";
  return answer;
}

std::string EscapedHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A listing of a directory that has no index page: its names (but those beginning with '.'),
// directories first, each a link.
Answer ListingAnswer(int dirFd, std::string_view shownPath) {
  // closedir also closes the descriptor given to fdopendir, so the stream gets a duplicate:
  // fstatat still needs `dirFd` below, and the caller closes it.
  const int listed = ::dup(dirFd);
  DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
  if (!dir) {
    if (listed >= 0) ::close(listed);
    return StatusAnswer(403, "Forbidden");
  }
  std::vector<std::pair<bool, std::string>> names;  // (not a directory, name)
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    struct stat status {};
    const bool directory = ::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISDIR(status.st_mode);
    names.emplace_back(!directory, std::string(name));
  }
  ::closedir(dir);
  // false sorts before true, so directories, stored with false, come first, each group in byte
  // order of its names.
  std::sort(names.begin(), names.end());
  const std::string title = "Index of " + EscapedHtml(shownPath);
  Answer answer;
  answer.type = "text/html; charset=utf-8";
  answer.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                "</title></head>\n<body><h1>" + title + "</h1>\n<ul>\n";
  for (const auto& [file, name] : names) {
    const std::string slash = file ? "" : "/";
    // The link is relative to the listing's own URL and resolves below this directory only because
    // that URL ends in '/', which the redirect in AnswerTo sees to.
    answer.body += "<li><a href=\"" + LinkComponent(name) + slash + "\">" + EscapedHtml(name) +
                   slash + "</a></li>\n";
  }
  answer.body += "</ul></body></html>\n";
  return answer;
}

// A directory asked for with its '/': its index page, else its listing.
Answer DirectoryAnswer(int dirFd, const Request& request) {
  // index.html wins over index.xhtml. Anything but a regular file under the name, a link or a
  // directory for instance, is passed over and the next choice tried. `dirFd` stays the caller's.
  for (const char* index : {"index.html", "index.xhtml"}) {
    const OpenedName page = OpenBelow(dirFd, {index});
    if (page.kind == ServedKind::File) return FileAnswer(page.fd, index, request.range);
    if (page.fd >= 0) ::close(page.fd);
  }
  const std::string path = request.target.substr(0, request.target.find_first_of("?#"));
  return ListingAnswer(dirFd, PercentDecoded(path));
}

Answer AnswerTo(int folderFd, const Request& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    Answer answer = StatusAnswer(405, "Method Not Allowed");
    answer.headers = "Allow: GET, HEAD\r\n";
    return answer;
  }
  const std::optional<ServedPath> served = ServedPathOf(request.target);
  if (!served) {
    const bool path = request.target.front() == '/';
    return path ? StatusAnswer(403, "Forbidden") : StatusAnswer(400, "Bad Request");
  }
  const OpenedName opened = OpenBelow(folderFd, served->components);
  switch (opened.kind) {
    case ServedKind::Missing:
      return StatusAnswer(404, "Not Found");
    case ServedKind::Refused:
      return StatusAnswer(403, "Forbidden");
    case ServedKind::File:
      if (served->directory) {  // "a.html/": no directory of that name
        ::close(opened.fd);
        return StatusAnswer(404, "Not Found");
      }
      return FileAnswer(opened.fd, served->components.back(), request.range);
    case ServedKind::Directory:
      break;
  }
  // Without the final '/' a page's relative links would resolve against the parent directory. The
  // slash goes in before the query: "/a?x=1" is sent on to "/a/?x=1".
  if (!served->directory) {
    ::close(opened.fd);
    const std::size_t end = request.target.find_first_of("?#");
    Answer moved = StatusAnswer(301, "Moved Permanently");
    moved.headers = "Location: " + request.target.substr(0, end) + "/" +
                    (end == std::string::npos ? "" : request.target.substr(end)) + "\r\n";
    return moved;
  }
  Answer answer = DirectoryAnswer(opened.fd, request);
  ::close(opened.fd);
  return answer;
}

// Sends the answer; false when the connection is to end.
bool Send(int socket, Answer& answer, const Request& request) {
  const off_t length = answer.fd >= 0 ? answer.length : static_cast<off_t>(answer.body.size());
  std::string header =
      "HTTP/1.1 " + std::to_string(answer.status) + " " + std::string(answer.reason) +
      "\r\nContent-Type: " + std::string(answer.type) +
      "\r\nContent-Length: " + std::to_string(length) + "\r\nCache-Control: no-cache\r\n" +
      answer.headers +
      (request.keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n") + "\r\n";
  // HEAD is told the same Content-Length as GET, though no body follows.
  const bool head = request.method == "HEAD";
  bool sent = false;
  if (answer.fd >= 0) {
    sent = SendAll(socket, header) &&
           (head || SendFileBytes(socket, answer.fd, answer.offset, answer.length));
    ::close(answer.fd);
  } else {
    if (!head) header += answer.body;
    sent = SendAll(socket, header);
  }
  return sent && request.keepAlive;
}

}  // namespace

std::unique_ptr<CopyServer> CopyServer::Start(const std::string& folder, std::uint16_t port,
                                              std::string& error) {
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    error = "cannot serve " + folder + ": " + SystemText(errno);
    return nullptr;
  }
  const int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback alone, never beyond it
  address.sin_port = htons(port);
  const int on = 1;
  socklen_t length = sizeof address;
  // The chain stops at the first call that fails, so errno belongs to that call. getsockname
  // writes the bound port back into `address`, which is how port 0 becomes the number the system
  // picked.
  if (listenFd < 0 || ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd, 64) != 0 ||
      ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + SystemText(errno);
    if (listenFd >= 0) ::close(listenFd);
    ::close(folderFd);
    return nullptr;
  }
  // From here the server owns both descriptors: the failures below just return, and its destructor
  // closes what is open.
  std::unique_ptr<CopyServer> server(new CopyServer(folderFd, listenFd, ntohs(address.sin_port)));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    error = "cannot serve " + folder + ": " + SystemText(errno);
    return nullptr;
  }
  // Set before the thread starts, because AcceptLoop polls wakeRead_ without a lock.
  server->wakeRead_ = wake[0];
  server->wakeWrite_ = wake[1];
  try {
    server->acceptor_ = std::thread([raw = server.get()] { raw->AcceptLoop(); });
  } catch (const std::system_error& failure) {
    error = "cannot serve " + folder + ": " + failure.what();
    return nullptr;
  }
  return server;
}

CopyServer::CopyServer(int folderFd, int listenFd, std::uint16_t port)
    : folderFd_(folderFd), listenFd_(listenFd), port_(port) {}

// Stop comes first: the threads use these descriptors until it has waited for them, and a closed
// number could be given to another file.
CopyServer::~CopyServer() {
  Stop();
  for (int fd : {wakeRead_, wakeWrite_, listenFd_, folderFd_})
    if (fd >= 0) ::close(fd);
}

std::string CopyServer::UrlOf(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string CopyServer::StartPageUrl() const { return UrlOf(CopyStartPath(folderFd_)); }

// Must not be called from one of the server's own threads, which it waits for. A later call finds
// stopped_ set and returns at once, so the destructor may follow an explicit Stop.
void CopyServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    stopping_ = true;
  }
  if (wakeWrite_ >= 0) {
    const char wake = 1;
    // The byte is never read, so the pipe stays readable and whichever poll AcceptLoop is in or
    // reaches next sees it.
    while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
    }
  }
  // Joined without the lock, which TakeConnection may be waiting for, and before the sockets are
  // shut down, so that no new one can enter the set afterwards.
  if (acceptor_.joinable()) acceptor_.join();
  std::unique_lock lock(mutex_);
  // Each connection's thread sees its socket shut and ends.
  for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
  // The wait gives the lock up while it sleeps, which lets ConnectionEnded take the sockets out.
  ended_.wait(lock, [this] { return sockets_.empty(); });
}

void CopyServer::AcceptLoop() {
  for (;;) {
    pollfd waiting[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(waiting, 2, -1) < 0 && errno != EINTR) return;
    // Looked at before the listening socket, so a stop wins over connections still queued. After
    // an interrupted poll both revents are still 0, and the loop goes round again.
    if (waiting[1].revents != 0) return;
    if ((waiting[0].revents & POLLIN) == 0) continue;
    const int socket = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket >= 0) {
      TakeConnection(socket);
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // No descriptor to take it with now: a pause before the next try, or the stop.
      pollfd wake{wakeRead_, POLLIN, 0};
      // The connection not taken stays queued and keeps listenFd_ readable, so without a pause the
      // loop would spin. Waiting on the pipe rather than sleeping lets Stop break in.
      if (::poll(&wake, 1, 100) > 0) return;
    }
  }
}

void CopyServer::TakeConnection(int socket) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_ && sockets_.size() < static_cast<std::size_t>(kMaxConnections)) {
      // Entered before its thread starts and with the lock held, so Stop cannot miss a running
      // thread, nor ConnectionEnded erase the socket before it is in. If no thread can be started,
      // the entry is withdrawn and 503 sent.
      sockets_.insert(socket);
      try {
        std::thread([this, socket] { ServeConnection(socket); }).detach();
        return;
      } catch (const std::system_error&) {
        sockets_.erase(socket);
      }
    }
  }
  Answer busy = StatusAnswer(503, "Service Unavailable");
  Request request;
  request.keepAlive = false;
  Send(socket, busy, request);
  ::close(socket);
}

void CopyServer::ServeConnection(int socket) {
  // Bounds a blocked send, as ReadRequest bounds its waits: a client that stops reading would
  // otherwise hold this thread and its place among kMaxConnections.
  const timeval sendTimeout{kIdleSeconds, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  std::string pending;
  for (bool open = true; open;) {
    Request request;
    const Reading reading = ReadRequest(socket, pending, request);
    if (reading == Reading::Ended) break;
    if (reading != Reading::Request) {
      Answer refused = reading == Reading::TooLarge
                           ? StatusAnswer(431, "Request Header Fields Too Large")
                           : StatusAnswer(400, "Bad Request");
      // After a header that could not be taken there is no telling where the next request starts.
      request.keepAlive = false;
      Send(socket, refused, request);
      break;
    }
    Answer answer = AnswerTo(folderFd_, request);
    open = Send(socket, answer, request);
  }
  ConnectionEnded(socket);
}

void CopyServer::ConnectionEnded(int socket) {
  {
    // Out of the set before it is closed, so that Stop never shuts a number reused meanwhile;
    // nothing of the server is touched after the lock is given up.
    std::lock_guard lock(mutex_);
    sockets_.erase(socket);
    ended_.notify_all();
  }
  ::close(socket);
}
