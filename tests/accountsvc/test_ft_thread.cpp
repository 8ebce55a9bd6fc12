// The account-service thread's rules, driven pass by pass on the test's thread with a
// scripted transport and a fake clock: connection settings, the retry, keep-alive and
// silence schedule, what is sent and in which order, and what replies do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/gbk.h"
#include "common/ini_reader.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text_helpers.h"
#include "gateway/account_service/ft_thread.h"
#include "gateway/account_service/service_cipher.h"
#include "gateway/service_queue.h"
#include "gateway/type_codes.h"
#include "tests/accountsvc/fake_transport.h"

namespace {

using corvane::test::FakeBroker;
using corvane::test::FakeTransport;
using corvane::test::PublishedMessage;

// The time the thread sees, in milliseconds. SetUp and pass_at set it and WaitBeforeRetry adds to
// it; nothing else moves it on, so a pass takes no time unless it waits.
uint64_t g_now_ms = 0;
uint64_t fake_now() { return g_now_ms; }
constexpr uint64_t kStart = 50'000'000;

// Runs the thread's passes on the test thread; a wait between connection attempts
// moves the fake clock instead of sleeping.
class SteppedThread : public FTThread {
 public:
  using FTThread::FTThread;
  // The length of each wait asked for, in order, so a test can check both how many there were and
  // how long they were.
  std::vector<int> waits;

 protected:
  // Returns at once with the clock moved on, so three failed attempts take the test no real time
  // but leave it 9 s later.
  void WaitBeforeRetry(int ms) override {
    waits.push_back(ms);
    g_now_ms += static_cast<uint64_t>(ms);
  }
};

// Builds a request as a client would queue it. The rest of the pack is zero, and the user goes
// into both the account and the body, so a test that needs other fields fills them in afterwards.
st_cpack request(uint32_t rt, uint32_t rid, const char* user = "u8001",
                 const char* password = "pw8001") {
  st_cpack pack{};
  pack.rt = rt;
  pack.rid = rid;
  copy_field(pack.account, user);
  copy_field(pack.body.sname, user);
  copy_field(pack.body.sname2, password);
  return pack;
}

// Holds everything a scripted run needs. The thread keeps plain pointers to queue_ and to the
// broker record, so thread_ is declared after both and is destroyed before them.
class ServiceThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/accountsvc_thread_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The trailing slash matters: file names are appended straight to dir_.
    dir_ = std::string(pattern) + "/";
    setenv("CORVANE_PROGRAM_DIR", dir_.c_str(), 1);
    // A login in the environment wins over the one in config.ini. One test sets these variables
    // and leaves them set, so they are cleared here for whichever test runs next.
    unsetenv("CORVANE_MQ_USER");
    unsetenv("CORVANE_MQ_PASSWORD");
    platform::reset_module_dir();
    write_config("[MQ]\nHOST=broker.test\nUSER=svcuser\nPASSWORD=svc-secret-77\n");
    g_now_ms = kStart;
    set_clock_source(&fake_now);
    open_log((dir_ + "log/thread.log").c_str());
  }
  void TearDown() override {
    // The thread goes first, while the log, the clock and the folder it uses still exist.
    thread_.reset();
    close_log();
    set_clock_source(nullptr);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  void write_config(const std::string& text) {
    std::ofstream(dir_ + "config.ini", std::ios::binary | std::ios::trunc) << text;
  }
  std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The log is opened once per test, so this holds the lines of every thread the test has started
  // so far.
  std::string log_text() { return read_file(dir_ + "log/thread.log"); }

  // A new thread over a fresh broker record and queue, its settings read.
  SteppedThread& start_thread() {
    // The old thread must be gone before the broker record and the queue it points to are
    // replaced. replies_ is not emptied here, so a test with several cases clears it itself where
    // it matters.
    thread_.reset();
    broker_ = std::make_unique<FakeBroker>();
    queue_ = std::make_unique<ServiceQueue>();
    thread_ = std::make_unique<SteppedThread>(
        queue_.get(), [this](st_cpack* reply) { replies_.push_back(*reply); },
        std::make_unique<FakeTransport>(broker_.get()), dir_ + "config.ini");
    // OnStart reads the settings, so a test has to call write_config before start_thread.
    thread_->OnStart();
    return *thread_;
  }
  // One pass at the given time after kStart.
  void pass_at(uint64_t ms) {
    g_now_ms = kStart + ms;
    thread_->RunPass();
  }
  std::vector<PublishedMessage> sent() { return broker_->sent(); }
  // The text the station adds to records 1000, 1001 and 1004.
  std::string station_items() const {
    const ClientStation& s = thread_->station();
    return "|20160622|" + s.local_ip + "|" + s.mac_list + "|" + s.station_id;
  }

  std::string dir_;
  std::unique_ptr<FakeBroker> broker_;
  std::unique_ptr<ServiceQueue> queue_;
  std::unique_ptr<SteppedThread> thread_;
  std::vector<st_cpack> replies_;
};

