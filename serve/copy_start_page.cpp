/*
 * Finds the page a browser should open first by looking in the folder's log. ReadLog fetches the
 * text, and CopyStartPath turns the file named by the last matching line into a URL path, then
 * puts it through the same ServedPathOf and OpenBelow as a request. Whatever fails on the way
 * gives "/".
 */
#include "serve/copy_start_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "base/regular_file.h"
#include "browse/offline_names.h"
#include "serve/served_file.h"
#include "serve/served_path.h"

namespace {

constexpr std::string_view kStartPageLine = "Offline Copy Start Page: ";
// The most of qr.log that is read: the line comes at the end of a run's log.
constexpr std::size_t kMaxLogBytes = 64u << 20;

// A log that cannot be opened gives an empty string, which CopyStartPath treats like a log without
// the line.
std::string ReadLog(int folderFd) {
  const int fd = KeepIfRegularFile(
      ::openat(folderFd, "qr.log", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  std::string bytes;
  if (fd < 0) return bytes;
  char block[65536];
  for (ssize_t got; bytes.size() < kMaxLogBytes && (got = ::read(fd, block, sizeof block)) > 0;)
    bytes.append(block, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

}  // namespace

std::string CopyStartPath(int folderFd) {
  const std::string log = ReadLog(folderFd);
  const std::size_t at = log.rfind(kStartPageLine);
  if (at == std::string::npos) return "/";
  const std::size_t begin = at + kStartPageLine.size();
  // On a line without a line feed, find gives npos and substr takes the rest of the log.
  std::string_view file = std::string_view(log).substr(begin, log.find('\n', begin) - begin);
  while (!file.empty() && (file.back() == '\r' || file.back() == ' ')) file.remove_suffix(1);
  // The file's names as a link writes them, each checked as a request's would be.
  std::string path;
  std::size_t start = 0;
  while (start <= file.size()) {
    std::size_t end = file.find('/', start);
    if (end == std::string_view::npos) end = file.size();
    path += '/' + LinkComponent(file.substr(start, end - start));
    start = end + 1;
  }
  const std::optional<ServedPath> served = ServedPathOf(path);
  if (!served) return "/";
  // Opened only to learn its kind, so the descriptor is closed at once.
  const OpenedName opened = OpenBelow(folderFd, served->components);
  if (opened.fd >= 0) ::close(opened.fd);
  return opened.kind == ServedKind::File ? path : "/";
}
