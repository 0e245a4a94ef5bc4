#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "net/byte_stream.h"

// A byte stream that plays a script instead of a connection, so that a test decides exactly what
// each receive brings: every piece given is what one receive hands out (a receive that asks for
// less takes the piece's start and leaves the rest for the next one; no receive ever joins two
// pieces), and an outcome stands for one receive that ends that way, a time-out say, without
// any wait (an empty piece is left out). Once the script is played every receive gives Closed. A
// peek shows what the next receive would give without taking it, except that it uses up an outcome
// it meets. Every piece and outcome of the script has come already: a set cancel flag is
// answered with Cancelled only where the script stands for a wait (a TimedOut outcome, or a
// Cancelled one), as the real streams answer it only where they would wait. What is sent is
// kept.
//
//   ScriptedStream stream;
//   stream.Give("HTTP/1.0 200 OK\r\n\r\n").Give("abc").Answer(ReceiveOutcome::TimedOut);
//
// A Failed outcome may carry the failure that LastFailure then gives and the errno the receive
// gives with it (Fail); Answer(Failed) gives an unknown one.
class ScriptedStream final : public ByteStream {
 public:
  ScriptedStream& Give(std::string bytes);
  ScriptedStream& Answer(ReceiveOutcome outcome);
  ScriptedStream& Fail(ReceiveFailure failure, int error = 0);

  ReceiveResult Receive(char* buffer, std::size_t size, const std::atomic<int>* cancel) override;
  ReceiveResult Peek(char* buffer, std::size_t size, const std::atomic<int>* cancel) override;
  void Send(const std::string& data) override { sent_ += data; }
  ReceiveFailure LastFailure() const override { return lastFailure_; }

  // One call asked of the stream: a peek or a receive, the bytes asked for and what it gave.
  struct Call {
    bool peek;
    std::size_t asked;
    ReceiveOutcome outcome;
    std::size_t given;
  };
  const std::vector<Call>& calls() const { return calls_; }
  const std::string& sent() const { return sent_; }
  // Every byte not received yet, without calling the stream: what a reader left behind.
  std::string Unread() const;

 private:
  struct Step {
    std::string bytes;  // what is left of a piece
    ReceiveOutcome outcome;
    ReceiveFailure failure;  // with Failed
    int error = 0;           // with Failed: the errno given
  };
  ReceiveResult Take(char* buffer, std::size_t size, const std::atomic<int>* cancel, bool peek);

  std::vector<Step> steps_;
  std::size_t next_ = 0;  // steps_[next_] is played next
  std::vector<Call> calls_;
  std::string sent_;
  ReceiveFailure lastFailure_;
};