// ---------------------------------------------------------------------------------------
// Settings

TEST_F(ServiceThreadTest, ConnectsToTheConfiguredBrokerOnPort5678ByDefault) {
  start_thread().RunPass();
  EXPECT_TRUE(thread_->connected());
  EXPECT_EQ(broker_->settings.host, "broker.test");
  EXPECT_EQ(broker_->settings.port, 5678);
  EXPECT_EQ(broker_->settings.user, "svcuser");
  EXPECT_EQ(broker_->settings.password, "svc-secret-77");
  EXPECT_FALSE(broker_->settings.tls);
  // The password has to reach the transport but must not show up in the log.
  EXPECT_EQ(log_text().find("svc-secret-77"), std::string::npos) << log_text();
}

TEST_F(ServiceThreadTest, EnvironmentLoginReplacesTheConfiguredOne) {
  // There is no USER or PASSWORD here, so the login can come only from the environment.
  write_config("[MQ]\nHOST=broker.test\nPORT=35672\nTLS=1\nCAFILE=/etc/ca.pem\nVERIFY_HOST=0\n");
  setenv("CORVANE_MQ_USER", "envuser", 1);
  setenv("CORVANE_MQ_PASSWORD", "env-secret-55", 1);
  start_thread().RunPass();
  EXPECT_EQ(broker_->settings.port, 35672);
  EXPECT_EQ(broker_->settings.user, "envuser");
  EXPECT_EQ(broker_->settings.password, "env-secret-55");
  EXPECT_TRUE(broker_->settings.tls);
  EXPECT_EQ(broker_->settings.ca_file, "/etc/ca.pem");
  // VERIFY_HOST=0 turns off just the host name check; the peer check is a separate setting and
  // stays on by default.
  EXPECT_TRUE(broker_->settings.verify_peer);
  EXPECT_FALSE(broker_->settings.verify_host);
  EXPECT_EQ(log_text().find("env-secret-55"), std::string::npos);
}

