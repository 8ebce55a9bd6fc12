// simbridge::DispatchThread: the one thread on which a stand-in library runs its blocking
// calls to the broker and delivers its callbacks, one at a time.
//
// Two queues feed it. Events (flow records, session changes) come from the link's thread
// and always run before the next request, so a callback sees the returns in the order
// the broker sent them. Requests come from the client's threads and may block (a
// Session::Call); while one waits, the link's thread keeps queueing events, and the
// request may run what has arrived so far with RunEvents. A client may call back into
// the library from inside a callback: its request only joins the queue.
#pragma once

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
  // On the thread, from inside a request: runs the events queued so far.
  void RunEvents();
  // Ends the thread after the job it runs; queued jobs are dropped. Not from the thread
  // itself (a job cannot wait for its own end).
  void Stop();
  bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Run();
  // Takes the next event, or nothing. REQUIRES: mutex_.
  bool TakeEvent(Job* job);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> events_;
  std::deque<Job> requests_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace simbridge
