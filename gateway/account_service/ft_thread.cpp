/*
 * Moves account-service requests from the gateway's queue to an AMQP broker and hands the decoded
 * answers to the reply sink, on one thread. Each pass connects if needed, empties the queue
 * through HandleRequest, waits in a single receive whose message goes to HandleReply, and repeats
 * the saved login when it is due. The steps share saved_login_, session_id_ and the times of the
 * last activity and login: requests and replies set them, and IdleWaitMs and KeepAlive work out
 * their deadlines from them. OnStart has to run before the first pass, because the settings and
 * the station texts come from it.
 */
#include "gateway/account_service/ft_thread.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/clock.h"
#include "common/intervals.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text_helpers.h"
#include "gateway/account_service/rabbitmq_transport.h"
#include "gateway/account_service/service_cipher.h"
#include "gateway/type_codes.h"

namespace {

// The text of a fixed record field, up to its terminator or its end.
template <size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Texts of the answers the thread gives requests it does not send (UTF-8; the record
// gets them as GBK).
constexpr const char* kDelimiterRefusal = "请求内容含有分隔符'|'，未发送";
constexpr const char* kNoKeyRefusal = "无法生成报文密钥，未发送";
// Why a login could not be sent in time; the detail (English, from the settings or the
// library, never a secret) follows in brackets.
constexpr const char* kNotConfiguredRefusal = "账户服务未配置，登录未发送";
constexpr const char* kCannotConnectRefusal = "无法连接账户服务，登录未发送";
constexpr const char* kLoginRefusedRefusal = "账户服务拒绝了AMQP登录，登录未发送";

// The cast to a signed type keeps a clock that stepped back harmless: with then_ms 5000 and now
// 4000 the result is -1000, not a huge unsigned number that would trip every limit at once.
int64_t elapsed_since(uint64_t then_ms) { return static_cast<int64_t>(clock_now_ms() - then_ms); }

// The buffers start out zeroed or empty, so a lookup that writes nothing still leaves a terminated
// text.
ClientStation read_station() {
  ClientStation station;
  unsigned char ip[4] = {};
  get_local_ip(ip);
  char text[128];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
  station.local_ip = text;
  char macs[128] = "";
  get_mac_list(macs, sizeof macs);
  station.mac_list = macs;
  char host[128] = "";
  // POSIX does not promise a terminator when the name is cut short, so the last byte is kept back
  // and set by hand; a failed call gives an empty name.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  host[sizeof host - 1] = '\0';
  station.station_id = host;
  // The station texts go into '|'-separated records unchecked: keep them clean.
  for (std::string* item : {&station.local_ip, &station.mac_list, &station.station_id})
    std::replace(item->begin(), item->end(), '|', '_');
  return station;
}

}  // namespace

FTThread::FTThread(ServiceRequestSource* requests, ReplySink replies,
                   std::unique_ptr<ServiceTransport> transport, std::string config_path)
    : ThreadBase("ThreadBase"),
      requests_(requests),
      replies_(std::move(replies)),
      transport_(std::move(transport)),
      config_path_(std::move(config_path)) {}

// The thread must end while this class's members and overrides still exist, which is no longer so
// in the base destructor.
FTThread::~FTThread() { Stop(); }

bool FTThread::OnStart() {
  settings_ = read_service_settings(config_path_.c_str());
  settings_problem_ = settings_.missing();
  station_ = read_station();
  // Missing settings do not fail the start. The thread runs on without connecting, so that
  // AnswerUnsentLogins can tell the user why a login goes nowhere.
  if (!settings_problem_.empty()) {
    print_log("account service: not connecting: %s", settings_problem_.c_str());
    return true;
  }
  print_log("account service: broker %s:%d%s, user %s", settings_.host.c_str(), settings_.port,
            settings_.tls ? " over TLS" : "", loggable(settings_.user).c_str());
  if (settings_.tls && !settings_.verify_peer)
    print_log("account service: [MQ] VERIFY_PEER=0: the broker's certificate is not checked");
  return true;
}

void FTThread::Run() {
  while (!IsStopRequested()) RunPass();
}

void FTThread::OnStop() {
  transport_->Close();
  connected_ = false;
}

int FTThread::Stop() {
  // The flag is set before the wake: a thread woken first could find no stop request and go back
  // to sleep for another idle wait.
  SetStop();
  requests_->wake();
  return ThreadBase::Stop();
}

void FTThread::RunPass() {
  ++passes_;
  if (!connected_ && !Connect()) {
    // Overdue logins are answered before the wait is computed; left in the queue, they would make
    // RetryWaitMs return 0.
    AnswerUnsentLogins();
    WaitBeforeRetry(RetryWaitMs());
    return;
  }
  // Cleared before the queue is emptied: a push after this point wakes the receive.
  requests_->clear_wake();
  DrainRequests();
  // A failed publish has already marked the connection down, so the pass ends here and the next
  // one reconnects.
  if (!connected_ || IsStopRequested()) return;
  ReceiveOnce();
  if (!connected_ || IsStopRequested()) return;
  KeepAlive();
}

// Sleeps in slices of at most 10 ms so that a stop is noticed quickly: 25 ms become 10, 10 and 5.
// A negative ms counts as 0.
void FTThread::WaitBeforeRetry(int ms) {
  const uint64_t end = platform::monotonic_ms() + static_cast<uint64_t>(ms < 0 ? 0 : ms);
  while (!IsStopRequested()) {
    const uint64_t now = platform::monotonic_ms();
    if (now >= end) return;
    platform::sleep_ms(static_cast<int>(std::min<uint64_t>(10, end - now)));
  }
}

int FTThread::RetryWaitMs() const {
  int64_t wait = scaled_ms(kRetryMs);
  uint64_t queued_ms = 0;
  // The held request is no longer in the queue, so its deadline is looked at separately. Unscaled,
  // a login pushed 8 s ago leaves 10000 - 8000 = 2000 ms, which replaces the 3000 ms retry
  // interval.
  if (held_request_ && held_request_->pack.rt == TID_SvcLogin)
    wait = std::min<int64_t>(
        wait, scaled_ms(kLoginUnsentLimitMs) - elapsed_since(held_request_->queued_ms));
  if (requests_->first_queued_at(TID_SvcLogin, &queued_ms))
    wait = std::min<int64_t>(wait, scaled_ms(kLoginUnsentLimitMs) - elapsed_since(queued_ms));
  return static_cast<int>(std::max<int64_t>(wait, 0));
}

int FTThread::IdleWaitMs() const {
  int64_t wait = kIdleWaitLimitMs;
  wait = std::min<int64_t>(wait, scaled_ms(kSilenceLimitMs) - elapsed_since(last_activity_ms_));
  if (login_accepted_ && saved_login_.body.sname[0] != '\0') {
    // Mirrors the two time tests in KeepAlive, and the later one decides. Unscaled, with the last
    // activity 29500 ms ago and the last login 9400 ms ago, the terms are 500 and 10001 - 9400 =
    // 601, so the wait is 601 ms. The added 1 is there because KeepAlive still declines at exactly
    // 10000 ms.
    int64_t due = scaled_ms(kKeepAliveIdleMs) - elapsed_since(last_activity_ms_);
    if (last_login_ms_)
      due = std::max<int64_t>(due,
                              scaled_ms(kKeepAliveRepeatMs) + 1 - elapsed_since(*last_login_ms_));
    wait = std::min(wait, due);
  }
  return static_cast<int>(std::max<int64_t>(wait, 0));
}

std::string FTThread::UnsentLoginReason() const {
  // Tested first because with a settings problem no attempt is ever made, and last_open_ and
  // last_open_error_ then say nothing.
  if (!settings_problem_.empty())
    return std::string(kNotConfiguredRefusal) + " (" + settings_problem_ + ")";
  if (last_open_ == OpenResult::kLoginRefused)
    return std::string(kLoginRefusedRefusal) + " (" + last_open_error_ + ")";
  return std::string(kCannotConnectRefusal) + " (" + settings_.host + ":" +
         std::to_string(settings_.port) + ": " + last_open_error_ + ")";
}

void FTThread::AnswerUnsentLogins() {
  const uint64_t limit = static_cast<uint64_t>(scaled_ms(kLoginUnsentLimitMs));
  const uint64_t now = clock_now_ms();
  // The latest push time that counts as overdue. With a limit of 10000, now = 25000 gives 15000; a
  // clock still below the limit gives 0 instead of wrapping around.
  const uint64_t pushed_by = now >= limit ? now - limit : 0;
  std::string reason;
  auto answer = [&](const st_cpack& login) {
    if (reason.empty()) reason = UnsentLoginReason();
    print_log(
        "account service: login of %s not sent within %d ms: %s",
        loggable(std::string(login.body.sname, strnlen(login.body.sname, sizeof login.body.sname)))
            .c_str(),
        scaled_ms(kLoginUnsentLimitMs), reason.c_str());
    Refuse(login, reason.c_str());
  };
  if (held_request_ && held_request_->pack.rt == TID_SvcLogin &&
      held_request_->queued_ms <= pushed_by) {
    // Copied out because the reset destroys the held request before it is answered.
    const st_cpack login = held_request_->pack;
    held_request_.reset();
    answer(login);
  }
  st_cpack login;
  while (requests_->take_stale(TID_SvcLogin, pushed_by, &login)) answer(login);
}

bool FTThread::Connect() {
  if (!settings_problem_.empty()) return false;
  std::string error;
  last_open_ = transport_->Open(settings_, &error);
  if (last_open_ != OpenResult::kOpen) {
    last_open_error_ = error;
    ++failed_attempts_;
    // The first failure of a run is logged; the retries every 3 s are only counted.
    if (!connect_failing_) {
      print_log("account service: cannot connect to %s:%d: %s", settings_.host.c_str(),
                settings_.port, error.c_str());
      connect_failing_ = true;
    }
    return false;
  }
  print_log("account service: connected to %s:%d%s after %d failed attempts",
            settings_.host.c_str(), settings_.port, settings_.tls ? " over TLS" : "",
            failed_attempts_);
  connect_failing_ = false;
  failed_attempts_ = 0;
  // Starts the silence and keep-alive periods afresh; a time left from before an outage could
  // exceed the silence limit and drop the new connection at its first timeout.
  last_activity_ms_ = clock_now_ms();
  connected_ = true;
  return true;
}

// Only marks the link as down; the transport is closed by its own next Open or by OnStop. The
// saved login and session id stay, so the keep-alive can resume after a reconnect.
void FTThread::Disconnect(const char* why) {
  connected_ = false;
  if (why != nullptr) print_log("account service: connection lost: %s", why);
}

void FTThread::DrainRequests() {
  while (connected_ && !IsStopRequested()) {
    st_cpack request;
    uint64_t queued_ms = 0;
    // The held request was taken from the queue before those still in it, so sending it first
    // keeps the order of the pushes.
    if (held_request_) {
      request = held_request_->pack;
      queued_ms = held_request_->queued_ms;
      held_request_.reset();
    } else if (!requests_->pop(&request, &queued_ms)) {
      return;
    }
    // The original push time is kept with the request, so a login's time limit runs from its push
    // and not from the failed publish.
    if (HandleRequest(request) == Sent::kPublishFailed) {
      // Not lost: it goes first once the connection is back.
      held_request_ = HeldRequest{request, queued_ms};
      Disconnect("publish failed");
      return;
    }
  }
}

// Formats, enciphers and publishes one request. kDone also covers a request that was dropped or
// refused locally, so DrainRequests carries on; only kPublishFailed makes it keep the request and
// stop.
FTThread::Sent FTThread::HandleRequest(const st_cpack& request) {
  std::string text;
  switch (format_service_request(request, saved_login_, session_id_, station_, &text)) {
    case RequestText::kNotARequest:
      print_log("account service: request type %u dropped", request.rt);
      return Sent::kDone;
    case RequestText::kDelimiterInField:
      print_log("account service: request type %u refused: a text holds '|'", request.rt);
      Refuse(request, kDelimiterRefusal);
      return Sent::kDone;
    case RequestText::kReady:
      break;
  }
  const bool is_login = request.rt == TID_SvcLogin;
  const bool is_logout = request.rt == TID_SvcLogout;
  if (is_login || is_logout) last_activity_ms_ = clock_now_ms();
  if (is_login) {
    // Repeated by the keep-alive only once the service has accepted it.
    saved_login_ = request;
    login_accepted_ = false;
  }
  // Each publish draws its own key, and a held request gets a new one when it is sent again.
  uint8_t key[kMessageKeySize];
  if (!draw_message_key(key)) {
    print_log("account service: request type %u refused: no random key", request.rt);
    Refuse(request, kNoKeyRefusal);
    return Sent::kDone;
  }
  const std::vector<uint8_t> body = encipher_message(text, key);
  // The request id travels as the correlation id in decimal, and HandleReply reads it back to tie
  // the answer to its request.
  if (!transport_->Publish(body.data(), body.size(), std::to_string(request.rid)))
    return Sent::kPublishFailed;
  if (is_login || is_logout) last_login_ms_ = clock_now_ms();
  if (request.rt == TID_SvcPasswordUpdate) {
    // With 16 changes pending the oldest gives way. Its answer would still reach the sink but
    // would no longer update the saved login.
    if (password_changes_.size() == kPendingPasswordChanges) password_changes_.pop_front();
    password_changes_.push_back(
        {request.rid, field_text(request.body.sname), field_text(request.body.sall_name)});
  }
  if (is_logout) {
    // Logged out: nothing is repeated any more.
    saved_login_ = st_cpack{};
    login_accepted_ = false;
  }
  return Sent::kDone;
}

// Builds the answer in the same reply_ that HandleReply fills, so the sink must be done with the
// record when it returns.
void FTThread::Refuse(const st_cpack& request, const char* message_utf8) {
  make_local_refusal(request, message_utf8, &reply_);
  replies_(&reply_);
}

void FTThread::ReceiveOnce() {
  ServiceMessage message;
  const ReceiveResult result = transport_->Receive(IdleWaitMs(), requests_->wake_fd(), &message);
  switch (result.kind) {
    case ReceiveKind::kMessage:
      last_activity_ms_ = clock_now_ms();
      HandleReply(message);
      return;
    // Frames that carry no message leave last_activity_ms_ alone, so they do not put off the
    // silence limit or the keep-alive.
    case ReceiveKind::kIdle:
      return;
    case ReceiveKind::kTimeout:
      // A timeout is the normal end of a wait of at most a second; it costs the connection only
      // once the whole silence limit has passed.
      if (elapsed_since(last_activity_ms_) < scaled_ms(kSilenceLimitMs)) return;
      last_activity_ms_ = clock_now_ms();
      print_log("AMQP_STATUS_TIMEOUT[%s]", result.text.c_str());
      Disconnect("no message for 120 s");
      return;
    case ReceiveKind::kError:
      if (result.code == 3)
        print_log("AMQP_RESPONSE_SERVER_EXCEPTION");
      else if (result.code < 0)
        print_log("AMQP_STATUS_TIMEOUT[%s]", result.text.c_str());
      Disconnect(result.text.c_str());
      return;
  }
}

void FTThread::HandleReply(const ServiceMessage& message) {
  std::string text;
  if (!decipher_message(message.body.data(), message.body.size(), &text)) {
    print_log("account service: reply of %zu bytes dropped", message.body.size());
    return;
  }
  // A reply without a correlation id gets request id 0, the same id the keep-alive logins use.
  const uint32_t rid =
      message.has_correlation_id ? parse_correlation_id(message.correlation_id) : 0;
  ReplyExtras extras;
  if (!parse_service_reply(text, rid, &reply_, &extras)) {
    print_log("account service: reply dropped: its type is not a service type");
    return;
  }
  if (extras.has_session) session_id_ = extras.session_id;
  if (reply_.rt == TID_SvcLogin) {
    // This covers answers to keep-alive logins too, so one refusal ends the repeats until a later
    // login is accepted.
    const bool accepted = reply_.error_id == 0;
    if (!accepted)
      print_log("account service: login refused by the service (error %d): not repeated",
                +reply_.error_id);
    login_accepted_ = accepted;
  }
  if (reply_.rt == TID_SvcPasswordUpdate) ApplyPasswordChange(reply_.rid);
  if (extras.is_push) {
    const std::string key = loggable(extras.push_key);
    // A pushed setting is written only after this check passes. A refused or unwritten one is just
    // logged, and the record still goes to the sink.
    const PushCheck check = check_config_push(extras.push_key, extras.push_value);
    if (check != PushCheck::kAccepted) {
      print_log("account service: pushed setting %s refused: %s", key.c_str(), describe(check));
    } else if (!write_config_push(extras.push_key, extras.push_value,
                                  module_dir() + "config.ini")) {
      print_log("account service: pushed setting %s not written to config.ini", key.c_str());
    } else {
      print_log("account service: pushed setting %s written to [APP], [ESHQ], [ZDHQ]", key.c_str());
    }
  }
  // Comes last, so the session id and the saved password are already up to date when the sink
  // runs.
  replies_(&reply_);
}

void FTThread::ApplyPasswordChange(uint32_t rid) {
  for (auto it = password_changes_.begin(); it != password_changes_.end(); ++it) {
    if (it->rid != rid) continue;
    // Another user may have logged in between the request and its answer; the new password must
    // then not end up in that user's saved login.
    const bool same_user = field_text(saved_login_.body.sname) == it->user;
    if (reply_.error_id == 0 && same_user) {
      copy_field(saved_login_.body.sname2, it->password.c_str());
      print_log("account service: password changed: the keep-alive login uses the new one");
    }
    // The entry goes whether the change succeeded or not. Erasing invalidates the iterator, so the
    // loop has to end here.
    password_changes_.erase(it);
    return;
  }
}

void FTThread::KeepAlive() {
  // Both tests are needed: if a login's answer arrives after a logout was sent, login_accepted_
  // becomes true again while the saved name stays empty.
  if (!login_accepted_ || saved_login_.body.sname[0] == '\0') return;
  if (elapsed_since(last_activity_ms_) < scaled_ms(kKeepAliveIdleMs)) return;
  if (last_login_ms_ && elapsed_since(*last_login_ms_) <= scaled_ms(kKeepAliveRepeatMs)) return;
  // Id 0 keeps the answer from being taken for the reply to the user's original login request.
  saved_login_.rid = 0;
  std::string text;
  if (format_service_request(saved_login_, saved_login_, session_id_, station_, &text) !=
      RequestText::kReady)
    return;
  uint8_t key[kMessageKeySize];
  if (!draw_message_key(key)) return;
  const std::vector<uint8_t> body = encipher_message(text, key);
  // Set before the publish, so a failed attempt also counts towards the repeat interval.
  // last_activity_ms_ is left alone: without any answer the logins repeat from 30 s of silence on,
  // a little over 10 s apart, until the 120 s limit drops the connection.
  last_login_ms_ = clock_now_ms();
  if (!transport_->Publish(body.data(), body.size(), "0")) Disconnect("publish failed");
}

std::unique_ptr<ThreadBase> make_account_service_thread(ServiceRequestSource* requests,
                                                        FTThread::ReplySink replies) {
  return std::make_unique<FTThread>(requests, std::move(replies), make_rabbitmq_transport());
}
