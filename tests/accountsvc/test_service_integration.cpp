// Tradehub.so against a real rabbitmq-server and the stand-in service accountsvcd: the
// gateway is loaded from a temporary program folder whose config.ini names the broker,
// start_tradeapi starts the service thread, and requests sent with Fut_Request come back
// through a registered callback. The cases use the run's shared broker; the one that
// stops and restarts a broker on purpose starts its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "common/ini_reader.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "tests/support/account_service_process.h"
#include "tests/gateway/tradehub_library.h"
#include "tests/support/child_process.h"
#include "tests/support/program_folder.h"
#include "tests/support/rabbitmq_broker.h"

namespace {

using corvane::test::AccountServiceProcess;
using corvane::test::ProgramFolder;
using corvane::test::RabbitBroker;
using corvane::test::TradehubLibrary;

// Upper limit for one wait, not a delay: take_replies returns as soon as the last reply is there.
// Only an answer that never comes costs the full time.
constexpr auto kReplyWait = std::chrono::seconds(90);

// Every record the gateway delivers to the test's callback.
std::mutex g_mutex;
// Signalled by collect after each record; take_replies then searches g_records again.
std::condition_variable g_arrived;
// Guarded by g_mutex. A record stays here until take_replies asks for its type and request id, so
// replies may arrive in another order than the test reads them.
std::vector<st_cpack> g_records;

// Copies the record, so the test does not depend on the gateway's memory after the callback
// returns. The lock is released before the notification, so the woken test thread can take it at
// once.
void CV_STDCALL collect(st_cpack* pack) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records.push_back(*pack);
  }
  g_arrived.notify_all();
}

// Takes the replies of type rt with request id rid up to the last one (more == 0).
std::vector<st_cpack> take_replies(uint32_t rt, uint32_t rid) {
  // Lives outside the predicate because the records of one answer may arrive over several
  // wake-ups, each adding to the same list.
  std::vector<st_cpack> found;
  std::unique_lock<std::mutex> lock(g_mutex);
  // The predicate does the collecting, not just the checking. wait_for runs it with the lock held
  // and once before the first wait, so records that came earlier are found without a notification.
  g_arrived.wait_for(lock, kReplyWait, [&] {
    for (auto it = g_records.begin(); it != g_records.end();) {
      if (it->rt == rt && it->rid == rid) {
        found.push_back(*it);
        // erase returns the next position; the iterator must not be advanced again, or the record
        // behind the removed one would be skipped.
        it = g_records.erase(it);
        // Stops at the end of one answer. Later records of the same type and id stay queued for
        // the next call, which matters for pushes, as they share request id 0.
        if (found.back().more == 0) return true;
      } else {
        ++it;
      }
    }
    return false;
  });
  // After a timeout this is empty or holds a list without its end, so callers check the size and
  // the more flags.
  return found;
}

// For answers of one record. If the wait ran out after a record with more set, that record is
// returned, which is why the tests look at more themselves.
std::optional<st_cpack> take_reply(uint32_t rt, uint32_t rid) {
  std::vector<st_cpack> replies = take_replies(rt, rid);
  if (replies.empty()) return std::nullopt;
  return replies.back();
}

std::string text_of(const char* gbk, size_t size) { return gbk_to_utf8(gbk, size); }

// The error number of a reply; -999 when none came.
int error_of(const std::optional<st_cpack>& reply) { return reply ? reply->error_id : -999; }

enum class Broker { kShared, kOwn };

// A case calls StartAll once and then works through send and take_reply. The service, the gateway
// and a private broker belong to the case; a shared broker is only borrowed.
class ServiceOverBroker : public ::testing::Test {
 protected:
  // Stops in the reverse of the starting order: gateway, service, broker. Each pointer is tested
  // because StartAll may have failed half way, and the service's output has to be printed before
  // reset destroys it.
  void TearDown() override {
    if (lib_) lib_->stop_tradeapi();
    if (HasFailure() && service_)
      std::printf("accountsvcd output:\n%s\n", service_->output().c_str());
    service_.reset();
    // Only a private broker is stopped; the shared one must keep running for the cases that
    // follow.
    if (own_broker_) own_broker_->Stop();
  }

