/*
 * Carries DevTools messages over one socket as NUL-ended JSON. Any thread may write, one message
 * at a time under sendMutex_; the reading thread splits what arrives and routes it by session,
 * then by id, and gives the rest to the event handler. mutex_ guards the inboxes and the awaited
 * answers. When the connection ends, ended_ is set and every wait is woken.
 */
#include "engine/render/devtools_pipe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/write_all.h"

void DevToolsInbox::Put(Json message) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    messages_.push_back(std::move(message));
  }
  changed_.notify_all();
}

void DevToolsInbox::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

// Messages queued before Close are still handed out; only an empty inbox gives nothing, and
// Closed() then tells an ended connection from a wait that timed out.
std::optional<Json> DevToolsInbox::Take(SteadyTime until) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, until, [this] { return closed_ || !messages_.empty(); });
  if (messages_.empty()) return std::nullopt;
  Json message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

bool DevToolsInbox::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// The thread starts here and uses the other members at once, so reader_ must stay the last one
// declared.
DevToolsPipe::DevToolsPipe(int socket, std::function<void(DevToolsPipe&, const Json&)> events)
    : socket_(socket), events_(std::move(events)), reader_([this] { ReadMessages(); }) {}

DevToolsPipe::~DevToolsPipe() {
  ::shutdown(socket_, SHUT_RDWR);  // the reader's receive ends
  // Joined before the close, so that the reader never receives on a descriptor number that has
  // been given to something else.
  reader_.join();
  ::close(socket_);
}

int DevToolsPipe::Send(const std::string& method, const Json& params, const std::string& session) {
  const int id = nextId_++;
  Write(id, method, params, session);
  return id;
}

void DevToolsPipe::Write(int id, const std::string& method, const Json& params,
                         const std::string& session) {
  Json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!session.empty()) message["sessionId"] = session;
  // Invalid UTF-8 is replaced instead of throwing. The dump escapes control characters, so the NUL
  // added below is the only one in the message.
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  text.push_back('\0');
  // Held for the whole message, or the bytes of two threads could mix.
  std::lock_guard lock(sendMutex_);
  if (ended_) return;
  // A browser that has gone fails the send (without SIGPIPE); its end shows on the reader.
  WriteAllWith(text, [this](const char* data, std::size_t size) {
    return ::send(socket_, data, size, MSG_NOSIGNAL);
  });
}

std::optional<Json> DevToolsPipe::Call(const std::string& method, const Json& params,
                                       SteadyTime until) {
  // The slot is made before the command goes, so that the answer always finds it.
  const int id = nextId_++;
  {
    std::lock_guard lock(mutex_);
    browserAnswers_.emplace(id, std::nullopt);
  }
  Write(id, method, params, {});
  std::unique_lock lock(mutex_);
  // If the connection has already ended, Write sent nothing and this returns at once.
  answered_.wait_until(lock, until, [&] { return ended_ || browserAnswers_.at(id).has_value(); });
  std::optional<Json> answer = std::move(browserAnswers_.at(id));
  // An answer that comes after the time limit finds no slot, and Dispatch drops it.
  browserAnswers_.erase(id);
  if (!answer || !answer->contains("result")) return std::nullopt;
  return std::move((*answer)["result"]);
}

// Either the session's driver or the reader may ask first; both get the same inbox.
std::shared_ptr<DevToolsInbox> DevToolsPipe::InboxOf(const std::string& session) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<DevToolsInbox>& inbox = inboxes_[session];
  if (!inbox) {
    inbox = std::make_shared<DevToolsInbox>();
    // EndConnection closes only the inboxes it finds, so one made later has to start closed or its
    // Take would wait out its full time.
    if (ended_) inbox->Close();
  }
  return inbox;
}

void DevToolsPipe::Forget(const std::string& session) {
  std::lock_guard lock(mutex_);
  inboxes_.erase(session);
}

bool DevToolsPipe::AwaitEnd(SteadyTime until) {
  std::unique_lock lock(mutex_);
  return answered_.wait_until(lock, until, [this] { return ended_.load(); });
}

void DevToolsPipe::ReadMessages() {
  std::string pending;
  char block[65536];
  for (;;) {
    const ssize_t got = ::recv(socket_, block, sizeof block, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(block, static_cast<std::size_t>(got));
    std::size_t begin = 0;
    // One receive may hold several messages or part of one: from "{a}", NUL, "{b" the first is
    // dispatched and "{b" stays in `pending` for the next block.
    for (std::size_t end; (end = pending.find('\0', begin)) != std::string::npos; begin = end + 1)
      Dispatch(pending.substr(begin, end - begin));
    pending.erase(0, begin);
  }
  EndConnection();
}

void DevToolsPipe::Dispatch(const std::string& text) {
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return;  // nothing the protocol sends
  // Looked at before the id, since answers within a session carry an id too and belong in its
  // inbox.
  if (const auto session = message.find("sessionId");
      session != message.end() && session->is_string()) {
    InboxOf(session->get<std::string>())->Put(std::move(message));
    return;
  }
  if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    {
      std::lock_guard lock(mutex_);
      const auto waiting = browserAnswers_.find(id->get<int>());
      if (waiting == browserAnswers_.end()) return;  // nobody waits for it
      waiting->second = std::move(message);
    }
    answered_.notify_all();
    return;
  }
  // Called without mutex_ held, so the handler can use the pipe to send.
  if (events_) events_(*this, message);
}

void DevToolsPipe::EndConnection() {
  std::map<std::string, std::shared_ptr<DevToolsInbox>> inboxes;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that neither a waiter in Call or AwaitEnd nor a new inbox can miss it.
    ended_ = true;
    inboxes = inboxes_;
  }
  for (auto& [session, inbox] : inboxes) inbox->Close();
  answered_.notify_all();
}
