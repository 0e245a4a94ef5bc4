#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

// A small static server of an offline copy's folder, so that a browser reads the copy over
// http as it read the site: what file: URLs refuse (a search page's index fetched by a script,
// module scripts, SVG sprites in <use>, <track>) works there as online. It is no crawl: it
// only reads the folder, takes no lock and writes nothing, so it may serve a copy while a run is
// making it.
//
// It listens on 127.0.0.1 alone, never beyond loopback, and answers GET and HEAD with HTTP/1.1
// on connections kept open: a file with the Content-Type of its name (content_types.h) and
// single byte ranges of it (media seek by them), a directory's index.html (or index.xhtml), a
// listing of a directory without one, a redirect to "D/" for a directory asked for as "D". What
// a request names is found below the folder by served_path.h and served_file.h: a path that
// would leave it ("..", however escaped), a symbolic link or anything but a file or directory is
// refused with 403, a name the folder lacks is 404. Each connection has a thread of its own, at
// most kMaxConnections at once (more are answered 503), and one that sends nothing for
// kIdleSeconds is closed.
class CopyServer {
 public:
  static constexpr int kMaxConnections = 64;
  static constexpr int kIdleSeconds = 10;

  // Serves `folder` on 127.0.0.1 at `port`, 0 for one the system picks. Nothing with `error`
  // set ("cannot listen on 127.0.0.1:8080: Address already in use") when it cannot.
  static std::unique_ptr<CopyServer> Start(const std::string& folder, std::uint16_t port,
                                           std::string& error);
  ~CopyServer();
  CopyServer(const CopyServer&) = delete;
  CopyServer& operator=(const CopyServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" and the path.
  std::string UrlOf(std::string_view path) const;
  // The URL of the copy's start page (copy_start_page.h), as the folder says now.
  std::string StartPageUrl() const;
  // Stops listening, ends every connection and waits for their threads; the destructor does
  // the same.
  void Stop();

 private:
  CopyServer(int folderFd, int listenFd, std::uint16_t port);
  void AcceptLoop();
  void TakeConnection(int socket);
  void ServeConnection(int socket);
  void ConnectionEnded(int socket);

  const int folderFd_;
  const int listenFd_;
  const std::uint16_t port_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::set<int> sockets_;  // of the connections being served
  bool stopping_ = false;
  bool stopped_ = false;
};
