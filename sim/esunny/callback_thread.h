// The thread on which an Esunny stand-in object runs its requests and calls its client's
// callbacks: tasks run one at a time, in the order they were posted, so the client sees
// answers and pushes in the order the back end sent them.
//
// Threads: Post and Deliver from any thread; Stop from any thread but the one running a
// task (a task asks for the end with StopFromTask instead).
#pragma once

#include <atomic>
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
  // Runs the task at once on the calling thread when nothing is queued or running (no
  // hop to this thread on a push's way to the client), else queues it. Either way it runs
  // after every task before it and alone. Dropped once the thread is stopping.
  void Deliver(Task task);
  // Ends the thread: the task running on it finishes, the tasks still queued are dropped.
  // Returns once the thread has ended (a task delivered on another thread may still run).
  void Stop();
  // From a task: the thread ends after the tasks running, and then runs after_end on its
  // way out (the owner frees itself there). The thread is detached.
  void StopFromTask(Task after_end);
  bool stopping() const;
  // True on the thread running a task (this thread, or one delivering).
  bool on_thread() const {
    std::thread::id self = std::this_thread::get_id();
    return self == thread_id_.load() || self == delivering_.load();
  }

 private:
  void Run();

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  bool running_ = false;  // a task runs (here or delivered on another thread)
  bool stop_ = false;
  Task after_end_;
  std::atomic<std::thread::id> thread_id_{};
  std::atomic<std::thread::id> delivering_{};  // the thread running a delivered task
  std::thread thread_;                         // last: started once the members above exist
};

}  // namespace esunny
