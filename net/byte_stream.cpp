#include "net/byte_stream.h"

#include <sys/socket.h>

#include <cerrno>
#include <system_error>

ReceiveFailure FailureOfError(int error) {
  if (error == 0) return {};
  const std::string reason = std::generic_category().message(error);
  if (error == ECONNRESET) return {ReceiveFailure::Kind::Reset, reason};
  return {ReceiveFailure::Kind::System, reason};
}

ReceiveResult SocketStream::ReceiveWith(char* buffer, std::size_t size, int flags,
                                        const std::atomic<int>* cancel) {
  const FirstLook firstLook = sentSinceReceive_ ? FirstLook::WaitFirst : FirstLook::TakeWhatHasCome;
  const ReceiveResult got =
      ReceiveSome(socket_, buffer, size, flags, cancel, receiveTimeoutMs_, firstLook, keptOpen_);
  if (got.outcome != ReceiveOutcome::Cancelled) sentSinceReceive_ = false;
  if (got.outcome == ReceiveOutcome::Failed) lastFailure_ = FailureOfError(got.error);
  return got;
}

ReceiveResult SocketStream::Receive(char* buffer, std::size_t size,
                                    const std::atomic<int>* cancel) {
  return ReceiveWith(buffer, size, 0, cancel);
}

ReceiveResult SocketStream::Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) {
  return ReceiveWith(buffer, size, MSG_PEEK, cancel);
}

void SocketStream::Send(const std::string& data) {
  SendAll(socket_, data);
  sentSinceReceive_ = true;
}

bool SocketStream::DataWaiting() {
  char byte;
  return ::recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}