  // Takes the broker, starts the service with user u8001 / pw8001, and the gateway with
  // the given [MQ] lines (the login is added).
  void StartAll(Broker which, const std::function<std::string(const RabbitBroker&)>& mq_lines) {
    std::string why;
    if (which == Broker::kOwn) {
      own_broker_ = std::make_unique<RabbitBroker>();
      ASSERT_TRUE(own_broker_->Start(&why)) << why;
      broker_ = own_broker_.get();
    } else {
      broker_ = corvane::test::shared_rabbit_broker(&why);
      ASSERT_NE(broker_, nullptr) << why;
    }
    // This is the only account the service knows, so a login with other credentials is refused.
    service_ = std::make_unique<AccountServiceProcess>(
        *broker_, std::vector<std::pair<std::string, std::string>>{{"u8001", "pw8001"}});
    ASSERT_TRUE(service_->Start(&why)) << why;

    // The library link and config.ini have to be in the folder before the library is loaded and
    // started from it.
    folder_.link("Tradehub.so");
    // [MQ] comes last and mq_lines must end with a line break, because USER= is appended directly
    // behind it and has to land in the same section.
    folder_.write_file("config.ini", "[APP]\r\nTITLE=test\r\n[MQ]\r\n" + mq_lines(*broker_) +
                                         "USER=" + broker_->user() +
                                         "\r\nPASSWORD=" + broker_->password() + "\r\n");
    folder_.enter();
    lib_ = std::make_unique<TradehubLibrary>(folder_);
    // Registered before the start, so that no record can arrive while there is no callback to take
    // it.
    lib_->RegOnResponse(&collect);
    lib_->start_tradeapi();
  }

  // Matches the mq_lines parameter, so cases without TLS pass it to StartAll by name.
  static std::string plain_port(const RabbitBroker& broker) {
    return "HOST=127.0.0.1\r\nPORT=" + std::to_string(broker.port()) + "\r\n";
  }

  // Sends a service request and returns its request id.
  uint32_t send(st_cpack pack) {
    // pack is a copy, so one prepared request can be sent again under a new id. The id is what
    // ties the later reply to this request.
    pack.rid = static_cast<uint32_t>(lib_->Fut_GetNextRequestID());
    // 0 means only that the gateway took the request; the outcome comes through the callback.
    EXPECT_EQ(lib_->Fut_Request(&pack), 0);
    return pack.rid;
  }
  // Starts from a zeroed record, so fields a case does not set go out empty.
  st_cpack service_request(uint32_t rt, const char* user = "u8001") {
    st_cpack pack{};
    pack.rt = rt;
    copy_field(pack.account, user);
    copy_field(pack.body.sname, user);
    return pack;
  }
  std::optional<st_cpack> login(const char* password) {
    st_cpack pack = service_request(TID_SvcLogin);
    copy_field(pack.body.sname2, password);
    return take_reply(TID_SvcLogin, send(pack));
  }
  // Each field has its own value, so two fields swapped on the way to the service or back show up
  // in the listing. It also serves deletion, where a different rt is passed.
  st_cpack server_entry(uint32_t rt, const std::string& name_utf8) {
    st_cpack pack = service_request(rt);
    pack.success = 1;
    put_gbk(pack.body.scusttypes, name_utf8);
    copy_field(pack.body.sbankname, "CTP");
    copy_field(pack.body.sbankname2, "9999");
    copy_field(pack.body.scert_addr, "tcp://127.0.0.1:41205");
    copy_field(pack.body.ssectypes, "tcp://127.0.0.1:41213");
    copy_field(pack.body.vsvarstr0, "auth-three");
    copy_field(pack.body.vsvarstr1, "app-id");
    copy_field(pack.body.vsvarstr2, "auth-code");
    return pack;
  }
  // A missing key reads as an empty string and so fails against the non-empty values the cases
  // expect.
  std::string config_value(const char* section, const char* key) {
    return get_profile_string(section, key, "", folder_.file("config.ini").c_str());
  }

