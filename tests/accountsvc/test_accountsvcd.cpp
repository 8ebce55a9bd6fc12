// The stand-in service's own parts: its answers to each request, its state file, and its
// OpenSSL body cipher against the client's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/gbk.h"
#include "gateway/account_service/service_cipher.h"
#include "sim/accountsvc/body_cipher.h"
#include "sim/accountsvc/service_handler.h"
#include "sim/accountsvc/service_state.h"

namespace {

using accountsvc::HandledRequest;
using accountsvc::ServerEntry;
using accountsvc::ServiceHandler;
using accountsvc::ServiceState;

// Splits at each '|' and keeps empty items, so positions stay fixed: "R|2002||x" gives four items,
// the third one empty. A text without a bar gives one item. The tests rely on item 1 of a reply
// being its type and item 2 its error code.
std::vector<std::string> items(const std::string& text) {
  std::vector<std::string> list;
  size_t start = 0;
  for (size_t end; (end = text.find('|', start)) != std::string::npos; start = end + 1)
    list.push_back(text.substr(start, end - start));
  list.push_back(text.substr(start));
  return list;
}

// Runs the handler directly on a state constructed without a file path and seeded with one user,
// so each test starts with no sessions and no entries.
class ServiceAnswers : public ::testing::Test {
 protected:
  void SetUp() override { state_.SeedUser("u8001", "pw8001"); }
  HandledRequest handle(const std::string& text) { return handler_.Handle(text); }
  // Logs in and returns the session.
  int login() {
    const HandledRequest h = handle("R|1001|0|u8001|pw8001|0|20160622|1.2.3.4|mac|st");
    // The session is item 5 of a good login reply. Both at() calls throw when the reply or the
    // item is missing, which fails the test instead of reading out of range.
    return std::atoi(items(h.replies.at(0)).at(5).c_str());
  }
  ServiceState state_;
  // Takes the address of state_, so state_ has to stay declared before it.
  ServiceHandler handler_{&state_};
};

TEST_F(ServiceAnswers, LoginGivesASessionAndTheKeepAliveResumesIt) {
  const HandledRequest bad = handle("R|1001|0|u8001|nope|0|20160622|ip|mac|st");
  ASSERT_EQ(bad.replies.size(), 1u);
  EXPECT_EQ(items(bad.replies[0])[2], "1");
  EXPECT_FALSE(bad.ok);
  // An unknown user gets the same code 1 as a wrong password.
  const HandledRequest unknown = handle("R|1001|0|nobody|pw8001");
  EXPECT_EQ(items(unknown.replies[0])[2], "1");

  const int session = login();
  EXPECT_GE(session, 1000);
  // Item 2 of the request now holds the open session instead of 0, and the reply must carry that
  // same session back.
  const HandledRequest again =
      handle("R|1001|" + std::to_string(session) + "|u8001|pw8001|0|20160622|ip|mac|st");
  const std::vector<std::string> reply = items(again.replies.at(0));
  EXPECT_EQ(reply[1], "1001");
  EXPECT_EQ(reply[2], "0");
  EXPECT_EQ(reply[3], "1");
  EXPECT_EQ(reply[5], std::to_string(session));
  EXPECT_EQ(reply[6], "u8001");
  EXPECT_TRUE(again.ok);
}

TEST_F(ServiceAnswers, ServerEntriesNeedTheSessionAndComeOnePerReply) {
  const std::string s = std::to_string(login());
  // 999 is below the smallest id a login gives here, so it cannot be a live session: code 2. The
  // next line has a valid session but an empty list, which is code 4.
  EXPECT_EQ(items(handle("R|1002|1|999|u8001|A|CTP|1|a1|a2|x|y|z").replies[0])[2], "2");
  EXPECT_EQ(items(handle("R|2002|" + s + "|u8001").replies[0])[2], "4");
  EXPECT_TRUE(handle("R|1002|1|" + s + "|u8001|B|CTP|2|b1|b2|b3|b4|b5").ok);
  EXPECT_TRUE(handle("R|1002|1|" + s + "|u8001|A|XT|1|a1|a2|a3|a4|a5").ok);
  EXPECT_TRUE(handle("R|1002|1|" + s + "|u8001|A|CTP|1|a1|a2|a3|a4|a5").ok);  // replaces A
  // The entry name is empty while the other items are as in the accepted requests, so code 5 comes
  // from the missing name.
  EXPECT_EQ(items(handle("R|1002|1|" + s + "|u8001||CTP|1|a1|a2|a3|a4|a5").replies[0])[2], "5");

  const HandledRequest list = handle("R|2002|" + s + "|u8001");
  ASSERT_EQ(list.replies.size(), 2u);
  // Item 3 is 0 while more replies follow and 1 on the last one. A comes before B although B was
  // saved first, and A shows CTP, the later of its two saves.
  EXPECT_EQ(list.replies[0], "R|2002|0|0|A|CTP|1|a1|a2|a3|a4|a5");
  EXPECT_EQ(list.replies[1], "R|2002|0|1|B|CTP|2|b1|b2|b3|b4|b5");

  EXPECT_TRUE(handle("R|1003|1|" + s + "|u8001|B").ok);
  // The first delete removed B, so repeating it finds nothing and gets code 3. One entry, A, is
  // left for the list below.
  EXPECT_EQ(items(handle("R|1003|1|" + s + "|u8001|B").replies[0])[2], "3");
  EXPECT_EQ(handle("R|2002|" + s + "|u8001").replies.size(), 1u);

  EXPECT_TRUE(handle("R|1000|" + s + "|u8001|pw8001").ok);
  EXPECT_EQ(items(handle("R|2002|" + s + "|u8001").replies[0])[2], "2");  // logged out
}

// The change goes through with session 0: the old password is what is checked. The second request
// gives the right old password, so its code 5 is due to the empty new one.
TEST_F(ServiceAnswers, PasswordChangeNeedsTheOldPassword) {
  EXPECT_EQ(items(handle("R|1004|0|u8001|bad|0|1|ip|mac|st|new1").replies[0])[2], "1");
  EXPECT_EQ(items(handle("R|1004|0|u8001|pw8001|0|1|ip|mac|st|").replies[0])[2], "5");
  EXPECT_TRUE(handle("R|1004|0|u8001|pw8001|0|1|ip|mac|st|new1").ok);
  EXPECT_TRUE(state_.CheckPassword("u8001", "new1"));
  EXPECT_FALSE(state_.CheckPassword("u8001", "pw8001"));
}

TEST_F(ServiceAnswers, OtherTextsAndTypes) {
  EXPECT_FALSE(handle("").understood);
  EXPECT_FALSE(handle("X|1001|0").understood);
  EXPECT_FALSE(handle("R|abc").understood);
  // A well-formed request of a type that is not served still counts as understood and is answered
  // with code 9, unlike the three texts above.
  const HandledRequest other = handle("R|3001|0|u8001");
  ASSERT_TRUE(other.understood);
  EXPECT_EQ(items(other.replies[0])[2], "9");
  // The value goes last and its own '|' is left as it is, so a reader must take everything after
  // the name as the value.
  EXPECT_EQ(accountsvc::push_text("LIMIT", "cu|10"), "R|2003|0|1|LIMIT|cu|10");
}

TEST(ServiceStateFile, RoundTripsAwkwardTextsWithOwnerOnlyMode) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/accountsvcd_state_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string path = dir + "/state.dat";
  // The mask belongs to the whole process; it is put back after the block. With 0 in force the
  // file's mode is exactly what Save asks for.
  const mode_t old_mask = umask(0);  // the file must not follow a permissive umask
  {
    ServiceState state(path);
    std::string error;
    ASSERT_TRUE(state.Load(&error)) << error;  // no file yet
    state.SeedUser("u8001", "p|w%1\n");
    state.SeedUser(utf8_to_gbk("用户"), "x");
    const int session = state.OpenSession("u8001");
    // The bar, the line break and the empty text would each upset a plain line of separated
    // fields. "%41" has to come back as those three characters and not as "A".
    state.SaveEntry(
        "u8001", ServerEntry{utf8_to_gbk("华泰"), "CTP", "9999", "a|1", "a\r\n2", "", "%41", "z"});
    ASSERT_TRUE(state.Save(&error)) << error;

    ServiceState loaded(path);
    ASSERT_TRUE(loaded.Load(&error)) << error;
    EXPECT_TRUE(loaded.CheckPassword("u8001", "p|w%1\n"));
    EXPECT_TRUE(loaded.CheckPassword(utf8_to_gbk("用户"), "x"));
    // Sessions are part of the file too, so a login survives a restart of the service.
    EXPECT_TRUE(loaded.SessionBelongsTo(session, "u8001"));
    const std::vector<ServerEntry> entries = loaded.Entries("u8001");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].add1, "a|1");
    EXPECT_EQ(entries[0].add2, "a\r\n2");
    EXPECT_EQ(entries[0].auth3, "");
    EXPECT_EQ(entries[0].auth1, "%41");
  }
  umask(old_mask);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The file loaded without error above, so the appended line alone makes this Load fail.
  std::ofstream(path, std::ios::app) << "nonsense line\n";
  ServiceState broken(path);
  std::string error;
  EXPECT_FALSE(broken.Load(&error));
  EXPECT_NE(error.find("not understood"), std::string::npos);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The client's cipher and the service's (OpenSSL) read each other's bodies.
