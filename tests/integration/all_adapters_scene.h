// The whole system's scene: one program folder holding Tradehub.so, every BA_*.so built
// and every stand-in vendor library, a config.ini with the foreign back ends' sections and
// a YSConfig.ini; one simulated broker in this process with the domestic and the foreign
// instruments and one account per back end. Accounts log in as the terminal's account
// list does: connect, wait for 400000, authenticate (600000) when the server entry has a
// first authorisation text, then log in (600005). Every wait is for a record.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "api/ctp/ctp_constants.h"
#include "api/ctp/ctp_fields.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "sim/broker/sim_broker.h"
#include "tests/adapters/ctp_integration_support.h"
#include "tests/gateway/tradehub_library.h"
#include "tests/support/program_folder.h"

namespace scene {

using adapter_test::GatewayRecords;
using adapter_test::wait_until;

// One back end: the adapter, the account the scene gives it and how its server entry
// logs it in.
struct Flavour {
  const char* name;     // the row's name in test output
  const char* intf_id;  // the adapter id the gateway routes by
  const char* account;  // the scene's account of this back end
  const char* password;
  const char* auth1;                // the server entry's first authorisation text (AppID)
  const char* auth2;                // its second (the authentication code)
  const char* front_prefix;         // put before "127.0.0.1:<port>" in the trade front
  const char* trader_library;       // the stand-in the broker sees the trade session from
  const char* product;              // what the case orders and subscribes
  bool md_login;                    // market data needs 500005 after 300002
  bool answers_instruments = true;  // false: its login asks no instruments (XT)
  // How it writes a foreign contract: before the month ("HKEX HSI " for Esunny), empty
  // for the broker's own id.
  const char* foreign_text = "";
};

// The text a back end uses for one of the broker's instruments: Esunny writes the Hang
// Seng index future HSI2701 as "HKEX HSI 2701"; every other back end as the broker does.
inline std::string instrument_text(const Flavour& f, const std::string& id) {
  if (!*f.foreign_text || id.rfind("HSI", 0) != 0) return id;
  return std::string(f.foreign_text) + id.substr(3);
}

inline const Flavour kCtp{
    "CTP", "CTP", "000301", "sim301", "simclient", "0000000000000000", "", "thosttraderapi.so",
    "cu",  true};
inline const Flavour kKsb2c0{"KSB2C0", "KSB2C0", "000302",        "sim302", "",
                             "",       "tcp://", "KSInterB2C.so", "cu",     true};
inline const Flavour kKsb2c{
    "KSB2C", "KSB2C",         "000303", "sim303", "simclient", "0000000000000000",
    "",      "KSTradeAPI.so", "cu",     true};
inline const Flavour kXt{"XT", "XT", "000304", "sim304", "", "", "", "XtTraderApi.so",
                         "rb", true, false};
inline const Flavour kZdwp{"ZDWP", "ZDWP", "000305",          "sim305", "",
                           "",     "",     "ShZdTradeLib.so", "HSI",    false};
inline const Flavour kYswp{"YSWP", "YSWP", "000306", "sim306",   "", "", "", "ForeignTradeApi.so",
                           "HSI",  false,  true,     "HKEX HSI "};

// Every adapter library of the scene with the identity it answers (UTF-8).
struct AdapterLibrary {
  const char* library;
  const char* identity;
};
inline std::vector<AdapterLibrary> adapter_libraries() {
  std::vector<AdapterLibrary> out = {
      {"BA_CTP", "CTP|CTP"},
      {"BA_WR", "WR|环球"},
      {"BA_RH", "ROHON|融航"},
      {"BA_JN", "KINGNEW|金牛"},
      {"BA_QZ", "QZ|奇正"},
      {"BA_YS", "YS|源深"},
      {"BA_JIT", "JIT|吉投"},
      {"BA_ZF", "ZF|知富"},
      {"BA_BGP", "BGP|BGP"},
      {"BA_TC", "TC|天财"},
      {"BA_CTS", "CTS|CTS"},
      {"BA_KSB2C", "KSB2C|金仕达B2C"},
      {"BA_KSB2C0", "KSB2C0|老版KSB2C"},
      {"BA_ZDWP", "ZDWP|直达"},
  };
#ifdef CORVANE_SCENE_HAS_XT
  out.push_back({"BA_XT", "XT|迅投"});
#endif
#ifdef CORVANE_SCENE_HAS_YSWP
  out.push_back({"BA_YSWP", "YSWP|易盛"});
#endif
  return out;
}

// Every stand-in vendor library the scene's folder holds.
inline std::vector<std::string> stand_in_libraries() {
  std::vector<std::string> names = {
      "thosttraderapi.so",  "thosttraderawr.so",  "rohontraderapi.so", "kgnewtraderapi.so",
      "thosttraderqiz.so",  "yuanshenctpapi.so",  "thosttraderjit.so", "thosttraderazf.so",
      "thosttraderbgp.so",  "thosttradercts.so",  "thostmduserapi.so", "KSInterB2C.so",
      "KSTradeAPI.so",      "KSMarketDataAPI.so", "ShZdTradeLib.so",   "XtTraderApi.so",
      "ForeignTradeApi.so", "EsunnyQuot.so",      "TapQuoteAPI.so"};
  return names;
}

// The thread ids of this process now.
inline std::set<std::string> process_threads() {
  std::set<std::string> out;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return out;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') out.insert(e->d_name);
  closedir(dir);
  return out;
}

// The names (/proc/self/task/<id>/comm) of the threads in now but not in before.
inline std::string new_thread_names(const std::set<std::string>& before,
                                    const std::set<std::string>& now) {
  std::string out;
  for (const std::string& id : now) {
    if (before.count(id)) continue;
    std::ifstream comm("/proc/self/task/" + id + "/comm");
    std::string name;
    std::getline(comm, name);
    out += id + ":" + name + " ";
  }
  return out;
}

// The scene's broker configuration: the built-in accounts and one account per back end,
// each with foreign currencies, the domestic and the foreign instruments.
inline simbroker::SimBrokerConfig scene_broker_config() {
  simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
  config.quote_interval_ms = 0;
  for (const auto& spec : simbroker::ForeignInstruments(config.ResolvedTradingDay()))
    config.instruments.push_back(spec);
  for (const Flavour* f : {&kCtp, &kKsb2c0, &kKsb2c, &kXt, &kZdwp, &kYswp}) {
    simbroker::AccountSpec account = config.accounts.front();
    account.investor_id = f->account;
    account.password = f->password;
    account.name = std::string("账户") + f->name;
    config.accounts.push_back(account);
  }
  for (auto& account : config.accounts) account.currencies = {{"HKD", 500000}, {"USD", 100000}};
  return config;
}

// The folder's config.ini: the open limit, the ZhiDa and Esunny exchange lists.
// The broker's quote side names HKEX's contracts under HKFE: Esunny's quotes translate it.
constexpr const char* kSceneConfigIni =
    "[APP]\r\nLIMIT=*|100\r\n[ZDHQ]\r\nEXCH=HKEX,SGX\r\n[ESHQ]\r\nEXCH=HKEX,SGX\r\n"
    "EYHQMODE=EsunnyQuot\r\nEXCHTRANSFORM=HKFE=HKEX\r\n";
// The Esunny settings: the trade side's authentication (the broker's application id and
// code), the quote login and keys.
constexpr const char* kSceneYsConfig =
    "[APP]\r\nAppID=simclient\r\nCer=0000000000000000\r\nHQLoginName=000306\r\n"
    "HQPassword=x\r\nAuthCode=tap\r\nsecretKey=key\r\n";

// Links every library of the scene into the folder and writes its settings.
inline void fill_program_folder(corvane::test::ProgramFolder& folder) {
  folder.link("Tradehub.so");
  for (const AdapterLibrary& a : adapter_libraries()) folder.link(std::string(a.library) + ".so");
  for (const std::string& name : stand_in_libraries()) folder.link(name);
  folder.write_file("config.ini", kSceneConfigIni);
  folder.write_file("YSConfig.ini", kSceneYsConfig);
}

inline st_cpack account_request(uint32_t rt, const Flavour& f) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  copy_field(pack.account, f.account);
  copy_field(pack.intf_id, f.intf_id);
  return pack;
}