  // Not owned: points at the shared broker or at own_broker_.
  RabbitBroker* broker_ = nullptr;
  std::unique_ptr<RabbitBroker> own_broker_;
  std::unique_ptr<AccountServiceProcess> service_;
  ProgramFolder folder_;
  // Declared last and so destroyed first: the library goes before the folder it was loaded from.
  std::unique_ptr<TradehubLibrary> lib_;
};

TEST_F(ServiceOverBroker, LoginsReachTheCallbackAndAPushUpdatesConfig) {
  StartAll(Broker::kShared, plain_port);
  // A failed ASSERT inside StartAll returns only from StartAll; without this check the case would
  // go on with a gateway that was never started.
  if (HasFatalFailure()) return;

  const std::optional<st_cpack> refused = login("wrong1");
  ASSERT_TRUE(refused.has_value());
  // The unary plus hands the macro a plain value instead of a reference into the record.
  EXPECT_EQ(+refused->error_id, 1);
  EXPECT_EQ(refused->more, 0);
  // rfind with position 0 is a prefix test, so the service may add text behind the message.
  EXPECT_EQ(text_of(refused->body.vsmess, 256).rfind("用户名或密码错误", 0), 0u)
      << text_of(refused->body.vsmess, 256);
  EXPECT_EQ(+refused->body.lcert_code, 0);

  const std::optional<st_cpack> good = login("pw8001");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(+good->error_id, 0);
  EXPECT_EQ(+good->rec_count, 1u);
  EXPECT_EQ(good->more, 0);
  // lcert_code carries the session number. The service picks it, so only a lower bound can be
  // checked.
  EXPECT_GE(+good->body.lcert_code, 1000);
  EXPECT_STREQ(good->body.sname, "u8001");
  EXPECT_EQ(text_of(good->body.vsmess, 256), "登录成功");

  ASSERT_TRUE(service_->Push("LIMIT", "cu|10"));
  // A push answers no request, so it arrives with request id 0.
  const std::optional<st_cpack> push = take_reply(TID_SvcConfigPush, 0);
  ASSERT_TRUE(push.has_value());
  EXPECT_STREQ(push->body.vsmess, "LIMIT");
  // The file is read without a further wait, so the gateway has to write the setting before it
  // calls the callback. The value contains the service's own delimiter and must arrive whole.
  for (const char* section : {"APP", "ESHQ", "ZDHQ"})
    EXPECT_EQ(config_value(section, "LIMIT"), "cu|10") << section;
  EXPECT_EQ(config_value("APP", "TITLE"), "test");
  EXPECT_EQ(config_value("MQ", "HOST"), "127.0.0.1");
}

