/*
 * Reads a list of start pages in two steps: the whole input into memory, then its bytes into
 * trimmed URLs with line numbers. A failed read thus yields a complaint and leaves the caller's
 * `urls` as they were.
 */
#include "cli/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/text_util.h"

namespace {

// Every byte of the descriptor to its end; the errno of a failed read, else 0.
int ReadAll(int fd, std::string& bytes) {
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    bytes.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::vector<InputUrl> ReadInputUrls(std::string_view bytes) {
  std::vector<InputUrl> urls;
  std::size_t number = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    // Counted before the line is judged, so skipped lines count too: a URL after one comment and
    // one blank line has number 3.
    ++number;
    line = line.substr(0, line.find('\0'));
    line = TrimWhiteSpace(line);
    if (line.empty() || line.front() == '#') continue;
    urls.push_back({std::string(line), number});
  }
  return urls;
}

bool ReadInputFile(const std::string& name, std::vector<InputUrl>& urls, std::string& complaint) {
  const bool standardInput = name == "-";
  const int fd = standardInput ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes;
  const int error = fd < 0 ? errno : ReadAll(fd, bytes);
  // The error is saved by now, so close cannot overwrite it; standard input was not opened here
  // and stays open.
  if (fd >= 0 && !standardInput) ::close(fd);
  if (error != 0) {
    complaint = "cannot read " + name + ": " + std::generic_category().message(error);
    return false;
  }
  urls = ReadInputUrls(bytes);
  return true;
}