TEST_F(ServiceThreadTest, WithoutHostOrLoginItNeverConnectsAndSaysWhy) {
  struct Case {
    const char* config;
    const char* reason;
  };
  // One thing is wrong in each config. PORT=0 counts as an error, whereas a missing PORT falls
  // back to 5678.
  const Case cases[] = {
      {"[MQ]\nUSER=svcuser\nPASSWORD=svc-secret-77\n", "[MQ] HOST is not set"},
      {"[MQ]\nHOST=broker.test\nPASSWORD=svc-secret-77\n", "no AMQP login"},
      {"[MQ]\nHOST=broker.test\nUSER=svcuser\n", "no AMQP login"},
      {"[MQ]\nHOST=broker.test\nPORT=0\nUSER=svcuser\nPASSWORD=svc-secret-77\n", "PORT"},
      {"", "[MQ] HOST is not set"},
  };
  for (const Case& c : cases) {
    write_config(c.config);
    SteppedThread& thread = start_thread();
    queue_->push(request(TID_SvcQryServer, 1));
    for (int i = 0; i < 3; ++i) thread.RunPass();
    EXPECT_EQ(broker_->opens, 0) << c.config;
    // Even with nothing to connect to, each pass waits its 3 s, so the thread does not spin.
    EXPECT_EQ(thread.waits, std::vector<int>({3000, 3000, 3000})) << c.config;
    EXPECT_EQ(queue_->size(), 1u) << c.config;  // kept for a later connection
    EXPECT_NE(log_text().find(c.reason), std::string::npos) << c.config;
  }
  EXPECT_EQ(log_text().find("svc-secret-77"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Connection and sending

TEST_F(ServiceThreadTest, RetriesEveryThreeSecondsAndSendsWhatWaitedOnceConnected) {
  SteppedThread& thread = start_thread();
  broker_->open_succeeds = false;
  queue_->push(request(TID_SvcQryServer, 12));
  for (int i = 0; i < 3; ++i) thread.RunPass();
  EXPECT_EQ(broker_->opens, 3);
  EXPECT_EQ(thread.waits, std::vector<int>({3000, 3000, 3000}));
  // Only the three waits moved the clock, 3 x 3000 ms.
  EXPECT_EQ(g_now_ms, kStart + 9000);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(queue_->size(), 1u);  // not taken while disconnected

  broker_->open_succeeds = true;
  // One pass is enough to connect and to send what was waiting; it adds no further wait.
  thread.RunPass();
  EXPECT_TRUE(thread.connected());
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].text, "R|2002|0|u8001");
  EXPECT_EQ(sent()[0].correlation_id, "12");
  EXPECT_EQ(thread.waits.size(), 3u);
}

TEST_F(ServiceThreadTest, SendsRequestsInOrderWithTheirRidsAsCorrelationIds) {
  start_thread();
  queue_->push(request(TID_SvcLogin, 11));
  // The user given here must not reach the wire: a delete carries the user of the login sent
  // before it.
  st_cpack remove = request(TID_SvcDeleteServer, 13, "ignored");
  copy_field(remove.body.scusttypes, "entry-A");
  queue_->push(request(TID_SvcQryServer, 12));
  queue_->push(remove);
  thread_->RunPass();
  const std::vector<PublishedMessage> messages = sent();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, "R|1001|0|u8001|pw8001|0" + station_items());
  EXPECT_EQ(messages[1].text, "R|2002|0|u8001");
  // The session is the fourth item in this record, after a 0, while in 2002 it is the third. It is
  // 0 because no login reply has come in yet.
  EXPECT_EQ(messages[2].text, "R|1003|0|0|u8001|entry-A");  // the saved login's user
  const char* ids[] = {"11", "12", "13"};
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].correlation_id, ids[i]);
    EXPECT_EQ(messages[i].body_size, 8 + padded_length(messages[i].text.size()));
  }
}

TEST_F(ServiceThreadTest, FailedPublishPutsTheRequestBackInFront) {
  // Connects first, so that the next pass fails on the publish and not on the opening.
  start_thread().RunPass();  // connected, nothing queued
  queue_->push(request(TID_SvcQryServer, 1, "first"));
  queue_->push(request(TID_SvcQryServer, 2, "second"));
  broker_->failing_publishes = 1;
  thread_->RunPass();
  EXPECT_FALSE(thread_->connected());
  EXPECT_TRUE(sent().empty());
  // Two requests were pushed and one is counted here: the thread itself holds the failed one until
  // the next pass, which is how it can go out ahead of "second".
  EXPECT_EQ(queue_->size(), 1u);  // draining stopped at the failure

  thread_->RunPass();  // reconnects and sends both, the failed one first
  EXPECT_EQ(broker_->opens, 2);
  const std::vector<PublishedMessage> messages = sent();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "R|2002|0|first");
  EXPECT_EQ(messages[0].correlation_id, "1");
  EXPECT_EQ(messages[1].text, "R|2002|0|second");
  EXPECT_EQ(queue_->size(), 0u);
}

