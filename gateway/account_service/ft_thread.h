// FTThread: the gateway's account-service thread.
//
// It takes the service requests (types below 10000) that Fut_Request queued, turns each
// into its text record, enciphers it and publishes it to the service over AMQP; it reads
// the replies from its own reply queue, turns them into st_cpack records and hands them
// to the gateway's fan-out, exactly like an adapter's answer. While a user is logged in
// (the service accepted the last login and no logout followed) it repeats that login to
// keep the session alive.
//
// Times: the connection is retried every 3 s; 120 s without any message drops it; after
// 30 s of silence the saved login is sent again, at most every 10 s; a login that could
// not be sent within 10 s of its push is answered locally with the reason. All intervals
// go through scaled_ms and elapsed time comes from clock_now_ms, so tests can shorten or
// replace them.
//
// While connected the thread sleeps in one wait on its socket and the queue's wake
// descriptor together, at most kIdleWaitLimitMs, so an idle thread costs next to nothing
// and a queued request leaves at once.
//
// Everything below is used by the service thread alone; the request source and the reply
// sink are called on it with no lock of this object held.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/thread_base.h"
#include "gateway/account_service/service_request_source.h"
#include "gateway/account_service/service_settings.h"
#include "gateway/account_service/service_texts.h"
#include "gateway/account_service/service_transport.h"
#include "gateway/st_cpack.h"

class FTThread : public ThreadBase {
 public:
  // Delivers one reply record; the record is valid only during the call.
  using ReplySink = std::function<void(st_cpack* reply)>;

  static constexpr int kRetryMs = 3000;
  static constexpr int kSilenceLimitMs = 120000;
  static constexpr int kKeepAliveIdleMs = 30000;
  static constexpr int kKeepAliveRepeatMs = 10000;
  // A login not sent within this time of its push gets a local error reply.
  static constexpr int kLoginUnsentLimitMs = 10000;
  // The longest single wait of a connected thread (real time, not scaled): it bounds how
  // late the thread notices a replaced clock and keeps the library's heartbeats going.
  static constexpr int kIdleWaitLimitMs = 1000;

  // requests: the gateway's service queue; it must outlive the thread. config_path: the
  // settings file, read once by OnStart ("config.ini" in the working folder). Pushed
  // settings go to the program folder's config.ini.
  FTThread(ServiceRequestSource* requests, ReplySink replies,
           std::unique_ptr<ServiceTransport> transport, std::string config_path = "config.ini");
  ~FTThread() override;

  // Reads the settings and this station's identity. Logs, once, why the thread will not
  // connect when the settings lack the host or the login.
  bool OnStart() override;
  // Runs passes until the stop is requested.
  void Run() override;
  // Closes the connection.
  void OnStop() override;
  // Requests the stop, wakes the thread's wait and waits for its end.
  int Stop() override;

  // One pass of Run: connect when needed (or answer logins that waited too long and
  // wait before the next attempt), send what is queued, wait for and handle one frame,
  // keep the session alive. Tests call it on their own thread.
  void RunPass();

  // Passes run so far (any thread).
  uint64_t passes() const { return passes_; }
  bool connected() const { return connected_; }
  int session_id() const { return session_id_; }
  const ClientStation& station() const { return station_; }

 protected:
  // Waits ms milliseconds before the next connection attempt, returning early when the
  // stop is requested.
  virtual void WaitBeforeRetry(int ms);

 private:
  enum class Sent { kDone, kPublishFailed };
  struct HeldRequest {
    st_cpack pack;
    uint64_t queued_ms;
  };

  bool Connect();
  void Disconnect(const char* why);
  // While disconnected: answers every login pushed kLoginUnsentLimitMs ago or earlier
  // (the held one included) with a local error saying why it cannot be sent.
  void AnswerUnsentLogins();
  // The wait before the next connection attempt: the retry interval, shortened so that
  // the oldest waiting login is answered on time.
  int RetryWaitMs() const;
  // The wait of one receive: until the next keep-alive or the silence limit is due, at
  // most kIdleWaitLimitMs.
  int IdleWaitMs() const;
  // Why a login cannot be sent now (UTF-8, for the reply).
  std::string UnsentLoginReason() const;
  // Sends the waiting requests, the one kept from a failed publish first. Stops at the
  // first failed publish, keeping that request for the next connection.
  void DrainRequests();
  Sent HandleRequest(const st_cpack& request);
  void Refuse(const st_cpack& request, const char* message_utf8);
  void ReceiveOnce();
  void HandleReply(const ServiceMessage& message);
  // A good 1004 answer: the saved login of the same user takes the new password, so the
  // keep-alive goes on logging in with the password the service now holds.
  void ApplyPasswordChange(uint32_t rid);
  void KeepAlive();

  ServiceRequestSource* const requests_;
  ReplySink replies_;
  std::unique_ptr<ServiceTransport> transport_;
  const std::string config_path_;

  ServiceSettings settings_;
  std::string settings_problem_;  // why the thread cannot connect; empty when it can
  ClientStation station_;

  std::atomic<bool> connected_{false};
  std::atomic<int> session_id_{0};
  bool connect_failing_ = false;  // the last attempt failed and was logged
  int failed_attempts_ = 0;
  OpenResult last_open_ = OpenResult::kOpen;  // how the last attempt ended
  std::string last_open_error_;               // and why, when it failed
  std::atomic<uint64_t> passes_{0};

  // The last login sent (records 1000, 1002 and 1003 take the user or password from it);
  // cleared once a logout is sent. login_accepted_: the service accepted it, so the
  // keep-alive may repeat it.
  st_cpack saved_login_{};
  bool login_accepted_ = false;
  // Password changes sent and not answered yet (request id, user, new password), oldest
  // first; at most kPendingPasswordChanges are kept.
  struct PasswordChange {
    uint32_t rid;
    std::string user;
    std::string password;
  };
  static constexpr size_t kPendingPasswordChanges = 16;
  std::deque<PasswordChange> password_changes_;
  st_cpack reply_{};
  std::optional<HeldRequest> held_request_;  // taken from the queue, not yet published
  uint64_t last_activity_ms_ = 0;
  std::optional<uint64_t> last_login_ms_;
};

// The service thread the gateway starts with start_tradeapi: an FTThread over librabbitmq.
std::unique_ptr<ThreadBase> make_account_service_thread(ServiceRequestSource* requests,
                                                        FTThread::ReplySink replies);
