// The account service's text records: every request byte for byte, the refusal of texts
// that would shift the service's items, reply parsing for each type, and the checks and
// writes of pushed settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "common/ini_reader.h"
#include "common/text_helpers.h"
#include "gateway/account_service/service_texts.h"
#include "gateway/type_codes.h"

namespace {

// These values return in the expected texts of request_cases, so the two must be changed together.
ClientStation test_station() {
  ClientStation station;
  station.local_ip = "192.168.1.5";
  // The comma does not divide items, so two addresses still travel as one.
  station.mac_list = "00-1A-2B-3C-4D-5E,00-1A-2B-3C-4D-5F";
  station.station_id = "desk7";
  return station;
}

// Stands for the last login the gateway keeps. Logout takes its password from here, and saving or
// deleting an entry takes its user.
st_cpack saved_login() {
  st_cpack login{};
  login.rt = TID_SvcLogin;
  copy_field(login.body.sname, "u8001");
  copy_field(login.body.sname2, "pw8001");
  return login;
}

// A server entry request (1002) with every field set.
st_cpack server_entry(const std::string& name_utf8) {
  // sname stays empty on purpose: the u8001 in the expected text can then only come from the saved
  // login.
  st_cpack pack{};
  pack.rt = TID_SvcSaveServer;
  pack.success = 1;
  put_gbk(pack.body.scusttypes, name_utf8);
  copy_field(pack.body.sbankname, "CTP");
  copy_field(pack.body.sbankname2, "A1B2C3");
  // Two addresses in one field, divided by a comma, must reach the service as a single item.
  copy_field(pack.body.scert_addr, "tcp://10.0.0.1:41205,tcp://10.0.0.2:41205");
  copy_field(pack.body.ssectypes, "tcp://10.0.0.1:41213");
  copy_field(pack.body.vsvarstr0, "auth3");
  copy_field(pack.body.vsvarstr1, "app01");
  copy_field(pack.body.vsvarstr2, "code02");
  return pack;
}

struct RequestCase {
  const char* name;
  st_cpack request;
  // Passed in beside the records, since the session number is not read from the request.
  int session_id;
  std::string expected;
};

std::vector<RequestCase> request_cases() {
  // Common tail of login, logout and password change; its last three items are the address, MAC
  // list and id from test_station.
  const std::string station = "|20160622|192.168.1.5|00-1A-2B-3C-4D-5E,00-1A-2B-3C-4D-5F|desk7";
  std::vector<RequestCase> cases;

  st_cpack login{};
  login.rt = TID_SvcLogin;
  // Differs from the saved u8001, so a login that took its user from the saved record would fail.
  copy_field(login.body.sname, "u9002");
  copy_field(login.body.sname2, "secret");
  cases.push_back({"Login", login, 0, "R|1001|0|u9002|secret|0" + station});

  st_cpack logout{};
  logout.rt = TID_SvcLogout;
  copy_field(logout.body.sname, "u8001");
  copy_field(logout.body.sname2, "ignored");  // the password comes from the saved login
  cases.push_back(
      {"LogoutTakesSavedPassword", logout, 5102, "R|1000|5102|u8001|pw8001|0" + station});

  const std::string name_gbk = utf8_to_gbk("华泰期货");
  // The entry requests carry one more item in front of the session number: 1 here, where success
  // is 1, and 0 in the deletion below, where it is 0. The name goes out in GBK, not in the UTF-8
  // of this source.
  cases.push_back({"SaveServerEntry", server_entry("华泰期货"), 5102,
                   "R|1002|1|5102|u8001|" + name_gbk +
                       "|CTP|A1B2C3|tcp://10.0.0.1:41205,tcp://10.0.0.2:41205|tcp://10.0.0.1:41213|"
                       "auth3|app01|code02"});

  st_cpack remove{};
  remove.rt = TID_SvcDeleteServer;
  // Must not appear in the text; the expected user is that of the saved login.
  copy_field(remove.body.sname, "not-used");
  // No terminator is copied; the zeroed record supplies it.
  std::memcpy(remove.body.scusttypes, name_gbk.data(), name_gbk.size());
  cases.push_back({"DeleteServerEntry", remove, 5102, "R|1003|0|5102|u8001|" + name_gbk});

  st_cpack password{};
  password.rt = TID_SvcPasswordUpdate;
  copy_field(password.body.sname, "u8001");
  copy_field(password.body.sname2, "old001");
  // The new password is the last item, behind the station tail, while the old one takes the place
  // the password has in a login.
  copy_field(password.body.sall_name, "new002");
  cases.push_back(
      {"ChangePassword", password, 5102, "R|1004|5102|u8001|old001|0" + station + "|new002"});

  st_cpack list{};
  list.rt = TID_SvcQryServer;
  copy_field(list.body.sname, "u8001");
  cases.push_back({"ListServerEntries", list, 5102, "R|2002|5102|u8001"});

  // A user name that fills its 21-byte field without a terminator is read within it.
  st_cpack full{};
  full.rt = TID_SvcQryServer;
  // The saved login has another user, so this also shows that a listing takes its user from the
  // request.
  std::memset(full.body.sname, 'x', sizeof full.body.sname);
  full.body.sname2[0] = 'Y';  // the next field must not leak into the text
  cases.push_back({"FullWidthFieldStaysInItsField", full, 7,
                   "R|2002|7|" + std::string(sizeof full.body.sname, 'x')});
  return cases;
}

TEST(ServiceRequestText, EveryRequestTypeByteForByte) {
  const st_cpack saved = saved_login();
  for (const RequestCase& c : request_cases()) {
    std::string text;
    // ASSERT, because the text means nothing unless the request was reported ready.
    ASSERT_EQ(format_service_request(c.request, saved, c.session_id, test_station(), &text),
              RequestText::kReady)
        << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST(ServiceRequestText, TypesTheServiceDoesNotTakeAreNotRequests) {
  // Besides unknown numbers this has the neighbours of the valid range, 999 and 1005, and the push
  // type, which the service only sends and never receives.
  for (uint32_t rt : {0u, 999u, TID_SvcConfigPush, 1005u, 9999u, 600009u}) {
    st_cpack pack{};
    pack.rt = rt;
    copy_field(pack.body.sname, "u8001");
    // A marker to show that the output is left alone when the type is not a request.
    std::string text = "unchanged";
    EXPECT_EQ(format_service_request(pack, saved_login(), 1, test_station(), &text),
              RequestText::kNotARequest)
        << rt;
    EXPECT_EQ(text, "unchanged");
  }
}

// Each field that goes into a request, one at a time, given a '|'.
TEST(ServiceRequestText, DelimiterInAnySentFieldIsRefused) {
  struct Case {
    const char* name;
    uint32_t rt;
    // Gets both records because some items come from the saved login and not from the request. The
    // lambdas below capture nothing, so they convert to this plain function pointer.
    void (*spoil)(st_cpack& request, st_cpack& saved);
  };
  // An entry name of a|b would be read as the name a followed by a broker type b, with each later
  // item one place further on. Refusing the request is the only way out, as the format shown here
  // has no escape for the delimiter.
  const Case cases[] = {
      {"login user", TID_SvcLogin, [](st_cpack& r, st_cpack&) { copy_field(r.body.sname, "u|1"); }},
      {"login password", TID_SvcLogin,
       [](st_cpack& r, st_cpack&) { copy_field(r.body.sname2, "p|w"); }},
      {"logout saved password", TID_SvcLogout,
       [](st_cpack&, st_cpack& s) { copy_field(s.body.sname2, "p|w"); }},
      {"entry name", TID_SvcSaveServer,
       [](st_cpack& r, st_cpack&) { copy_field(r.body.scusttypes, "a|b"); }},
      {"entry trade fronts", TID_SvcSaveServer,
       [](st_cpack& r, st_cpack&) { copy_field(r.body.scert_addr, "tcp://a|b"); }},
      {"entry auth2", TID_SvcSaveServer,
       [](st_cpack& r, st_cpack&) { copy_field(r.body.vsvarstr2, "|"); }},
      {"entry saved user", TID_SvcSaveServer,
       [](st_cpack&, st_cpack& s) { copy_field(s.body.sname, "u|"); }},
      // GBK 0x81 0x7C is one character whose trail byte is '|': the service splits bytes.
      {"delete entry name with a '|' trail byte", TID_SvcDeleteServer,
       [](st_cpack& r, st_cpack&) { copy_field(r.body.scusttypes, "\x81\x7C"); }},
      {"new password", TID_SvcPasswordUpdate,
       [](st_cpack& r, st_cpack&) { copy_field(r.body.sall_name, "n|ew"); }},
      {"list user", TID_SvcQryServer,
       [](st_cpack& r, st_cpack&) { copy_field(r.body.sname, "|u"); }},
  };
  for (const Case& c : cases) {
    // Starts from an entry whose fields are free of delimiters, so a refusal can only come from
    // the field spoiled below.
    st_cpack request = c.rt == TID_SvcSaveServer ? server_entry("entry") : st_cpack{};
    request.rt = c.rt;
    copy_field(request.body.sname, "u8001");
    copy_field(request.body.sname2, "pw");
    st_cpack saved = saved_login();
    // Has to run after the valid values are set, or copy_field would overwrite the delimiter it
    // puts in.
    c.spoil(request, saved);
    std::string text;
    EXPECT_EQ(format_service_request(request, saved, 1, test_station(), &text),
              RequestText::kDelimiterInField)
        << c.name;
  }
}

TEST(ServiceRequestText, LocalRefusalAnswersTheRequest) {
  st_cpack request = server_entry("x");
  request.rid = 93015001;
  copy_field(request.account, "u8001");
  st_cpack reply;
  // Filled with a visible pattern, so a field that make_local_refusal forgets to set or clear does
  // not pass as zero by luck.
  std::memset(&reply, 0x55, sizeof reply);
  // Takes the message in UTF-8 and stores it in GBK, like the messages of the service.
  make_local_refusal(request, "含有分隔符", &reply);
  EXPECT_EQ(+reply.rt, TID_SvcSaveServer);
  EXPECT_EQ(+reply.error_id, kLocalRefusalError);
  // The refusal is the whole answer; with more set, a caller collecting replies would wait for
  // another record.
  EXPECT_EQ(reply.more, 0);
  EXPECT_EQ(+reply.rid, 93015001u);
  EXPECT_STREQ(reply.account, "u8001");
  EXPECT_EQ(gbk_to_utf8(reply.body.vsmess, sizeof reply.body.vsmess), "含有分隔符");
  EXPECT_EQ(reply.body.scusttypes[0], '\0');  // nothing of the request's body
}

// ---------------------------------------------------------------------------------------
// Replies

struct ParsedReply {
  // False until the parser says otherwise; record starts zeroed, so the tests can tell which
  // fields a reply did not fill.
  bool accepted = false;
  st_cpack record{};
  ReplyExtras extras;
};

// The request id is handed in because the text has no item for it.
ParsedReply parse(const std::string& text, uint32_t rid = 0) {
  ParsedReply parsed;
  parsed.accepted = parse_service_reply(text, rid, &parsed.record, &parsed.extras);
  return parsed;
}

TEST(ServiceReply, GoodLoginGivesSessionAndUser) {
  // The items are R, type, error, last flag, message, session and user. The last flag 1 becomes
  // more 0 in the record.
  const ParsedReply p = parse("R|1001|0|1|" + utf8_to_gbk("登录成功") + "|5102|u8001", 93015001);
  ASSERT_TRUE(p.accepted);
  EXPECT_EQ(+p.record.rt, TID_SvcLogin);
  EXPECT_EQ(+p.record.error_id, 0);
  EXPECT_EQ(p.record.more, 0);
  EXPECT_EQ(+p.record.rec_count, 1u);
  EXPECT_EQ(+p.record.rid, 93015001u);
  EXPECT_EQ(gbk_to_utf8(p.record.body.vsmess, 256), "登录成功");
  // The session number goes to two places: lcert_code in the record for the callback, and extras
  // for the gateway's own use.
  EXPECT_EQ(+p.record.body.lcert_code, 5102);
  EXPECT_STREQ(p.record.body.sname, "u8001");
  EXPECT_TRUE(p.extras.has_session);
  EXPECT_EQ(p.extras.session_id, 5102);
}

TEST(ServiceReply, RefusedLoginClearsSessionAndFillsNothing) {
  // The session and user are in the text on purpose: with error 7 they must be ignored.
  const ParsedReply p = parse("R|1001|7|1|bad password|5102|u8001");
  ASSERT_TRUE(p.accepted);
  EXPECT_EQ(+p.record.error_id, 7);
  EXPECT_STREQ(p.record.body.vsmess, "bad password");
  // has_session with id 0 is different from having no session news: it tells the gateway to drop a
  // session it had before.
  EXPECT_TRUE(p.extras.has_session);
  EXPECT_EQ(p.extras.session_id, 0);
  EXPECT_EQ(+p.record.body.lcert_code, 0);
  EXPECT_EQ(p.record.body.sname[0], '\0');
}

TEST(ServiceReply, ServerEntryFillsItsFields) {
  const std::string name = utf8_to_gbk("华泰");
  const ParsedReply p =
      parse("R|2002|0|0|" + name + "|CTP|9999|tcp://a:1|tcp://b:2|au3|au1|au2", 42);
  ASSERT_TRUE(p.accepted);
  EXPECT_EQ(p.record.more, 1);  // item 3 is 0: more entries follow
  EXPECT_EQ(+p.record.rid, 42u);
  EXPECT_EQ(std::string(p.record.body.scusttypes), name);
  // In an entry the message item is the entry's name, so the same text lands in both fields.
  EXPECT_EQ(std::string(p.record.body.vsmess), name);
  EXPECT_STREQ(p.record.body.sbankname, "CTP");
  EXPECT_STREQ(p.record.body.sbankname2, "9999");
  EXPECT_STREQ(p.record.body.scert_addr, "tcp://a:1");
  EXPECT_STREQ(p.record.body.ssectypes, "tcp://b:2");
  // The order is the same as in the save request: third, first, second go to vsvarstr0, vsvarstr1
  // and vsvarstr2.
  EXPECT_STREQ(p.record.body.vsvarstr0, "au3");
  EXPECT_STREQ(p.record.body.vsvarstr1, "au1");
  EXPECT_STREQ(p.record.body.vsvarstr2, "au2");
  EXPECT_FALSE(p.extras.has_session);
  EXPECT_FALSE(p.extras.is_push);
}

TEST(ServiceReply, ServerEntryWithMissingItemsReadsBlanks) {
  // Ends after item 5, so the six fields fed by items 6 to 11 have nothing to read.
  const ParsedReply p = parse("R|2002|0|1|name|CTP");
  ASSERT_TRUE(p.accepted);
  EXPECT_EQ(p.record.more, 0);
  EXPECT_STREQ(p.record.body.scusttypes, "name");
  EXPECT_STREQ(p.record.body.sbankname, "CTP");
  // A missing item gives a single blank, not an empty string; code that tests these fields for
  // emptiness has to know that.
  for (const char* field :
       {p.record.body.sbankname2, p.record.body.scert_addr, p.record.body.ssectypes,
        p.record.body.vsvarstr0, p.record.body.vsvarstr1, p.record.body.vsvarstr2})
    EXPECT_STREQ(field, " ");
}

TEST(ServiceReply, ServerEntryErrorFillsNoEntryField) {
  // CTP and 9999 are present, yet with error 4 only the message may be taken over.
  const ParsedReply p = parse("R|2002|4|1|no entries|CTP|9999");
  ASSERT_TRUE(p.accepted);
  EXPECT_EQ(+p.record.error_id, 4);
  EXPECT_STREQ(p.record.body.vsmess, "no entries");
  EXPECT_EQ(p.record.body.scusttypes[0], '\0');
  EXPECT_EQ(p.record.body.sbankname[0], '\0');
}

TEST(ServiceReply, CommonItemsForEveryType) {
  struct Case {
    std::string text;
    uint32_t rt;
    int error_id;
    // The reverse of the text's last flag: 0 only when that item is 1. A flag of 2, as in the last
    // case, still means that more will follow.
    uint8_t more;
    const char* message;
  };
  // The cases also fix the defaults: a missing error number reads as 0 and a missing message as
  // one blank, and surplus items are ignored.
  const Case cases[] = {
      {"R|1002|0|1|saved", TID_SvcSaveServer, 0, 0, "saved"},
      {"R|1003|3|1|no such entry", TID_SvcDeleteServer, 3, 0, "no such entry"},
      {"R|1004|0|1|changed|extra|items", TID_SvcPasswordUpdate, 0, 0, "changed"},
      {"R|1000|0|1|bye", TID_SvcLogout, 0, 0, "bye"},
      // A missing last flag is not 1, so more answers are expected.
      {"R|1002|0", TID_SvcSaveServer, 0, 1, " "},
      {"R|1002", TID_SvcSaveServer, 0, 1, " "},
      {"R|1004|-5|2|x", TID_SvcPasswordUpdate, -5, 1, "x"},
  };
  for (const Case& c : cases) {
    const ParsedReply p = parse(c.text, 9);
    ASSERT_TRUE(p.accepted) << c.text;
    EXPECT_EQ(+p.record.rt, c.rt) << c.text;
    EXPECT_EQ(+p.record.error_id, c.error_id) << c.text;
    EXPECT_EQ(p.record.more, c.more) << c.text;
    EXPECT_EQ(+p.record.rec_count, 1u) << c.text;
    EXPECT_EQ(+p.record.rid, 9u) << c.text;
    EXPECT_STREQ(p.record.body.vsmess, c.message) << c.text;
  }
}

TEST(ServiceReply, OnlyServiceTypesAreAccepted) {
  // Tries numbers just outside the accepted range, 0 and 10000, a negative one, and types that are
  // missing or not numeric.
  for (const char* text : {"", "garbage", "R", "R|0|0|1|x", "R|10000|0|1|x", "R|600009|0|1|x",
                           "R|300005|0|1|x", "R|-1001|0|1|x", "R|abc|0|1|x"}) {
    EXPECT_FALSE(parse(text).accepted) << text;
  }
  // 9999 and 1 are the two ends of the accepted range, including numbers that have no meaning of
  // their own here.
  EXPECT_TRUE(parse("R|9999|0|1|x").accepted);
  EXPECT_TRUE(parse("R|1|0|1|x").accepted);
}

TEST(ServiceReply, ItemsAreCutToTheirFieldOnACharacterBoundary) {
  // sname holds 20 bytes: 19 ASCII bytes and a two-byte character do not fit, so the
  // character goes whole.
  const std::string user = std::string(19, 'a') + utf8_to_gbk("中");
  // 19 + 2 = 21 bytes would leave no room for the terminator, and a cut after 20 would leave half
  // a character, so 19 bytes remain.
  const ParsedReply p = parse("R|1001|0|1|ok|1|" + user);
  EXPECT_EQ(std::string(p.record.body.sname), std::string(19, 'a'));
  // With single-byte characters nothing is lost to the boundary, and the full 20 bytes are used.
  const ParsedReply q = parse("R|1001|0|1|ok|1|" + std::string(40, 'b'));
  EXPECT_EQ(std::string(q.record.body.sname), std::string(20, 'b'));
  // vsmess has 256 bytes, so 255 characters and the terminator fit.
  const ParsedReply r = parse("R|1002|0|1|" + std::string(600, 'm'));
  EXPECT_EQ(std::string(r.record.body.vsmess), std::string(255, 'm'));
}

TEST(ServiceReply, PushedSettingKeepsDelimitersInItsValue) {
  // The value is whatever follows the fifth delimiter, here cu|10, and is not split further.
  const ParsedReply p = parse("R|2003|0|1|LIMIT|cu|10");
  ASSERT_TRUE(p.accepted);
  EXPECT_STREQ(p.record.body.vsmess, "LIMIT");
  EXPECT_TRUE(p.extras.is_push);
  EXPECT_EQ(p.extras.push_key, "LIMIT");
  EXPECT_EQ(p.extras.push_value, "cu|10");

  // Without a value item the push is still valid and sets an empty value, unlike other missing
  // items, which read as a blank.
  const ParsedReply empty = parse("R|2003|0|1|LIMIT");
  EXPECT_TRUE(empty.extras.is_push);
  EXPECT_EQ(empty.extras.push_value, "");

  // A push with an error number must not be flagged as one, so that its setting is not written.
  const ParsedReply refused = parse("R|2003|2|1|LIMIT|cu|10");
  EXPECT_FALSE(refused.extras.is_push);
}

TEST(ServiceReply, CorrelationIdIsReadAsANumber) {
  struct Case {
    const char* id;
    uint32_t rid;
  };
  // Reads the leading digits and stops at the first other character, so 12ab gives 12 and x12
  // gives 0. A number too large for 32 bits ends at the maximum instead of wrapping to an id that
  // could belong to another request.
  const Case cases[] = {{"93015001", 93015001u},
                        {"0", 0u},
                        {"", 0u},
                        {"12ab", 12u},
                        {"x12", 0u},
                        {"4294967295", UINT32_MAX},
                        {"99999999999", UINT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(parse_correlation_id(c.id), c.rid) << c.id;
  // Only the first 31 characters count.
  EXPECT_EQ(parse_correlation_id(std::string(31, '0') + "7"), 0u);
}

// ---------------------------------------------------------------------------------------
// Pushed settings

TEST(ConfigPush, ChecksKeyAndValue) {
  struct Case {
    std::string key;
    std::string value;
    PushCheck check;
  };
  // The pair is written as a KEY=VALUE line. A = in the key would move the split, a bracket could
  // look like a section, and a line break in either part would start a new line: the value 1, line
  // break, [MQ] would open a section. A key of one blank counts as empty.
  const Case cases[] = {
      {"LIMIT", "cu|10", PushCheck::kAccepted},
      {"EXCH", "", PushCheck::kAccepted},
      {"EXCH", "a=b;c[d]", PushCheck::kAccepted},  // only line breaks matter in a value
      {"", "x", PushCheck::kEmptyKey},
      {" ", "x", PushCheck::kEmptyKey},
      {"A\nB", "x", PushCheck::kKeyBreaksFile},
      {"A\rB", "x", PushCheck::kKeyBreaksFile},
      {"A=B", "x", PushCheck::kKeyBreaksFile},
      {"[APP", "x", PushCheck::kKeyBreaksFile},
      {"APP]", "x", PushCheck::kKeyBreaksFile},
      {"LIMIT", "1\n[MQ]", PushCheck::kValueBreaksLine},
      {"LIMIT", "1\r", PushCheck::kValueBreaksLine},
  };
  for (const Case& c : cases) EXPECT_EQ(check_config_push(c.key, c.value), c.check) << c.key;
}

// Each case gets a new, empty directory; config.ini does not exist until the case calls write.
class ConfigPushFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/accountsvc_push_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/config.ini";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // Binary mode keeps the line ends as given. The temporary stream is closed at the end of the
  // statement, so the text is in the file when the next call opens it.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() {
    // Binary here too, so that a changed line end shows up in the comparison.
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
  std::string path_;
};

TEST_F(ConfigPushFile, WritesTheSettingIntoThreeSectionsAndKeepsTheRest) {
  // LIMIT already exists in APP, while ESHQ and ZDHQ are absent: one push has to replace a value
  // and also create two sections.
  write("; settings\r\n[MQ]\r\nHOST=10.1.1.1\r\n[APP]\r\nLIMIT=old\r\nOTHER=1\r\n");
  ASSERT_TRUE(write_config_push("LIMIT", "cu|10", path_));
  for (const char* section : {"APP", "ESHQ", "ZDHQ"})
    EXPECT_EQ(get_profile_string(section, "LIMIT", "", path_.c_str()), "cu|10") << section;
  EXPECT_EQ(get_profile_string("APP", "OTHER", "", path_.c_str()), "1");
  EXPECT_EQ(get_profile_string("MQ", "HOST", "", path_.c_str()), "10.1.1.1");
  const std::string text = read();
  // Compares the start of the file byte for byte: the comment line, the section order and the line
  // ends must stay, with LIMIT changed in its old place.
  EXPECT_EQ(text.rfind("; settings\r\n[MQ]\r\nHOST=10.1.1.1\r\n[APP]\r\nLIMIT=cu|10\r\n", 0), 0u)
      << text;
}

TEST_F(ConfigPushFile, CreatesAMissingFile) {
  // No write call comes first, so the file and the sections have to be created by the push itself.
  ASSERT_TRUE(write_config_push("EXCH", "SHFE", path_));
  EXPECT_EQ(get_profile_string("ZDHQ", "EXCH", "", path_.c_str()), "SHFE");
}

TEST(LoggableText, ShowsControlCharactersAsQuestionMarks) {
  // One question mark for each control character, so text from the service cannot start a new line
  // in the log.
  EXPECT_EQ(loggable("A\r\nB"), "A??B");
  // The text comes in as GBK and is returned as UTF-8; the bytes of Chinese characters must not be
  // taken for control characters.
  EXPECT_EQ(loggable(utf8_to_gbk("限额")), "限额");
}

}  // namespace