TEST_F(ServiceThreadTest, RequestWithDelimiterGetsALocalErrorAndIsNotSent) {
  start_thread();
  // A '|' inside a field would shift every item after it, so the thread refuses the request
  // itself. The answer carries the request's own type and rid, so the caller can match it like a
  // reply from the service.
  st_cpack entry = request(TID_SvcSaveServer, 21);
  copy_field(entry.body.scusttypes, "a|b");
  queue_->push(entry);
  queue_->push(request(TID_SvcLogin, 22, "u|x"));
  queue_->push(request(TID_SvcQryServer, 23));
  thread_->RunPass();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].text, "R|2002|0|u8001");
  ASSERT_EQ(replies_.size(), 2u);
  // The unary plus hands gtest a copy of the number. Its macros bind their arguments by reference,
  // which a packed or bit-field member does not allow.
  EXPECT_EQ(+replies_[0].rt, TID_SvcSaveServer);
  EXPECT_EQ(+replies_[0].rid, 21u);
  EXPECT_EQ(+replies_[0].error_id, kLocalRefusalError);
  EXPECT_EQ(replies_[0].more, 0);
  // Message texts are kept in GBK and are converted before they are searched as UTF-8.
  EXPECT_NE(gbk_to_utf8(replies_[0].body.vsmess, 256).find("'|'"), std::string::npos);
  EXPECT_EQ(+replies_[1].rt, TID_SvcLogin);
  EXPECT_EQ(+replies_[1].rid, 22u);

  // The refused login was not kept: no keep-alive follows the silence.
  pass_at(31000);
  pass_at(45000);
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(ServiceThreadTest, TypesTheServiceDoesNotTakeAreDropped) {
  start_thread();
  // Such a request leaves the queue with neither a message nor a local error, unlike one refused
  // for a '|'.
  for (uint32_t rt : {TID_SvcConfigPush, 1005u, 5u}) queue_->push(request(rt, rt));
  thread_->RunPass();
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(replies_.empty());
  EXPECT_EQ(queue_->size(), 0u);
}

// ---------------------------------------------------------------------------------------
// Replies

TEST_F(ServiceThreadTest, LoginReplySetsTheSessionOfLaterRequests) {
  start_thread();
  queue_->push(request(TID_SvcLogin, 11));
  // Added before the pass: a pass sends first and then receives, so request and answer fit into
  // one.
  broker_->add_reply("R|1001|0|1|ok|5102|u8001", "11");
  thread_->RunPass();
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(+replies_[0].rt, TID_SvcLogin);
  EXPECT_EQ(+replies_[0].rid, 11u);
  EXPECT_EQ(+replies_[0].body.lcert_code, 5102);
  EXPECT_EQ(thread_->session_id(), 5102);

  queue_->push(request(TID_SvcQryServer, 12));
  // This refusal is waiting when request 12 is sent, but it is read only after the sending.
  // Request 12 therefore still carries 5102 and request 14 is the first with session 0. The
  // reply's id matches no request, yet it ends the session all the same.
  broker_->add_reply("R|1001|7|1|refused", "13");
  thread_->RunPass();
  queue_->push(request(TID_SvcQryServer, 14));
  thread_->RunPass();
  const std::vector<PublishedMessage> messages = sent();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].text, "R|2002|5102|u8001");
  EXPECT_EQ(messages[2].text, "R|2002|0|u8001");  // the refused login ended the session
  EXPECT_EQ(thread_->session_id(), 0);
}

TEST_F(ServiceThreadTest, OnlyWellFormedServiceRepliesReachTheSink) {
  struct Case {
    const char* name;
    ServiceMessage message;
    bool delivered;
    uint32_t rid;
  };
  const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A null id makes a message without a correlation id, which is not the same as one with an empty
  // id.
  auto message = [&](const std::string& text, const char* id) {
    ServiceMessage m;
    m.body = encipher_message(text, key);
    m.has_correlation_id = id != nullptr;
    if (id) m.correlation_id = id;
    return m;
  };
  ServiceMessage short_body;
  // Seven bytes, one less than the key that opens a body.
  short_body.body = {1, 2, 3, 4, 5, 6, 7};
  short_body.has_correlation_id = true;
  short_body.correlation_id = "5";
  // What decides on delivery is a readable body with a service reply type. A missing or
  // non-numeric correlation id does not stop a message; it is delivered with rid 0.
  const Case cases[] = {
      {"shorter than the key", short_body, false, 0},
      {"a broker event type", message("R|600009|0|1|order", "5"), false, 0},
      {"no type at all", message("hello", "5"), false, 0},
      {"no correlation id", message("R|1002|0|1|saved", nullptr), true, 0},
      {"correlation id not a number", message("R|1002|0|1|saved", "abc"), true, 0},
      {"a good one", message("R|1004|0|1|changed", "77"), true, 77},
  };
  // The connection is opened once for all cases, so a bad message that dropped it would show in
  // the check of its own case.
  start_thread().RunPass();
  for (const Case& c : cases) {
    replies_.clear();
    broker_->add_message(c.message);
    thread_->RunPass();
    EXPECT_TRUE(thread_->connected()) << c.name;
    ASSERT_EQ(replies_.size(), c.delivered ? 1u : 0u) << c.name;
    if (c.delivered) {
      EXPECT_EQ(+replies_[0].rid, c.rid) << c.name;
    }
  }
}

