// FrontLink: the connection engine shared by the trader and the market-data client
// libraries. It owns one thread that connects to a front of the simulated broker,
// exchanges the hello, delivers every received frame to its owner and reconnects by
// itself after a lost connection.
//
// Threads: the owner's callbacks (Handler) run on the link's thread only, one at a
// time. Send may be called from any thread, also from inside a callback; it only queues
// the frame and wakes the link's thread, which does every socket read and write.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/broker/protocol.h"

namespace simctp {

// A front address split into host and port. Accepts "tcp://host:port" and "host:port".
struct FrontAddress {
  std::string host;
  uint16_t port = 0;
};
// false for anything else (no port, a port outside 1-65535, an empty host).
bool ParseFrontAddress(const std::string& text, FrontAddress* out);

class FrontLink {
 public:
  // The owner's side. Every call is made on the link's thread.
  class Handler {
   public:
    virtual ~Handler() = default;
    // The hello for the next connection attempt; reconnect is true once a session of
    // this link has been established before.
    virtual simbroker::Hello MakeHello(bool reconnect) = 0;
    // The front answered the hello; requests may be sent from now on.
    virtual void OnSessionOpened(const simbroker::Welcome& welcome) = 0;
    // One received frame (not hello, welcome or heartbeat). The payload is valid for
    // the call only. Returning false drops the connection as a bad message.
    virtual bool OnFrame(const simbroker::FrameHeader& header, const uint8_t* payload) = 0;
    // An opened session ended (reason: a ctp::kDisconnect... code). Not called for
    // attempts that never got a welcome, nor when the link is stopping.
    virtual void OnSessionClosed(int reason) = 0;
    // Called last on the link's thread when Stop was requested from inside a callback:
    // nobody else will join the thread, so the owner frees itself here.
    virtual void OnThreadEndAfterSelfStop() = 0;
  };

  // reconnect_ms: the pause between connection attempts; connect_timeout_ms bounds a
  // TCP connect and the wait for the welcome.
  FrontLink(Handler* handler, int reconnect_ms, int connect_timeout_ms);
  // REQUIRES: the thread was never started or has been stopped (Stop from another
  // thread, or the self-stop path has ended).
  ~FrontLink();
  FrontLink(const FrontLink&) = delete;
  FrontLink& operator=(const FrontLink&) = delete;

  // Adds a front; attempts go round the list in the order given. Any thread.
  void AddFront(const std::string& address);
  // Starts the thread. A second call does nothing. Returns false when the wake-up
  // descriptor or the thread could not be created.
  bool Start();
  // Ends the link. From another thread: waits for the thread's end (no callback runs
  // afterwards) and returns true. From the link's own thread (inside a callback): only
  // requests the stop and returns false; the thread ends after the current callback and
  // then calls OnThreadEndAfterSelfStop.
  bool Stop();
  // Waits until the thread has ended (or returns at once when it never started).
  void WaitEnded();

  // Queues one frame. Returns 0, or -1 when no session is open (not connected, or the
  // welcome has not arrived yet). The payload is copied.
  int Send(uint32_t kind, int32_t request_id, const void* payload, size_t size);
  // Ends the open session after the frame being delivered, as if the front had dropped
  // it (OnSessionClosed gets reason); the link then reconnects as usual. Link's thread only
  // (from inside OnFrame).
  void DropSession(int reason) { drop_reason_ = reason; }
  // True while a session is open.
  bool IsOpen() const { return open_; }
  bool OnLinkThread() const;

 private:
  enum class Wait { kReady, kTimeout, kStop };
  // The thread's body and its steps.
  void ThreadMain();
  void Run();
  int ConnectTo(const FrontAddress& front);
  bool ReadWelcome(int fd, simbroker::FrameReader* reader, simbroker::Welcome* welcome);
  int Pump(int fd, simbroker::FrameReader* reader);
  bool DispatchFrames(simbroker::FrameReader* reader, int* reason);
  bool FlushOutput(int fd);
  // Writes out_ to fd until it is empty or the socket would block: true then; false on
  // a failed write. REQUIRES: mutex_ held.
  bool WriteQueued(int fd);
  // Waits on fd (events) and the wake-up descriptor at most timeout_ms (-1: no limit).
  Wait WaitFor(int fd, short events, int timeout_ms, short* revents);
  void DrainWake();
  void Wake();
  void PauseBeforeRetry();
  // Calls into the owner; an exception thrown by the client's callback is logged and
  // goes no further (it would otherwise end the process on this thread).
  template <class Fn>
  bool Guarded(Fn fn);

  Handler* const handler_;
  const int reconnect_ms_;
  const int connect_timeout_ms_;

  mutable std::mutex mutex_;  // guards fronts_, out_, fd_, ended_, join waits
  std::condition_variable ended_cv_;
  std::vector<std::string> fronts_;
  std::string out_;  // frames queued for the open session
  int fd_ = -1;      // the open session's socket, -1 when none
  bool ended_ = false;
  int join_waiters_ = 0;  // threads inside WaitEnded

  std::atomic<bool> open_{false};
  int drop_reason_ = 0;  // the link's thread only: set by DropSession
  std::atomic<bool> stop_{false};
  std::atomic<bool> self_stop_{false};
  int wake_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<std::thread::id> thread_id_{};
};

}  // namespace simctp
