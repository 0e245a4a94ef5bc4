#include "net/read_ahead_stream.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// A stream below that gives scripted receives, one a call, and records the sizes asked for.
class ScriptedStream final : public ByteStream {
 public:
  // The bytes count only when the outcome is Data, and they are copied whole, so they must fit
  // into the receive that takes the step.
  struct Step {
    ReceiveOutcome outcome;
    std::string bytes;
  };
  explicit ScriptedStream(std::deque<Step> steps) : steps_(std::move(steps)) {}

  // The cancel flag is ignored, so a Cancelled that is not in the script comes from
  // ReadAheadStream itself. A script that has run out reads as a closed connection.
  ReceiveResult Receive(char* buffer, std::size_t size, const std::atomic<int>*) override {
    asked.push_back(size);
    if (steps_.empty()) return {ReceiveOutcome::Closed, 0};
    Step step = steps_.front();
    steps_.pop_front();
    if (step.outcome != ReceiveOutcome::Data) return {step.outcome, 0};
    EXPECT_LE(step.bytes.size(), size) << "the script gives more than was asked for";
    step.bytes.copy(buffer, step.bytes.size());
    return {ReceiveOutcome::Data, step.bytes.size()};
  }
  ReceiveResult Peek(char*, std::size_t, const std::atomic<int>*) override {
    ADD_FAILURE() << "the stream below is never peeked at";
    return {ReceiveOutcome::Failed, 0};
  }
  void Send(const std::string& data) override { sent += data; }

  std::vector<std::size_t> asked;
  std::string sent;

 private:
  std::deque<Step> steps_;
};

std::string Peeked(ByteStream& stream, std::size_t size) {
  std::string bytes(size, '\0');
  const ReceiveResult got = stream.Peek(bytes.data(), size, nullptr);
  return got.outcome == ReceiveOutcome::Data ? bytes.substr(0, got.bytes) : "<none>";
}

std::string Received(ByteStream& stream, std::size_t size) {
  std::string bytes(size, '\0');
  const ReceiveResult got = stream.Receive(bytes.data(), size, nullptr);
  return got.outcome == ReceiveOutcome::Data ? bytes.substr(0, got.bytes) : "<none>";
}

TEST(ReadAheadStreamTest, APeekReceivesABlockThatLaterPeeksAndReceivesUseUp) {
  ScriptedStream below({{ReceiveOutcome::Data, "HEADER|body"}, {ReceiveOutcome::Data, "more"}});
  ReadAheadStream stream(below);
  EXPECT_EQ(Peeked(stream, 4), "HEAD");
  EXPECT_EQ(Peeked(stream, 100), "HEADER|body");  // shown again, and no more than came
  EXPECT_EQ(Received(stream, 7), "HEADER|");
  EXPECT_EQ(Peeked(stream, 100), "body");
  EXPECT_EQ(Received(stream, 100), "body");  // what waits, without waiting for more
  // A single entry after five calls: the first peek asked for a block, and the rest was served
  // from it.
  EXPECT_EQ(below.asked, std::vector<std::size_t>{ReadAheadStream::kBlockSize});
  EXPECT_EQ(Received(stream, 100), "more");  // used up: the receive goes below
  // With nothing kept, a receive passes on its own size, 100, instead of fetching a block.
  EXPECT_EQ(below.asked, (std::vector<std::size_t>{ReadAheadStream::kBlockSize, 100}));
  stream.Send("GET");
  EXPECT_EQ(below.sent, "GET");
}

TEST(ReadAheadStreamTest, WhatEndsAReceiveBelowEndsThePeek) {
  for (ReceiveOutcome outcome : {ReceiveOutcome::Closed, ReceiveOutcome::Failed,
                                 ReceiveOutcome::TimedOut, ReceiveOutcome::Cancelled}) {
    SCOPED_TRACE(static_cast<int>(outcome));
    ScriptedStream below({{outcome, ""}, {ReceiveOutcome::Data, "late"}});
    ReadAheadStream stream(below);
    char byte = 0;
    EXPECT_EQ(stream.Peek(&byte, 1, nullptr).outcome, outcome);
    EXPECT_EQ(Received(stream, 10), "late");  // nothing was kept from the failed peek
  }
}

// A cancel ends a wait, not what has come: the bytes that wait here are given while the flag is
// set, and only the receive that has to go below for more is answered there (Cancelled, where
// the stream below would wait).
TEST(ReadAheadStreamTest, ACancelEndsTheWaitButGivesTheBytesThatWait) {
  ScriptedStream below({{ReceiveOutcome::Data, "waiting"}, {ReceiveOutcome::Cancelled, ""}});
  ReadAheadStream stream(below);
  ASSERT_EQ(Peeked(stream, 3), "wai");
  std::atomic<int> cancel{1};
  char bytes[8];
  EXPECT_EQ(stream.Peek(bytes, sizeof bytes, &cancel).bytes, 7u);
  const ReceiveResult got = stream.Receive(bytes, sizeof bytes, &cancel);
  EXPECT_EQ(got.outcome, ReceiveOutcome::Data);
  EXPECT_EQ(std::string(bytes, got.bytes), "waiting");
  EXPECT_EQ(stream.Receive(bytes, sizeof bytes, &cancel).outcome, ReceiveOutcome::Cancelled);
}

}  // namespace
