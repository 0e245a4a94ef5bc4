#include "net/byte_stream.h"

#include <sys/socket.h>

ReceiveResult SocketStream::Receive(char* buffer, std::size_t size,
                                    const std::atomic<int>* cancel) {
  return ReceiveSome(socket_, buffer, size, 0, cancel);
}

ReceiveResult SocketStream::Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) {
  return ReceiveSome(socket_, buffer, size, MSG_PEEK, cancel);
}

void SocketStream::Send(const std::string& data) { SendAll(socket_, data); }
