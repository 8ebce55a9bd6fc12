// KSB2C0Reporter's pushed records: forced logout, quotes, order changes and trades.
// RecvThread hands every text to every reporter (ksb2c0_workers.cpp), with no lock held;
// the book's lock is held only inside B2cBook, so records are posted and follow-ups
// queued with no table lock held.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "adapters/ksb2c0/b2c_book.h"
#include "adapters/ksb2c0/b2c_trade.h"
#include "adapters/ksb2c0/ksb2c0_reporter.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/sound_player.h"
#include "common/string_list.h"
#include "common/text_helpers.h"

using ctp_text::log_text;

namespace {

constexpr int kForcedLogout = 15007;
constexpr int kQuote = 16001;
constexpr int kOrderChange = 16002;
constexpr int kOrderCancelled = 16004;
constexpr int kTrade = 16005;
constexpr int kOrderItemsMin = 24;
constexpr int kTradeItemsMin = 22;
constexpr uint32_t kPushRid = 0xFFFFFFFF;  // -1: a record nobody asked for
// The sound played for every pushed trade, in the working folder.
constexpr const char* kTradeSound = "trade.wav";

char first(const CSList& items, int i) { return items.GetItem(i)[0]; }
double number(const CSList& items, int i) { return atof(items.GetItem(i)); }

std::string trimmed(const char* item) {
  std::string s = item;
  s.erase(0, s.find_first_not_of(' '));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

template <size_t N>
void copy_item(char (&field)[N], const char* item) {
  copy_field(field, b2c::cut_text(item, N - 1).c_str());
}

}  // namespace

bool KSB2C0Reporter::FirstSight(int order_number) {
  std::lock_guard<std::mutex> lock(seen_mutex_);
  return seen_orders_.insert(order_number).second;
}

void KSB2C0Reporter::OnPush(const std::string& pushed) {
  const std::string text = b2c::cut_text(pushed, kB2cTextSize - 1);
  CSList items;
  items.Split(text.c_str(), '|');
  const int type = atoi(items.GetItem(3));
  switch (type) {
    case kForcedLogout:
      print_log("%d:[%s]", type, log_text(text).c_str());
      if (items.GetItem(7) == Account()) {
        // The server ended this account's session: every request now fails plainly
        // ("未登录") until the next good login.
        SetLoggedIn(false);
        b2c::AnswerStatus status;
        status.error_id = -1;
        status.rid = 1;
        status.text = b2c::cut_text(items.GetItem(8), b2c::kStatusTextMax);
        PostAnswer(TID_ReqUserLogin, nullptr, 0, status);
      }
      return;
    case kQuote:
      OnQuotePush(text.c_str());
      return;
    case kOrderChange:
    case kOrderCancelled:
      OnOrderPush(type, text.c_str());
      return;
    case kTrade:
      OnTradePush(text.c_str());
      return;
    case 16006:
    case 8020:
      return;
    default:
      write_log(kLogLevelInfo, 0, "未处理的推送:[%d-%s]", type, log_text(text).c_str());
      return;
  }
}

void KSB2C0Reporter::OnQuotePush(const char* text) {
  CSList items;
  items.Split(text, '|');
  const std::string instrument = trimmed(items.GetItem(10));
  CThostFtdcDepthMarketDataField d = b2c_book().QuoteOf(instrument);
  copy_item(d.TradingDay, items.GetItem(58));
  copy_item(d.InstrumentID, instrument.c_str());
  copy_item(d.ExchangeInstID, instrument.c_str());
  copy_item(d.ExchangeID, b2c::exchange_id(first(items, 8)).c_str());
  d.LastPrice = number(items, 16);
  d.PreOpenInterest = number(items, 57);
  d.Volume = atoi(items.GetItem(17));
  d.Turnover = number(items, 18);
  d.OpenInterest = number(items, 30);
  d.ClosePrice = number(items, 56);
  d.SettlementPrice = number(items, 27);
  d.UpperLimitPrice = number(items, 24);
  d.LowerLimitPrice = number(items, 25);
  d.PreDelta = number(items, 62);
  d.CurrDelta = number(items, 61);
  copy_item(d.UpdateTime, items.GetItem(59));
  d.UpdateMillisec = atoi(items.GetItem(60));
  d.AveragePrice = 0;
  // Values the back end leaves at 0 keep what an earlier quote said.
  if (number(items, 26) > 0) d.PreSettlementPrice = number(items, 26);
  if (number(items, 12) > 0) d.PreClosePrice = number(items, 12);
  if (number(items, 13) > 0) d.OpenPrice = number(items, 13);
  const double high = number(items, 14);
  if (high > 0 && high > d.HighestPrice) d.HighestPrice = high;
  const double low = number(items, 15);
  if (low > 0 && (d.LowestPrice == 0 || d.LowestPrice > low)) d.LowestPrice = low;
  d.BidPrice1 = number(items, 20);
  d.BidVolume1 = atoi(items.GetItem(22));
  d.AskPrice1 = number(items, 21);
  d.AskVolume1 = atoi(items.GetItem(23));
  struct Level {
    double* bid_price;
    int* bid_volume;
    double* ask_price;
    int* ask_volume;
    int bid_item;  // volume, then price
    int ask_item;
  } levels[] = {{&d.BidPrice2, &d.BidVolume2, &d.AskPrice2, &d.AskVolume2, 40, 48},
                {&d.BidPrice3, &d.BidVolume3, &d.AskPrice3, &d.AskVolume3, 42, 50},
                {&d.BidPrice4, &d.BidVolume4, &d.AskPrice4, &d.AskVolume4, 44, 52},
                {&d.BidPrice5, &d.BidVolume5, &d.AskPrice5, &d.AskVolume5, 46, 54}};
  for (const Level& l : levels) {
    *l.bid_volume = atoi(items.GetItem(l.bid_item));
    if (number(items, l.bid_item + 1) > 0) *l.bid_price = number(items, l.bid_item + 1);
    *l.ask_volume = atoi(items.GetItem(l.ask_item));
    if (number(items, l.ask_item + 1) > 0) *l.ask_price = number(items, l.ask_item + 1);
  }
  b2c::AnswerStatus status;
  status.rid = 0;
  PostAnswer(TID_OnRtnDepthMarketData, &d, sizeof d, status);
  b2c_book().StoreQuote(d);
}

void KSB2C0Reporter::PostPushedOrder(const B2COrder& entry, bool first_sight, uint32_t rid,
                                     const char* what) {
  CThostFtdcOrderField field = OrderReturn(entry);
  b2c::AnswerStatus status;
  status.rid = rid;
  const std::string system = log_text(entry.system_number);
  if (first_sight) {
    // An order seen first goes out as unknown first, as a new order's first return does.
    CThostFtdcOrderField unknown = field;
    unknown.OrderStatus = 'a';
    PostAnswer(TID_OnRtnOrder, &unknown, sizeof unknown, status);
    print_log("%s分发委托推送1 %d OrderID=%d SystemNo=%s Status=%c vol=%d tvol=%d", what,
              static_cast<int>(TID_OnRtnOrder), entry.order_number, system.c_str(), entry.status,
              entry.volume, entry.traded_volume);
  }
  PostAnswer(TID_OnRtnOrder, &field, sizeof field, status);
  print_log("%s分发委托推送2 %d OrderID=%d SystemNo=%s Status=%c vol=%d tvol=%d", what,
            static_cast<int>(TID_OnRtnOrder), entry.order_number, system.c_str(), entry.status,
            entry.volume, entry.traded_volume);
}

void KSB2C0Reporter::OnOrderPush(int type, const char* text) {
  print_log("%d:[%s]", type, log_text(text).c_str());
  CSList items;
  items.Split(text, '|');
  if (items.GetCount() < kOrderItemsMin) return;
  const std::string account = Account();
  if (items.GetItem(7) != account) {
    print_log("非本客户交易的回报%s:[%s]", log_text(items.GetItem(7)).c_str(), account.c_str());
    return;
  }
  B2COrder o;
  copy_item(o.user, items.GetItem(6));
  copy_item(o.account, items.GetItem(7));
  o.order_number = atoi(items.GetItem(8));
  o.exchange = first(items, 9);
  copy_item(o.instrument, trimmed(items.GetItem(11)).c_str());
  o.status = first(items, 13);
  o.direction = first(items, 15);
  o.offset = first(items, 17);
  o.hedge = first(items, 19);
  o.volume = atoi(items.GetItem(21));
  o.price = number(items, 22);
  o.traded_volume = atoi(items.GetItem(23));
  o.traded_price = number(items, 24);
  copy_item(o.system_number, items.GetItem(26));
  copy_item(o.client_id, items.GetItem(27));
  copy_item(o.insert_time, items.GetItem(30));
  copy_item(o.cancel_time, items.GetItem(33));
  o.sequence_number = atoi(items.GetItem(38));
  copy_item(o.cancel_field2, items.GetItem(41));
  if (items.GetCount() > 43) {
    o.price_type = first(items, 43);
    o.time_condition = first(items, 44);
    o.stop_price = number(items, 45);
    copy_item(o.order_ref, trimmed(items.GetItem(47)).c_str());
  }
  const bool first_sight = FirstSight(o.order_number);
  b2c_book().UpdateOrder(o.order_number, [&](B2COrder& stored, bool known) {
    if (known) {
      if (stored.insert_time[0]) copy_field(o.insert_time, stored.insert_time);
      // What the push does not carry stays as the order's answer said.
      if (!o.cancel_field1[0]) copy_field(o.cancel_field1, stored.cancel_field1);
      if (!o.order_ref[0]) copy_field(o.order_ref, stored.order_ref);
      // A finished entry no longer changes.
      if (is_final_b2c_status(stored.status)) return false;
    }
    stored = o;
    return true;
  });
  PostPushedOrder(o, first_sight, kPushRid, "");
  QueueOwn(TID_ReqQryOrderStatus, o.order_number, ctp_text::field_text(o.cancel_field1));
  QueueOwn(TID_ReqQryTradingAccount);
}

void KSB2C0Reporter::OnTradePush(const char* text) {
  print_log("%d:[%s]", kTrade, log_text(text).c_str());
  CSList items;
  items.Split(text, '|');
  const int count = items.GetCount();
  if (count < kTradeItemsMin) return;
  const std::string account = Account();
  if (items.GetItem(7) != account) {
    print_log("非本客户交易的回报%s:[%s]", log_text(items.GetItem(7)).c_str(), account.c_str());
    return;
  }
  B2CTrade t;
  copy_item(t.user, items.GetItem(6));
  t.order_number = atoi(items.GetItem(10));
  t.trade_number = atoi(items.GetItem(28));
  copy_item(t.system_number, items.GetItem(27));
  copy_item(t.account, items.GetItem(7));
  copy_item(t.client_id, items.GetItem(26));
  copy_item(t.instrument, trimmed(items.GetItem(13)).c_str());
  copy_item(t.reference, items.GetItem(36));
  t.volume = atoi(items.GetItem(21));
  t.price = number(items, 23);
  copy_item(t.trade_date, items.GetItem(25));
  copy_item(t.trade_time, items.GetItem(30));
  t.direction = first(items, 15);
  t.offset = first(items, 17);
  t.hedge = first(items, 19);
  t.exchange = b2c_book().ExchangeOf(ctp_text::field_text(t.instrument));
  if (!b2c_book().NotePushedTrade(t)) {
    // Pushed again (a session that replayed its flow): the engine has followed it once.
    print_log("重复的成交推送 OrderID=%d TradeNo=%d", t.order_number, t.trade_number);
    return;
  }
  const int rest = atoi(items.GetItem(22));
  const bool totals = count >= 45;
  const int total = atoi(items.GetItem(44)) + atoi(items.GetItem(43));
  const B2COrder entry = b2c_book().UpdateOrder(t.order_number, [&](B2COrder& o, bool known) {
    if (known) {
      if (o.volume == 0 && totals) o.volume = total;
      o.traded_volume = o.volume - rest;
    } else {
      copy_field(o.account, t.account);
      o.exchange = t.exchange;
      copy_field(o.client_id, t.client_id);
      copy_field(o.instrument, t.instrument);
      copy_field(o.system_number, t.system_number);
      o.direction = t.direction;
      o.offset = t.offset;
      o.hedge = t.hedge;
      o.order_number = t.order_number;
      copy_field(o.cancel_field2, t.reference);
      o.traded_volume = t.volume;
      o.volume = totals ? total : rest + t.volume;
    }
    o.status = first(items, 11);
    o.traded_price = t.price;
    return true;
  });
  PostPushedOrder(entry, FirstSight(t.order_number), 0, "成交 ");
  CThostFtdcTradeField field = to_trade_field(t);
  b2c::AnswerStatus status;
  status.rid = kPushRid;
  PostAnswer(TID_OnRtnTrade, &field, sizeof field, status);
  print_log("分发成交推送  %d OrderID=%d TradeNo=%d tvol=%d rvol=%d",
            static_cast<int>(TID_OnRtnTrade), t.order_number, t.trade_number, t.volume, rest);
  QueueOwn(TID_ReqQryOrderStatus, t.order_number, ctp_text::field_text(t.reference));
  QueueOwn(TID_ReqQryInvestorPosition);
  QueueOwn(TID_ReqQryTradingAccount);
  std::error_code error;
  // A missing file is skipped without a word; where there is no sound device the player
  // plays nothing.
  if (std::filesystem::exists(kTradeSound, error)) play_sound(kTradeSound);
}

void KSB2C0Reporter::ResubscribeQuotes() {
  const std::string account = Account();
  for (const std::string& instrument : b2c_book().QuotedInstruments())
    skeleton::submit_quote_subscription(account, instrument);
}
