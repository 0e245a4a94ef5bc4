#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "net/byte_stream.h"

// What is told of the bytes that pass a TapStream, in the order they pass: every request sent
// and every byte received, as the stream below gave them, before any framing is taken out.
class StreamTap {
 public:
  virtual ~StreamTap() = default;
  virtual void Sent(std::string_view bytes) = 0;
  virtual void Received(const char* data, std::size_t size) = 0;
  // A receive of the stream below gave no data: the peer closed the connection (Closed), it
  // failed (Failed) or nothing came within the receive time-out (TimedOut). A cancelled wait is
  // not told.
  virtual void Ended(ReceiveOutcome outcome) = 0;
};

// A stream that passes everything to the stream below unchanged and tells `tap` of each byte
// sent and received on the way, so a record of a connection's bytes can be kept without the
// request, the header reader or the body receive knowing of it. A peek tells nothing: the bytes
// it shows are told when they are received.
class TapStream final : public ByteStream {
 public:
  TapStream(ByteStream& below, StreamTap& tap) : below_(below), tap_(tap) {}

  ReceiveResult Receive(char* buffer, std::size_t size, const std::atomic<int>* cancel) override;
  ReceiveResult Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) override {
    return below_.Peek(buffer, size, cancel);
  }
  void Send(const std::string& data) override;
  ReceiveFailure LastFailure() const override { return below_.LastFailure(); }
  bool DataWaiting() override { return below_.DataWaiting(); }

 private:
  ByteStream& below_;
  StreamTap& tap_;
};
