// simbridge::DispatchThread: the thread on which a stand-in library runs its blocking
// calls to the broker and delivers its callbacks. Jobs run one at a time, whichever
// thread runs them.
//
// Two queues feed it. Events (flow records, session changes) come from the link's thread
// and always run before the next request, so a callback sees the returns in the order
// the broker sent them. Requests come from the client's threads and may block (a
// Session::Call); while one waits, the link's thread keeps queueing events, and the
// request may run what has arrived so far with RunEvents. A client may call back into
// the library from inside a callback: its request only joins the queue.
//
// DeliverEvent runs an event on the calling thread (the link's) when no job runs and no
// event waits: a flow record then reaches the client without a hop to this thread, and
// still after everything before it and alone. An event that must block (a broker
// exchange) is posted to this thread instead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace simbridge {

class DispatchThread {
 public:
  using Job = std::function<void()>;

  DispatchThread() = default;
  // Stops the thread (see Stop).
  ~DispatchThread();
  DispatchThread(const DispatchThread&) = delete;
  DispatchThread& operator=(const DispatchThread&) = delete;

  // Starts the thread; a second call does nothing.
  void Start();
  // Any thread. Ignored once stopping.
  void PostEvent(Job job);
  void PostRequest(Job job);
  // Any thread but this one: runs the event at once on the calling thread when no job
  // runs anywhere and no event waits, else queues it as PostEvent does. The job must not
  // block on the broker (it may run on the link's thread, which reads the answers).
  void DeliverEvent(Job job);
  // On the thread, from inside a request: runs the events queued so far.
  void RunEvents();
  // Ends the thread after the job it runs; queued jobs are dropped. Not from the thread
  // itself (a job cannot wait for its own end). An event delivered on another thread may
  // still be running when Stop returns: its owner ends that thread (the link) afterwards.
  void Stop();
  bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  // True inside a job: on the thread, or on a thread running a delivered event.
  bool InJob() const {
    std::thread::id self = std::this_thread::get_id();
    return self == thread_.get_id() || self == delivering_.load();
  }

 private:
  void Run();
  // Takes the next event, or nothing. REQUIRES: mutex_.
  bool TakeEvent(Job* job);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> events_;
  std::deque<Job> requests_;
  bool running_ = false;  // a job runs (on the thread, or delivered on another one)
  bool stop_ = false;
  std::atomic<std::thread::id> delivering_{};  // the thread running a delivered event
  std::thread thread_;
};

}  // namespace simbridge
