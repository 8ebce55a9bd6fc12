// The thread on which an Esunny stand-in object runs its requests and calls its client's
// callbacks: tasks run one at a time, in the order they were posted, so the client sees
// answers and pushes in the order the back end sent them.
//
// Threads: Post from any thread; Stop from any thread but this one's own (a task asks
// for the end with StopFromTask instead).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace esunny {

class CallbackThread {
 public:
  using Task = std::function<void()>;

  CallbackThread();
  // Stops the thread (Stop) unless a task already ended it.
  ~CallbackThread();
  CallbackThread(const CallbackThread&) = delete;
  CallbackThread& operator=(const CallbackThread&) = delete;

  // Queues a task; dropped once the thread is stopping.
  void Post(Task task);
  // Ends the thread: the task running finishes, the tasks still queued are dropped.
  // Returns once the thread has ended.
  void Stop();
  // From a task: the thread ends after this task, and then runs after_end on its way out
  // (the owner frees itself there). The thread is detached.
  void StopFromTask(Task after_end);
  bool stopping() const;
  // From a task: waits up to ms or until the thread is stopping; true when stopping.
  bool WaitStopping(int ms);
  bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Run();

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  bool stop_ = false;
  Task after_end_;
  std::thread thread_;  // last: started once the members above exist
};

}  // namespace esunny
