// FTThread: the gateway's account-service thread.
//
// It takes the service requests (types below 10000) that Fut_Request queued, turns each
// into its text record, enciphers it and publishes it to the service over AMQP; it reads
// the replies from its own reply queue, turns them into st_cpack records and hands them
// to the gateway's fan-out, exactly like an adapter's answer. While a user is logged in
// it repeats the last login to keep the session alive.
//
// Times: the connection is retried every 3 s; 120 s without any message drops it; after
// 30 s of silence the saved login is sent again, at most every 10 s. All intervals go
// through scaled_ms and elapsed time comes from clock_now_ms, so tests can shorten or
// replace them.
//
// Everything below is used by the service thread alone; the request source and the reply
// sink are called on it with no lock of this object held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/thread_base.h"
#include "gateway/account_service/service_settings.h"
#include "gateway/account_service/service_texts.h"
#include "gateway/account_service/service_transport.h"
#include "gateway/st_cpack.h"

class FTThread : public ThreadBase {
 public:
  // Copies the front request into *out and removes it; false when none waits.
  using RequestSource = std::function<bool(st_cpack* out)>;
  // Delivers one reply record; the record is valid only during the call.
  using ReplySink = std::function<void(st_cpack* reply)>;

  static constexpr int kRetryMs = 3000;
  static constexpr int kSilenceLimitMs = 120000;
  static constexpr int kKeepAliveIdleMs = 30000;
  static constexpr int kKeepAliveRepeatMs = 10000;
  // How long one receive waits for a reply (microseconds); it also paces the loop.
  static constexpr int kReceiveWaitUs = 100;

  // config_path: the settings file, read once by OnStart ("config.ini" in the working
  // folder). Pushed settings go to the program folder's config.ini.
  FTThread(RequestSource requests, ReplySink replies, std::unique_ptr<ServiceTransport> transport,
           std::string config_path = "config.ini");
  ~FTThread() override;

  // Reads the settings and this station's identity. Logs, once, why the thread will not
  // connect when the settings lack the host or the login.
  bool OnStart() override;
  // Runs passes until the stop is requested.
  void Run() override;
  // Closes the connection.
  void OnStop() override;

  // One pass of Run: connect when needed (or wait before the next attempt), send what
  // is queued, receive once, keep the session alive. Tests call it on their own thread.
  void RunPass();

  bool connected() const { return connected_; }
  int session_id() const { return session_id_; }
  const ClientStation& station() const { return station_; }

 protected:
  // Waits ms milliseconds before the next connection attempt, returning early when the
  // stop is requested.
  virtual void WaitBeforeRetry(int ms);

 private:
  enum class Sent { kDone, kPublishFailed };

  bool Connect();
  void Disconnect(const char* why);
  // Sends the waiting requests, the one kept from a failed publish first. Stops at the
  // first failed publish, keeping that request for the next connection.
  void DrainRequests();
  Sent HandleRequest(const st_cpack& request);
  // Enciphers and publishes one text record with rid as its correlation id.
  bool Publish(const std::string& text, uint32_t rid);
  void Refuse(const st_cpack& request, const char* message_utf8);
  void ReceiveOnce();
  void HandleReply(const ServiceMessage& message);
  void KeepAlive();

  RequestSource requests_;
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

  st_cpack saved_login_{};
  st_cpack reply_{};
  std::optional<st_cpack> held_request_;  // taken from the queue, not yet published
  uint64_t last_activity_ms_ = 0;
  std::optional<uint64_t> last_login_ms_;
};

// The service thread the gateway starts with start_tradeapi: an FTThread over librabbitmq.
std::unique_ptr<ThreadBase> make_account_service_thread(FTThread::RequestSource requests,
                                                        FTThread::ReplySink replies);
