// What the chaos run's program and its driver agree on: the accounts, the back ends they
// log in through, their logins and the copy-trading link between them.
#pragma once

#include <string>
#include <vector>

#include "copytrade/demo/copytrade_rig.h"

namespace chaos {

inline constexpr const char* kSampleAccount = "000101";
inline constexpr const char* kOrderAccount = "000201";
inline constexpr const char* kSamplePassword = "sim101";
inline constexpr const char* kOrderPassword = "sim201";

// One back end an account of the run logs in through: the adapter, its stand-in vendor
// libraries and how its server entry logs in.
struct BackEnd {
  const char* intf_id;  // the adapter id the gateway routes by, and the run's name for it
  std::vector<const char*> libraries;  // the adapter and its stand-ins, linked into the folder
  const char* auth1 = "";              // the server entry's application id (set: authenticate)
  const char* auth2 = "";              // its authentication code
  const char* front_prefix = "";       // put before "127.0.0.1:<port>" in the trade front
  bool answers_instruments = true;     // false: its login asks no instruments (XT)
  // The order's exchange comes from depth records: the hedges' instruments are subscribed
  // before following starts, as the terminal subscribes before it trades (XT).
  bool needs_depth = false;
  // How it writes the broker's foreign contract "HSI2701" ("HKEX HSI 2701" for Esunny);
  // empty: as the broker does.
  const char* foreign_text = "";
  // The broker's order book shows the gateway's request id of every order (CTP); else the
  // run learns which hedge order is which request from the order returns.
  bool broker_shows_request_id = false;
  // Its API resumes the private flow from the flow file in the account's folder
  // (accounts/<account>/tradedir/private.flow): a program started again without that file
  // is sent the day's whole flow again (Kingstar API); else it subscribes in quick mode.
  bool resumes_flow = false;
  // It does not log in again by itself: the terminal's account list answers a lost session
  // (400001) with a connect and a login of its own (ZhiDa); Kingstar B2C reports a lost
  // session as a forced logout (600005 with an error, rid 1) and waits for a login.
  bool caller_reconnects = false;
};

inline const BackEnd kCtp{"CTP",       {"BA_CTP.so", "thosttraderapi.so", "thostmduserapi.so"},
                          "simclient", "0000000000000000",
                          "",          true,
                          false,       "",
                          true};
// The Kingstar API (CTP-shaped), which resumes its private flow.
inline const BackEnd kKingstarApi{
    "KSB2C",     {"BA_KSB2C.so", "KSTradeAPI.so", "KSMarketDataAPI.so"},
    "simclient", "0000000000000000",
    "",          true,
    false,       "",
    false,       true};
// Kingstar B2C (the B2C text protocol).
inline const BackEnd kKingstarB2c{"KSB2C0", {"BA_KSB2C0.so", "KSInterB2C.so", "thostmduserapi.so"},
                                  "",       "",
                                  "tcp://", true,
                                  false,    "",
                                  false,    false,
                                  true};
inline const BackEnd kXt{
    "XT", {"BA_XT.so", "XtTraderApi.so", "thostmduserapi.so"}, "", "", "", false, true};
inline const BackEnd kZhida{
    "ZDWP", {"BA_ZDWP.so", "ShZdTradeLib.so"}, "", "", "", true, false, "", false, false, true};
inline const BackEnd kEsunny{
    "YSWP", {"BA_YSWP.so", "ForeignTradeApi.so", "EsunnyQuot.so", "TapQuoteAPI.so"},
    "",     "",
    "",     true,
    false,  "HKEX HSI "};

// A sample back end and an order back end with the products the run trades on them.
struct Pair {
  const char* name;  // "<sample>-<order>" by the adapters' ids
  const BackEnd* sample;
  const BackEnd* order;
  std::vector<const char*> products;
  bool foreign = false;  // the broker lists its foreign instruments (HKD and USD accounts)
};

inline const std::vector<Pair>& Pairs() {
  static const std::vector<Pair> pairs = {
      {"CTP-CTP", &kCtp, &kCtp, {"m", "rb"}},
      {"KSB2C0-XT", &kKingstarB2c, &kXt, {"m", "rb"}},
      {"ZDWP-YSWP", &kZhida, &kEsunny, {"HSI", "MHI"}, true},
      {"KSB2C-CTP", &kKingstarApi, &kCtp, {"m", "rb"}},
  };
  return pairs;
}

// The pair of that name; null when there is none.
inline const Pair* FindPair(const std::string& name) {
  for (const Pair& p : Pairs())
    if (name == p.name) return &p;
  return nullptr;
}

// The text a back end uses for one of the broker's instruments.
inline std::string InstrumentText(const BackEnd& back_end, const std::string& id) {
  if (!*back_end.foreign_text || id.rfind("HSI", 0) != 0) return id;
  return std::string(back_end.foreign_text) + id.substr(3);
}

// The login of one of the run's accounts through a back end (broker 9999).
inline copytrade_rig::AccountLogin Login(const BackEnd& back_end, const char* account,
                                         const char* password) {
  copytrade_rig::AccountLogin login;
  login.account = account;
  login.password = password;
  login.intf_id = back_end.intf_id;
  login.auth1 = back_end.auth1;
  login.auth2 = back_end.auth2;
  login.answers_instruments = back_end.answers_instruments;
  return login;
}
inline copytrade_rig::AccountLogin SampleLogin(const Pair& pair) {
  return Login(*pair.sample, kSampleAccount, kSamplePassword);
}
inline copytrade_rig::AccountLogin OrderLogin(const Pair& pair) {
  return Login(*pair.order, kOrderAccount, kOrderPassword);
}

// Ratio 1, both directions, the mode given (0 every sample order, 1 its first trade, 2
// each trade) for opens and closes; a resting hedge is re-ordered after 3 s (the run
// divides it), two ticks further each time, and after two re-orders at the market.
inline copytrade_rig::LinkRow Link(int mode) {
  copytrade_rig::LinkRow row;
  row.order_account = kOrderAccount;
  row.sample_account = kSampleAccount;
  row.ratio = 1.0;
  row.open_mode = mode;
  row.close_mode = mode;
  row.open_interval = 3;
  row.open_reorder_ticks = 2;
  row.open_reorder_limit = 2;
  row.close_interval = 3;
  row.close_reorder_ticks = 2;
  row.close_reorder_limit = 2;
  return row;
}

}  // namespace chaos
