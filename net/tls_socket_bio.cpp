/*
 * Gives OpenSSL a BIO whose callbacks do plain send and recv on a socket and note the outcome in a
 * SocketBioState attached to that BIO. NewSocketBio allocates the state and Destroy frees it with
 * the BIO. The accessors at the end read those notes, so a TLS stream can tell a socket error from
 * a cut end after an OpenSSL call has failed.
 */
#include "net/tls_socket_bio.h"

#include <sys/socket.h>

#include <cerrno>

namespace {

struct SocketBioState {
  int socket;
  int error = 0;
  bool atEnd = false;  // a receive saw the peer's end: OpenSSL asks this to tell a cut stream
  bool receivedSinceSend = false;
};

SocketBioState* StateOf(BIO* bio) { return static_cast<SocketBioState*>(BIO_get_data(bio)); }

// EINTR counts as a would-wait: an interrupted call moved no bytes and can simply be repeated.
bool WouldWait(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int Write(BIO* bio, const char* data, int size) {
  SocketBioState* state = StateOf(bio);
  // A retry flag left from an earlier call would make OpenSSL take a hard failure for a
  // would-wait.
  BIO_clear_retry_flags(bio);
  ssize_t sent = ::send(state->socket, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  if (sent > 0) state->receivedSinceSend = false;
  if (sent >= 0) return static_cast<int>(sent);
  if (WouldWait(errno))
    BIO_set_retry_write(bio);
  else
    state->error = errno;
  return -1;
}

int Read(BIO* bio, char* data, int size) {
  SocketBioState* state = StateOf(bio);
  BIO_clear_retry_flags(bio);
  ssize_t got = ::recv(state->socket, data, static_cast<std::size_t>(size), 0);
  if (got > 0) {
    state->receivedSinceSend = true;
    return static_cast<int>(got);
  }
  if (got == 0) {
    state->atEnd = true;
    return 0;
  }
  if (WouldWait(errno))
    BIO_set_retry_read(bio);
  else
    state->error = errno;
  return -1;
}

long Control(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      // Nothing is buffered here, but OpenSSL flushes during the handshake and takes 0 as a
      // failure.
      return 1;
    case BIO_CTRL_EOF:
      return StateOf(bio)->atEnd ? 1 : 0;
    default:
      return 0;
  }
}

int Destroy(BIO* bio) {
  delete StateOf(bio);
  BIO_set_data(bio, nullptr);
  BIO_set_init(bio, 0);
  return 1;
}

BIO_METHOD* MakeMethod() {
  BIO_METHOD* method =
      BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket without SIGPIPE");
  if (method == nullptr) return nullptr;
  BIO_meth_set_write(method, Write);
  BIO_meth_set_read(method, Read);
  BIO_meth_set_ctrl(method, Control);
  BIO_meth_set_destroy(method, Destroy);
  return method;
}

}  // namespace

BIO* NewSocketBio(int socket) {
  // Made once, on the first call, and shared by every BIO; if that fails, each later call returns
  // null too.
  static BIO_METHOD* const method = MakeMethod();
  if (method == nullptr) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio == nullptr) return nullptr;
  BIO_set_data(bio, new SocketBioState{socket});
  // OpenSSL refuses reads and writes on a BIO not marked as initialised.
  BIO_set_init(bio, 1);
  return bio;
}

int SocketBioError(BIO* bio) { return bio ? StateOf(bio)->error : 0; }

bool SocketBioReceivedSinceSend(BIO* bio) { return bio && StateOf(bio)->receivedSinceSend; }