template <class T>
T body_of(const st_cpack& p) {
  T out{};
  get_body(p, &out);
  return out;
}

// The records of an account of one type since position `from` of all records.
inline std::vector<st_cpack> of_account(uint32_t rt, const std::string& account, size_t from = 0) {
  std::vector<st_cpack> out;
  for (const st_cpack& p : GatewayRecords::instance().OfSince(rt, from))
    if (account == p.account) out.push_back(p);
  return out;
}

class AllAdaptersScene : public ::testing::Test {
 protected:
  // Starts the broker and the gateway with every library of the folder.
  void StartScene() {
    // Query pacing and the back ends' fixed intervals a tenth of their length.
    setenv("CORVANE_TIME_DIVISOR", "10", 1);
    broker_ = std::make_unique<simbroker::SimBroker>(scene_broker_config());
    ASSERT_TRUE(broker_->Start(0));
    threads_before_ = process_threads();
    fill_program_folder(folder_);
    folder_.enter();
    lib_ = std::make_unique<corvane::test::TradehubLibrary>(folder_);
    lib_->RegOnResponse(&GatewayRecords::callback);
    identities_ = lib_->identities();
    lib_->start_mdapi();
    lib_->start_tradeapi();
  }
  void TearDown() override {
    if (lib_ && !stopped_) StopGateway();
    if (broker_) broker_->Stop();
  }
  void StopGateway() {
    stopped_ = true;
    lib_->stop_mdapi();
    lib_->stop_tradeapi();
  }

  GatewayRecords& records() { return GatewayRecords::instance(); }
  std::string Front(const Flavour& f) const {
    return std::string(f.front_prefix) + "127.0.0.1:" + std::to_string(broker_->port());
  }