TEST_F(ServiceThreadTest, PushedSettingIsWrittenIntoTheProgramConfig) {
  start_thread().RunPass();
  // The name is the fifth item and everything after it is the value, so "cu|10" is stored whole.
  // No correlation id is given, as this message answers no request.
  broker_->add_reply("R|2003|0|1|LIMIT|cu|10");
  thread_->RunPass();
  const std::string path = dir_ + "config.ini";
  for (const char* section : {"APP", "ESHQ", "ZDHQ"})
    EXPECT_EQ(get_profile_string(section, "LIMIT", "", path.c_str()), "cu|10") << section;
  // The section the broker settings come from has to survive the rewrite of the file.
  EXPECT_EQ(get_profile_string("MQ", "HOST", "", path.c_str()), "broker.test");
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(+replies_[0].rt, TID_SvcConfigPush);
  // The receiver gets just the name of the setting, not its value.
  EXPECT_STREQ(replies_[0].body.vsmess, "LIMIT");
}

TEST_F(ServiceThreadTest, PushedSettingThatWouldInjectIntoTheFileIsRefused) {
  // The first two have a line break in the value, the third one in the name. The others have a
  // name that holds '=', begins with '[' or is blank.
  const char* pushes[] = {
      "R|2003|0|1|LIMIT|1\n[MQ]\nHOST=evil.example",
      "R|2003|0|1|LIMIT|1\rHOST=evil.example",
      "R|2003|0|1|MQ]\n[X|evil.example",
      "R|2003|0|1|HOST=1|evil.example",
      "R|2003|0|1|[MQ|evil.example",
      "R|2003|0|1| |evil.example",
  };
  start_thread().RunPass();
  // The whole file is compared, so a change of layout or of another section would fail as well.
  const std::string before = read_file(dir_ + "config.ini");
  for (const char* push : pushes) {
    broker_->add_reply(push);
    thread_->RunPass();
    EXPECT_EQ(read_file(dir_ + "config.ini"), before) << push;
  }
  const std::string log = log_text();
  size_t refusals = 0;
  // Counts each "refused" in the log. There must be exactly one for each push, so another log line
  // using that word in this test would break the count.
  for (size_t at = log.find("refused"); at != std::string::npos; at = log.find("refused", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, std::size(pushes)) << log;
  EXPECT_EQ(log.find("evil.example"), std::string::npos) << "values are not logged";
}

// ---------------------------------------------------------------------------------------
// Time rules

TEST_F(ServiceThreadTest, SilenceOf120SecondsDropsTheConnection) {
  start_thread();
  pass_at(0);
  // One millisecond short of the limit the connection still stands; at exactly 120,000 ms it is
  // dropped.
  pass_at(119'999);
  EXPECT_TRUE(thread_->connected());
  EXPECT_TRUE(sent().empty());  // no login, so no keep-alive
  pass_at(120'000);
  EXPECT_FALSE(thread_->connected());
  EXPECT_NE(log_text().find("AMQP_STATUS_TIMEOUT["), std::string::npos);
  // The pass that drops the connection does not open a new one; the next pass does.
  pass_at(120'001);
  EXPECT_TRUE(thread_->connected());
  EXPECT_EQ(broker_->opens, 2);

  // Any message restarts the count.
  broker_->add_reply("R|1002|0|1|saved", "3");
  // The message is read in this pass, so the limit is now 200,000 + 120,000 = 320,000 ms.
  pass_at(200'000);
  pass_at(319'999);
  EXPECT_TRUE(thread_->connected());
  pass_at(320'000);
  EXPECT_FALSE(thread_->connected());
}

TEST_F(ServiceThreadTest, KeepAliveRepeatsTheSavedLoginAfter30SecondsThenEvery10) {
  start_thread();
  queue_->push(request(TID_SvcLogin, 5));
  pass_at(0);
  broker_->add_reply("R|1001|0|1|ok|5102|u8001", "5");
  // The login's answer is read here, so the 30 s of silence count from 1,000 ms and not from the
  // sending.
  pass_at(1'000);
  ASSERT_EQ(sent().size(), 1u);
  const std::string keep_alive = "R|1001|5102|u8001|pw8001|0" + station_items();

  pass_at(30'999);  // 29.999 s after the reply
  EXPECT_EQ(sent().size(), 1u);
  pass_at(31'000);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[1].text, keep_alive);
  // No caller waits for the answer to a keep-alive, so it goes out with id 0.
  EXPECT_EQ(sent()[1].correlation_id, "0");
  // The two limits differ at the edge: the silence is enough at exactly 30 s, but the gap between
  // two keep-alives has to be more than 10 s.
  pass_at(41'000);  // exactly 10 s after the last one: not yet
  EXPECT_EQ(sent().size(), 2u);
  pass_at(41'001);
  EXPECT_EQ(sent().size(), 3u);
  pass_at(51'002);
  EXPECT_EQ(sent().size(), 4u);

  // The service's answer to a keep-alive restarts the 30 s.
  broker_->add_reply("R|1001|0|1|ok|5102|u8001", "0");
  // The answer is read at 60,000 ms. Without it the next keep-alive would be due at 61,003 ms;
  // with it, at 90,000 ms.
  pass_at(60'000);
  pass_at(89'999);
  EXPECT_EQ(sent().size(), 4u);
  pass_at(90'000);
  EXPECT_EQ(sent().size(), 5u);
  EXPECT_EQ(sent()[4].text, keep_alive);
}

TEST_F(ServiceThreadTest, ConnectionErrorsReconnectAndKeepTheSession) {
  struct Case {
    int code;
    const char* text;
    const char* logged;
  };
  const Case cases[] = {
      {-9, "socket closed unexpectedly", "AMQP_STATUS_TIMEOUT[socket closed unexpectedly]"},
      {3, "AMQP_RESPONSE_SERVER_EXCEPTION", "AMQP_RESPONSE_SERVER_EXCEPTION"},
      {655410, "connection closed by the broker", "connection closed by the broker"},
  };
  for (const Case& c : cases) {
    // The case before left the clock 32 s further on.
    g_now_ms = kStart;
    start_thread();
    queue_->push(request(TID_SvcLogin, 5));
    broker_->add_reply("R|1001|0|1|ok|5102|u8001", "5");
    pass_at(0);
    broker_->add_result(ReceiveKind::kError, c.code, c.text);
    pass_at(1'000);
    EXPECT_FALSE(thread_->connected()) << c.text;
    EXPECT_NE(log_text().find(c.logged), std::string::npos) << c.text;
    pass_at(2'000);
    EXPECT_TRUE(thread_->connected()) << c.text;
    EXPECT_EQ(broker_->opens, 2) << c.text;
    // The session outlives the connection: the keep-alive resumes it.
    pass_at(32'000);
    const std::vector<PublishedMessage> messages = sent();
    // The first login and one keep-alive: connecting again does not by itself repeat the login.
    ASSERT_EQ(messages.size(), 2u) << c.text;
    EXPECT_EQ(messages[1].text.rfind("R|1001|5102|u8001|pw8001|", 0), 0u) << messages[1].text;
  }
}

TEST_F(ServiceThreadTest, LogoutUsesTheSavedPasswordAndEndsTheKeepAlive) {
  start_thread();
  queue_->push(request(TID_SvcLogin, 5));
  broker_->add_reply("R|1001|0|1|ok|5102|u8001", "5");
  pass_at(0);
  // The password is left empty, so the one in the record below can only be that of the saved
  // login.
  queue_->push(request(TID_SvcLogout, 6, "u8001", ""));
  // Still under 30 s of silence, so no keep-alive goes out ahead of the logout.
  pass_at(25'000);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[1].text, "R|1000|5102|u8001|pw8001|0" + station_items());
  // Logged out: the login is not repeated, however long the silence.
  for (uint64_t at = 30'000; at <= 400'000; at += 5'000) pass_at(at);
  EXPECT_EQ(sent().size(), 2u);
  // The saved login is gone with it: a later request no longer carries its user.
  st_cpack remove = request(TID_SvcDeleteServer, 7, "ignored");
  copy_field(remove.body.scusttypes, "entry-A");
  queue_->push(remove);
  pass_at(401'000);
  ASSERT_EQ(sent().size(), 3u);
  // The user is empty between its two bars, while the session number is still carried: no answer
  // to the logout has come in.
  EXPECT_EQ(sent()[2].text, "R|1003|0|5102||entry-A");
}

TEST_F(ServiceThreadTest, KeepAliveRepeatsOnlyALoginTheServiceAccepted) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, const char*>> replies;  // pass time, reply text
    // The count includes the first login. A case with 0 expects no fixed number, just more than
    // ten.
    size_t logins_sent;                                     // over 400 s
  };
  const Case cases[] = {
      {"refused", {{0, "R|1001|1|1|bad password"}}, 1},
      {"never answered", {}, 1},
      {"accepted, then its keep-alive refused",
       {{0, "R|1001|0|1|ok|5102|u8001"}, {31'000, "R|1001|1|1|bad password"}},
       2},
      {"accepted", {{0, "R|1001|0|1|ok|5102|u8001"}}, 0},  // 0: keeps going
  };
  for (const Case& c : cases) {
    g_now_ms = kStart;
    start_thread();
    queue_->push(request(TID_SvcLogin, 5, "u8001", "wrong"));
    // In steps of 1 s the repeats come every 11 s, since the gap must exceed 10 s. That leaves
    // ample room for more than ten in 400 s.
    for (uint64_t at = 0; at <= 400'000; at += 1'000) {
      for (const auto& [when, text] : c.replies)
        if (when == at) broker_->add_reply(text, "5");
      pass_at(at);
    }
    size_t logins = 0;
    for (const PublishedMessage& m : sent())
      if (m.text.rfind("R|1001|", 0) == 0) ++logins;
    if (c.logins_sent == 0) {
      EXPECT_GT(logins, 10u) << c.name;
    } else {
      EXPECT_EQ(logins, c.logins_sent) << c.name;
    }
  }
}

// The keep-alive repeats the login with the password the service holds: a good 1004
// answer gives the saved login the new password; a refused one, an answer to another
// request or a change of another user leaves it.
TEST_F(ServiceThreadTest, GoodPasswordChangeGivesTheKeepAliveTheNewPassword) {
  // The reply's code, its id and the user of the change must all fit before the saved password
  // changes. Each case after the first spoils one of them and expects the old password.
  struct Case {
    const char* name;
    const char* change_user;
    const char* reply;
    const char* reply_rid;
    const char* keep_alive_password;
  };
  const Case cases[] = {
      {"good", "u8001", "R|1004|0|1|ok", "6", "new-pw-1"},
      {"refused", "u8001", "R|1004|1|1|bad password", "6", "pw8001"},
      {"answer to another request", "u8001", "R|1004|0|1|ok", "7", "pw8001"},
      {"another user", "u9002", "R|1004|0|1|ok", "6", "pw8001"},
  };
  for (const Case& c : cases) {
    g_now_ms = kStart;
    start_thread();
    queue_->push(request(TID_SvcLogin, 5));
    broker_->add_reply("R|1001|0|1|ok|5102|u8001", "5");
    pass_at(0);
    st_cpack change = request(TID_SvcPasswordUpdate, 6, c.change_user);
    // The new password travels in sall_name; sname2 still holds the old one, from request().
    copy_field(change.body.sall_name, "new-pw-1");
    queue_->push(change);
    pass_at(1'000);
    broker_->add_reply(c.reply, c.reply_rid);
    pass_at(2'000);
    // The answer was read at 2,000 ms, so 31 s of silence have passed.
    pass_at(33'000);  // the keep-alive
    const std::vector<PublishedMessage> messages = sent();
    // The login, the change and one keep-alive.
    ASSERT_EQ(messages.size(), 3u) << c.name;
    EXPECT_EQ(messages[2].text,
              std::string("R|1001|5102|u8001|") + c.keep_alive_password + "|0" + station_items())
        << c.name;
  }
}

TEST_F(ServiceThreadTest, LoginThatCannotBeSentIsAnsweredWithTheReasonAfterTenSeconds) {
  struct Case {
    const char* name;
    const char* config;  // empty: the default one
    bool open_succeeds;
    OpenResult failure;
    const char* reason;
  };
  const Case cases[] = {
      {"no host", "[MQ]\nUSER=svcuser\nPASSWORD=svc-secret-77\n", true, OpenResult::kOpen,
       "账户服务未配置，登录未发送 ([MQ] HOST is not set)"},
      {"no connection", "", false, OpenResult::kCannotConnect,
       "无法连接账户服务，登录未发送 (broker.test:5678: connection refused)"},
      {"AMQP login refused", "", false, OpenResult::kLoginRefused,
       "账户服务拒绝了AMQP登录，登录未发送 (login: ACCESS_REFUSED)"},
  };
  for (const Case& c : cases) {
    // Written anew for each case, as the one before may have left another config behind.
    write_config(*c.config ? c.config
                           : "[MQ]\nHOST=broker.test\nUSER=svcuser\nPASSWORD=svc-secret-77\n");
    g_now_ms = kStart;
    start_thread();
    // start_thread keeps the replies of the case before, which would upset the counts below.
    replies_.clear();
    broker_->open_succeeds = c.open_succeeds;
    broker_->open_failure = c.failure;
    // The query is queued ahead of the login, so the thread has to find the overdue login behind a
    // request that goes on waiting.
    queue_->push(request(TID_SvcQryServer, 30));
    queue_->push(request(TID_SvcLogin, 31));
    for (int i = 0; i < 4; ++i) thread_->RunPass();
    // The retries wait 3 s each, the last one only until the login's time is up.
    EXPECT_EQ(thread_->waits, std::vector<int>({3000, 3000, 3000, 1000})) << c.name;
    EXPECT_TRUE(replies_.empty()) << c.name;
    // The clock now stands at 10 s, and this pass gives the answer.
    thread_->RunPass();
    ASSERT_EQ(replies_.size(), 1u) << c.name;
    EXPECT_EQ(+replies_[0].rt, TID_SvcLogin) << c.name;
    EXPECT_EQ(+replies_[0].rid, 31u) << c.name;
    EXPECT_EQ(+replies_[0].error_id, kLocalRefusalError) << c.name;
    EXPECT_EQ(replies_[0].more, 0) << c.name;
    // The first part tells the user what went wrong; the brackets hold the detail, from the
    // settings check or from the transport.
    EXPECT_EQ(gbk_to_utf8(replies_[0].body.vsmess, 256), c.reason) << c.name;
    EXPECT_EQ(queue_->size(), 1u) << c.name;  // the query still waits for a connection
    EXPECT_TRUE(sent().empty()) << c.name;
  }
  EXPECT_EQ(log_text().find("svc-secret-77"), std::string::npos);
}

TEST_F(ServiceThreadTest, ReceiveWaitsUntilTheNextDueTimerAtMostOneSecond) {
  start_thread();
  queue_->push(request(TID_SvcLogin, 5));
  broker_->add_reply("R|1001|0|1|ok|5102|u8001", "5");
  pass_at(0);  // the reply arrives; the silence counts from here
  pass_at(1'000);
  // The keep-alive is 29 s away, so the cap of one second applies.
  EXPECT_EQ(broker_->receive_waits.back(), 1000);
  pass_at(29'800);  // keep-alive due at 30 s
  // 30,000 - 29,800 = 200 ms: the wait ends just when the keep-alive is due.
  EXPECT_EQ(broker_->receive_waits.back(), 200);
  pass_at(30'000);  // sent now
  pass_at(39'500);  // the next one no sooner than 10 s after it
  // The last one went out at 30,000 ms and the gap must be more than 10 s, so the next is due at
  // 40,001 ms, 501 ms from now.
  EXPECT_EQ(broker_->receive_waits.back(), 501);
}

TEST_F(ServiceThreadTest, StopClosesTheConnection) {
  start_thread().RunPass();
  thread_->OnStop();
  EXPECT_FALSE(thread_->connected());
  // Counted while the thread object still exists, so it is OnStop that closed the connection and
  // not the destructor.
  EXPECT_EQ(broker_->closes, 1);
}

}  // namespace