TEST(BodyCipher, ClientAndServiceUnderstandEachOther) {
  // The lengths 15, 16 and 0 test the padding just below and on a multiple of 16, and for an empty
  // text.
  for (const std::string& text : {std::string("R|1001|0|u8001|pw8001|0|20160622|ip|mac|st"),
                                  std::string(15, 'a'), std::string(16, 'b'), std::string()}) {
    uint8_t key[kMessageKeySize];
    ASSERT_TRUE(draw_message_key(key));
    const std::vector<uint8_t> client_body = encipher_message(text, key);
    std::string seen;
    // No key is passed here although each text gets a newly drawn one: the receiver takes it from
    // the body itself.
    ASSERT_TRUE(
        accountsvc::decipher_body(std::string(client_body.begin(), client_body.end()), &seen));
    EXPECT_EQ(seen, text);

    const std::string service_body = accountsvc::encipher_body(text);
    // The body is 8 bytes of key followed by the padded text.
    ASSERT_EQ(service_body.size(), 8 + padded_length(text.size()));
    std::string back;
    ASSERT_TRUE(decipher_message(reinterpret_cast<const uint8_t*>(service_body.data()),
                                 service_body.size(), &back));
    EXPECT_EQ(back, text);
  }
  std::string out;
  EXPECT_FALSE(accountsvc::decipher_body(std::string(8, 'k'), &out));       // no block
  // Of these 25 bytes, 17 are left after the key, which is not a whole number of blocks.
  EXPECT_FALSE(accountsvc::decipher_body(std::string(8 + 17, 'k'), &out));  // part block
}

}  // namespace