  // The terminal's account login: connect (with the server entry's texts), 400000,
  // 600000 when auth1 is set, then 600005; waits for the login's answer.
  void LogIn(const Flavour& f) {
    st_cpack connect = account_request(TID_Connect, f);
    copy_field(connect.body.vsvarstr0, Front(f).c_str());
    copy_field(connect.body.scusttypes, f.auth1);
    copy_field(connect.body.ssectypes, f.auth2);
    connect.body.lsafe_level = 1;
    ASSERT_EQ(lib_->Fut_Request(&connect), 0);
    ASSERT_TRUE(
        wait_until([&] { return !of_account(TID_OnFrontConnected, f.account).empty(); }, 30000))
        << f.name << ": no 400000";
    if (*f.auth1) {
      st_cpack auth = account_request(TID_ReqAuthenticate, f);
      CThostFtdcReqAuthenticateField body{};
      copy_field(body.BrokerID, "9999");
      copy_field(body.UserID, f.account);
      copy_field(body.UserProductInfo, std::string(f.auth1).substr(0, 10).c_str());
      copy_field(body.AuthCode, f.auth2);
      copy_field(body.AppID, f.auth1);
      put_body(auth, body);
      ASSERT_EQ(lib_->Fut_Request(&auth), 0);
      ASSERT_TRUE(
          wait_until([&] { return !of_account(TID_ReqAuthenticate, f.account).empty(); }, 30000))
          << f.name << ": no 600000 answer";
    }
    st_cpack login = account_request(TID_ReqUserLogin, f);
    CThostFtdcReqUserLoginField body{};
    copy_field(body.BrokerID, "9999");
    copy_field(body.UserID, f.account);
    copy_field(body.Password, f.password);
    copy_field(body.UserProductInfo, std::string(f.auth1).substr(0, 10).c_str());
    put_body(login, body);
    copy_field(login.body.vsvarstr0, f.auth1);
    copy_field(login.body.vsvarstr1, f.auth2);
    ASSERT_EQ(lib_->Fut_Request(&login), 0);
    ASSERT_TRUE(wait_until([&] { return !of_account(TID_ReqUserLogin, f.account).empty(); }, 30000))
        << f.name << ": no 600005 answer";
    const st_cpack answer = of_account(TID_ReqUserLogin, f.account).front();
    ASSERT_EQ(+answer.error_id, 0) << f.name << ": " << answer.body.vsmess;
  }

  // Whether the account's instrument answers named the instrument.
  bool InstrumentKnown(const Flavour& f, const std::string& id) {
    for (const st_cpack& p : of_account(TID_ReqQryInstrument, f.account))
      if (p.rec_count == 1 && id == body_of<CThostFtdcInstrumentField>(p).InstrumentID) return true;
    return false;
  }

  // Connects market data for the account (and logs it in where the back end asks for it).
  void ConnectMarketData(const Flavour& f) {
    st_cpack connect = account_request(TID_MdConnect, f);
    copy_field(connect.body.vsvarstr0, ("127.0.0.1:" + std::to_string(broker_->port())).c_str());
    const size_t from = records().Count();
    ASSERT_EQ(lib_->Fut_Request(&connect), 0);
    if (!f.md_login) {
      // The back end logs its market data in by itself: wait for its answer.
      ASSERT_TRUE(wait_until(
          [&] {
            return !records().OfSince(TID_MdConnect, from).empty() ||
                   !records().OfSince(TID_MdReqUserLogin, from).empty();
          },
          30000))
          << f.name << ": market data not connected";
      return;
    }
    ASSERT_TRUE(wait_until([&] { return !records().Of(TID_MdOnFrontConnected).empty(); }, 30000))
        << f.name << ": no 300002";
    st_cpack login = account_request(TID_MdReqUserLogin, f);
    CThostFtdcReqUserLoginField body{};
    copy_field(body.BrokerID, "9999");
    copy_field(body.UserID, f.account);
    copy_field(body.Password, f.password);
    put_body(login, body);
    ASSERT_EQ(lib_->Fut_Request(&login), 0);
    ASSERT_TRUE(wait_until([&] { return !records().Of(TID_MdReqUserLogin).empty(); }, 30000))
        << f.name << ": no 500005 answer";
    ASSERT_EQ(+records().Of(TID_MdReqUserLogin).front().error_id, 0);
  }

  // The id of the first instrument of a product in the broker's list.
  std::string InstrumentOf(const std::string& product) const {
    for (const auto& spec : broker_->config().instruments)
      if (spec.product == product) return spec.id;
    return "";
  }
  const simbroker::InstrumentSpec* SpecOf(const std::string& id) const {
    for (const auto& spec : broker_->config().instruments)
      if (spec.id == id) return &spec;
    return nullptr;
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
  corvane::test::ProgramFolder folder_;
  std::unique_ptr<corvane::test::TradehubLibrary> lib_;
  std::string identities_;  // what get_intface answered (GBK)
  std::set<std::string> threads_before_;
  bool stopped_ = false;
};

}  // namespace scene
