/*
 * Forwards calls to the stream below, telling the tap of a send before it goes out and of a
 * receive once its outcome is known.
 */
#include "net/tap_stream.h"

ReceiveResult TapStream::Receive(char* buffer, std::size_t size, const std::atomic<int>* cancel) {
  const ReceiveResult got = below_.Receive(buffer, size, cancel);
  if (got.outcome == ReceiveOutcome::Data)
    tap_.Received(buffer, got.bytes);
  else if (got.outcome != ReceiveOutcome::Cancelled)
    tap_.Ended(got.outcome);
  return got;
}

void TapStream::Send(const std::string& data) {
  tap_.Sent(data);
  below_.Send(data);
}