namespace {

// Time for the session tests, in milliseconds. It is not set back between tests, so they may
// depend on differences only.
uint64_t g_svcd_now_ms = 1000000;
uint64_t svcd_fake_now() { return g_svcd_now_ms; }

// Sessions: one per user, ended by idleness; the state file does not grow with logins.
class ServiceSessions : public ::testing::Test {
 protected:
  // The fake clock goes in before the state and the handler are made, so no session time comes
  // from the real one.
  void SetUp() override {
    set_clock_source(svcd_fake_now);
    char folder[] = "/tmp/accountsvc-sessions-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    state_ = std::make_unique<ServiceState>(folder_ + "/state.dat");
    state_->SeedUser("u8001", "pw8001");
    state_->SeedUser("u8002", "pw8002");
    handler_ = std::make_unique<ServiceHandler>(state_.get());
  }
  void TearDown() override {
    // The clock source is shared by the whole program; left in place, it would give later tests a
    // time that stands still.
    set_clock_source(nullptr);
    std::string ignored = "rm -rf " + folder_;
    ASSERT_EQ(std::system(ignored.c_str()), 0);
  }
  // Session 0 asks for a new session, another value tries to resume that one. The state is saved
  // whenever the handler reports a change, so file_size() reflects the logins made so far.
  int login(const std::string& user, const std::string& password, int session = 0) {
    const HandledRequest h = handler_->Handle("R|1001|" + std::to_string(session) + "|" + user +
                                              "|" + password + "|0|20160622|ip|mac|st");
    if (h.changed) {
      std::string error;
      EXPECT_TRUE(state_->Save(&error)) << error;
    }
    return std::atoi(items(h.replies.at(0)).at(5).c_str());
  }
  long file_size() {
    struct stat st {};
    return stat((folder_ + "/state.dat").c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }
  std::string folder_;
  std::unique_ptr<ServiceState> state_;
  std::unique_ptr<ServiceHandler> handler_;
};

TEST_F(ServiceSessions, NewLoginReplacesTheUsersOldSession) {
  const int first = login("u8001", "pw8001");
  const int other_user = login("u8002", "pw8002");
  const long size_after_one = file_size();
  int last = first;
  for (int i = 0; i < 3000; ++i) last = login("u8001", "pw8001");
  EXPECT_FALSE(state_->SessionBelongsTo(first, "u8001"));
  EXPECT_TRUE(state_->SessionBelongsTo(last, "u8001"));
  EXPECT_TRUE(state_->SessionBelongsTo(other_user, "u8002")) << "another user's session stays";
  EXPECT_EQ(state_->session_count(), 2u);
  // Session ids have 4 to 6 digits; the file does not grow with the logins.
  EXPECT_LE(file_size(), size_after_one + 2);
  EXPECT_EQ(items(handler_->Handle("R|2002|" + std::to_string(first) + "|u8001").replies[0])[2],
            "2");
}

TEST_F(ServiceSessions, IdleSessionsEndAndUsedOnesStay) {
  const int idle = login("u8001", "pw8001");
  const int busy = login("u8002", "pw8002");
  // Four steps of 50 s make 200 s. The idle session reaches 150 s at the third step, beyond the
  // 120 s limit, while the busy one is used again in each step before the idle ones are dropped.
  for (int step = 0; step < 4; ++step) {
    g_svcd_now_ms += 50000;
    // The keep-alive login and the entry list both count as use.
    EXPECT_EQ(login("u8002", "pw8002", busy), busy);
    handler_->Handle("R|2002|" + std::to_string(busy) + "|u8002");
    state_->DropIdleSessions(120000);
  }
  EXPECT_FALSE(state_->SessionBelongsTo(idle, "u8001"));
  EXPECT_TRUE(state_->SessionBelongsTo(busy, "u8002"));
  // A login after the session ended gets a new one.
  EXPECT_NE(login("u8001", "pw8001", idle), idle);
}

}  // namespace
