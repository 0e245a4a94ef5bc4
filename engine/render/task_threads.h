#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads that run the tasks given to them, in the order given, each task on whichever
// thread is free: the fetches for the requests of the pages being rendered, so that a tab goes
// on with its page while what it asked for comes.
class TaskThreads {
 public:
  explicit TaskThreads(int threads);
  // Runs what is still waiting, then joins the threads: tasks are to end soon once cancelled.
  ~TaskThreads();
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;

  void Run(std::function<void()> task);

 private:
  void Serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};
