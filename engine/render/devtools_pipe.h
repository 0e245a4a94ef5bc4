#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;
using SteadyTime = std::chrono::steady_clock::time_point;

// The messages of one DevTools session (a page the browser shows), answers and events alike, in
// the order they came, for the one thread that drives the session. Other threads may put notes
// of their own in (a request answered).
class DevToolsInbox {
 public:
  void Put(Json message);
  // The connection ended: no message comes any more, and every wait ends at once.
  void Close();
  // The next message; nothing when `until` passed first or the connection ended.
  std::optional<Json> Take(SteadyTime until);
  bool Closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Json> messages_;
  bool closed_ = false;
};

// The browser's end of the DevTools protocol over a pipe: commands are JSON objects, each ended
// by a NUL byte, written to the browser; answers and events come back the same way. One thread
// reads what comes and hands it on: a session's messages to its inbox, the answers to commands
// of the browser itself to whoever waits for them, the browser's own events to the handler.
// Commands may be sent from any thread.
class DevToolsPipe {
 public:
  // `socket` is a stream socket connected to the browser (both its ends of the pipe); the pipe
  // owns it. `events` is called on the reading thread with each event of the browser itself.
  DevToolsPipe(int socket, std::function<void(DevToolsPipe&, const Json&)> events);
  ~DevToolsPipe();
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  // Sends a command to the browser (no session) or to a session; its id, which the answer
  // carries. Nothing is sent once the connection has ended.
  int Send(const std::string& method, const Json& params, const std::string& session = {});
  // Sends a command to the browser itself and waits for its answer: the "result" object, or
  // nothing when the browser answered with an error, `until` passed or the connection ended.
  std::optional<Json> Call(const std::string& method, const Json& params, SteadyTime until);
  // The inbox of a session, made at the first ask.
  std::shared_ptr<DevToolsInbox> InboxOf(const std::string& session);
  void Forget(const std::string& session);
  // The browser has closed its end (it ended, or was ended).
  bool Ended() const { return ended_.load(); }
  // Waits until the browser has closed its end, for at most until `until`.
  bool AwaitEnd(SteadyTime until);

 private:
  void Write(int id, const std::string& method, const Json& params, const std::string& session);
  void ReadMessages();
  void Dispatch(const std::string& text);
  void EndConnection();

  const int socket_;
  const std::function<void(DevToolsPipe&, const Json&)> events_;
  std::atomic<int> nextId_{1};
  std::atomic<bool> ended_{false};
  std::mutex sendMutex_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::map<std::string, std::shared_ptr<DevToolsInbox>> inboxes_;
  std::map<int, std::optional<Json>> browserAnswers_;  // the answers waited for, by id
  std::thread reader_;
};