TEST_F(ServiceOverBroker, ServerEntriesAndPasswordChangeWhatTheServiceKeeps) {
  StartAll(Broker::kShared, plain_port);
  if (HasFatalFailure()) return;
  // The entry requests need the session this login opens.
  ASSERT_EQ(error_of(login("pw8001")), 0);

  const std::optional<st_cpack> none =
      take_reply(TID_SvcQryServer, send(service_request(TID_SvcQryServer)));
  ASSERT_TRUE(none.has_value());
  // Error 4 is the answer for a user without entries.
  EXPECT_EQ(+none->error_id, 4);

  // Saved in the reverse of the order expected from the listing, so that a service listing entries
  // in the order of saving would fail.
  for (const char* name : {"华泰期货", "simnow"}) {
    const std::optional<st_cpack> saved =
        take_reply(TID_SvcSaveServer, send(server_entry(TID_SvcSaveServer, name)));
    ASSERT_TRUE(saved.has_value()) << name;
    EXPECT_EQ(+saved->error_id, 0) << name;
  }
  std::vector<st_cpack> entries =
      take_replies(TID_SvcQryServer, send(service_request(TID_SvcQryServer)));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].more, 1);
  EXPECT_EQ(entries[1].more, 0);
  EXPECT_STREQ(entries[0].body.scusttypes, "simnow");  // byte order: ASCII before GBK
  const st_cpack& huatai = entries[1];
  EXPECT_EQ(text_of(huatai.body.scusttypes, sizeof huatai.body.scusttypes), "华泰期货");
  EXPECT_STREQ(huatai.body.sbankname, "CTP");
  EXPECT_STREQ(huatai.body.sbankname2, "9999");
  EXPECT_STREQ(huatai.body.scert_addr, "tcp://127.0.0.1:41205");
  EXPECT_STREQ(huatai.body.ssectypes, "tcp://127.0.0.1:41213");
  EXPECT_STREQ(huatai.body.vsvarstr0, "auth-three");
  EXPECT_STREQ(huatai.body.vsvarstr1, "app-id");
  EXPECT_STREQ(huatai.body.vsvarstr2, "auth-code");

  const uint32_t deleted = send(server_entry(TID_SvcDeleteServer, "simnow"));
  EXPECT_EQ(error_of(take_reply(TID_SvcDeleteServer, deleted)), 0);
  // Deleting the same entry twice must give error 3, which shows that the first deletion really
  // removed it.
  const uint32_t again = send(server_entry(TID_SvcDeleteServer, "simnow"));
  EXPECT_EQ(error_of(take_reply(TID_SvcDeleteServer, again)), 3);
  entries = take_replies(TID_SvcQryServer, send(service_request(TID_SvcQryServer)));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(text_of(entries[0].body.scusttypes, 201), "华泰期货");

  st_cpack change = service_request(TID_SvcPasswordUpdate);
  // The old password travels in sname2 and the new one in sall_name.
  copy_field(change.body.sname2, "pw8001");
  copy_field(change.body.sall_name, "pw9002");
  EXPECT_EQ(error_of(take_reply(TID_SvcPasswordUpdate, send(change))), 0);
  // Both logins are needed: the first shows the old password is gone, the second that the new one
  // took its place.
  EXPECT_EQ(error_of(login("pw8001")), 1);
  EXPECT_EQ(error_of(login("pw9002")), 0);

  // The service keeps its users in a file only its owner may read.
  struct stat info {};
  ASSERT_EQ(stat(service_->state_file().c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(corvane::test::file_text(service_->state_file()).find("pw9002"), std::string::npos);
}

TEST_F(ServiceOverBroker, ReconnectsAndSendsWhatWasQueuedMeanwhile) {
  StartAll(Broker::kOwn, plain_port);
  if (HasFatalFailure()) return;
  // Opens the session whose survival the two later requests test.
  const std::optional<st_cpack> good = login("pw8001");
  ASSERT_TRUE(good.has_value());
  ASSERT_EQ(+good->error_id, 0);

  // The broker drops every connection; both ends come back by themselves.
  ASSERT_TRUE(broker_->CloseAllConnections());
  const std::optional<st_cpack> after_close =
      take_reply(TID_SvcQryServer, send(service_request(TID_SvcQryServer)));
  ASSERT_TRUE(after_close.has_value());
  EXPECT_EQ(+after_close->error_id, 4);  // the session survived: no entries, not a bad session

  // With the broker gone the request waits in the gateway until it is back.
  broker_->StopBroker();
  // Sent while no broker runs; send expects 0 here too, so waiting in the gateway counts as
  // accepted.
  const uint32_t queued = send(service_request(TID_SvcQryServer));
  std::string why;
  // config.ini is not rewritten, so the gateway has to find the restarted broker with the host and
  // port it already has.
  ASSERT_TRUE(broker_->Start(&why)) << why;
  const std::optional<st_cpack> answered = take_reply(TID_SvcQryServer, queued);
  ASSERT_TRUE(answered.has_value());
  // Again 4: the queued request went out with a session the service still knows.
  EXPECT_EQ(+answered->error_id, 4);
}

TEST_F(ServiceOverBroker, TlsConnectionCarriesTheService) {
  // Adds the TLS port and the broker's CA file; otherwise the service and the login are the same
  // as in the plain cases.
  StartAll(Broker::kShared, [](const RabbitBroker& broker) {
    return "HOST=localhost\r\nPORT=" + std::to_string(broker.tls_port()) +
           "\r\nTLS=1\r\nCAFILE=" + broker.ca_file() + "\r\n";
  });
  if (HasFatalFailure()) return;
  const std::optional<st_cpack> good = login("pw8001");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(+good->error_id, 0);
  EXPECT_STREQ(good->body.sname, "u8001");
}

// A login the thread cannot send is answered within the bound (10 s, a tenth of it here)
// with the reason, through Fut_Request's callback like any service reply.
struct UnsentCase {
  // Becomes part of the test's name, so only letters, digits and underscores may be used.
  const char* name;
  bool with_host;  // false: config.ini has no [MQ] HOST
  // The beginning of the expected message, in UTF-8.
  const char* reason;
};

// Found by GoogleTest through the argument's type; otherwise a failing case would be printed as
// raw bytes.
void PrintTo(const UnsentCase& c, std::ostream* os) { *os << c.name; }

class UnsentLogin : public ::testing::TestWithParam<UnsentCase> {};

TEST_P(UnsentLogin, IsAnsweredWithTheReason) {
  std::string why;
  RabbitBroker* broker = corvane::test::shared_rabbit_broker(&why);
  // The case without a host needs the broker as well, for the user name and password written to
  // config.ini.
  ASSERT_NE(broker, nullptr) << why;
  // Set before the library is loaded and started, so the 10 s bound shrinks to 1 s for this
  // gateway.
  setenv("CORVANE_TIME_DIVISOR", "10", 1);
  ProgramFolder folder;
  folder.link("Tradehub.so");
  std::string mq = "[MQ]\r\n";
  if (GetParam().with_host)
    mq += "HOST=127.0.0.1\r\nPORT=" + std::to_string(broker->port()) + "\r\n";
  // The broker's user with a password it does not know.
  mq += "USER=" + broker->user() + "\r\nPASSWORD=not-" + broker->password() + "\r\n";
  folder.write_file("config.ini", mq);
  folder.enter();
  TradehubLibrary lib(folder);
  lib.RegOnResponse(&collect);
  lib.start_tradeapi();

  st_cpack pack{};
  pack.rt = TID_SvcLogin;
  pack.rid = static_cast<uint32_t>(lib.Fut_GetNextRequestID());
  copy_field(pack.account, "u8001");
  copy_field(pack.body.sname, "u8001");
  copy_field(pack.body.sname2, "pw8001");
  // Accepted with 0 although the login cannot go out; the failure is reported only through the
  // callback.
  ASSERT_EQ(lib.Fut_Request(&pack), 0);
  const std::optional<st_cpack> reply = take_reply(TID_SvcLogin, pack.rid);
  // Stopped before the checks, because a failed ASSERT leaves the function at once.
  lib.stop_tradeapi();
  ASSERT_TRUE(reply.has_value());
  // -1 marks an answer made by the gateway itself; a wrong password refused by the service gives
  // 1.
  EXPECT_EQ(+reply->error_id, -1);
  EXPECT_EQ(reply->more, 0);
  const std::string text = text_of(reply->body.vsmess, sizeof reply->body.vsmess);
  EXPECT_EQ(text.rfind(GetParam().reason, 0), 0u) << text;
  // The configured password is this one with "not-" in front, so the search finds either of them
  // in the message.
  EXPECT_EQ(text.find(broker->password()), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, UnsentLogin,
    ::testing::Values(UnsentCase{"NotConfigured", false, "账户服务未配置，登录未发送"},
                      UnsentCase{"AmqpLoginRefused", true, "账户服务拒绝了AMQP登录，登录未发送"}),
    [](const ::testing::TestParamInfo<UnsentCase>& info) { return info.param.name; });

}  // namespace
