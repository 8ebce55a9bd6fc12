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
#include "adapters/skeleton/text_number.h"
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
// Order and trade records with fewer items than these minimums are logged and dropped before their
// fields are read.
constexpr int kOrderItemsMin = 24;
constexpr int kTradeItemsMin = 22;
// Used for pushed trades and for pushed orders that answer no pending insert; the order return
// sent along with a trade carries 0 instead.
constexpr uint32_t kPushRid = 0xFFFFFFFF;  // -1: a record nobody asked for
// The sound played for every pushed trade, in the working folder.
constexpr const char* kTradeSound = "trade.wav";

}  // namespace

using b2c::copy_item;
using b2c::ItemReader;

// insert() reports true only when the number was not in the set yet. Order pushes and trade pushes
// share this set, so whichever comes first for an order claims the first sight and the other gets
// false.
bool KSB2C0Reporter::FirstSight(int order_number) {
  std::lock_guard<std::mutex> lock(seen_mutex_);
  return seen_orders_.insert(order_number).second;
}

void KSB2C0Reporter::OnPush(const std::string& pushed) {
  const std::string text = b2c::cut_text(pushed, kB2cTextSize - 1);
  CSList items;
  items.Split(text.c_str(), '|');
  // Item 3 holds the record type. A type that cannot be read becomes 0, which matches no case and
  // ends in the default branch as an unhandled push.
  const int type = text_number::read_int(items.GetItem(3)).value_or(0);
  switch (type) {
    case kForcedLogout:
      print_log("%d:[%s]", type, log_text(text).c_str());
      // Each reporter sees the texts of all accounts, so only the one whose account is in item 7
      // drops its login.
      if (items.GetItem(7) == Account()) {
        // The server ended this account's session: every request now fails plainly
        // ("未登录") until the next good login.
        SetLoggedIn(false);
        // Nobody asked for this answer: it goes out as a failed login with a fixed rid of 1,
        // carrying the server's own text from item 8, cut to the status limit.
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
  ItemReader items(text);
  const std::string instrument = items.RequiredText(10);
  // Starts from a copy of the last stored quote, so a field this push does not set keeps its
  // earlier value. The copy replaces the stored quote only at the end, once the record has proved
  // usable.
  CThostFtdcDepthMarketDataField d = b2c_book().QuoteOf(instrument);
  copy_item(d.TradingDay, items.Item(58));
  copy_item(d.InstrumentID, instrument);
  copy_item(d.ExchangeInstID, instrument);
  copy_item(d.ExchangeID, b2c::exchange_id(items.Letter(8)));
  d.LastPrice = items.OptionalNumber(16);
  d.PreOpenInterest = items.OptionalNumber(57);
  d.Volume = items.OptionalInt(17);
  d.Turnover = items.OptionalNumber(18);
  d.OpenInterest = items.OptionalNumber(30);
  d.ClosePrice = items.OptionalNumber(56);
  d.SettlementPrice = items.OptionalNumber(27);
  d.UpperLimitPrice = items.OptionalNumber(24);
  d.LowerLimitPrice = items.OptionalNumber(25);
  d.PreDelta = items.OptionalNumber(62);
  d.CurrDelta = items.OptionalNumber(61);
  copy_item(d.UpdateTime, items.Item(59));
  d.UpdateMillisec = items.OptionalInt(60, 0, 999);
  d.AveragePrice = 0;
  // Values the back end leaves at 0 keep what an earlier quote said.
  const double pre_settlement = items.OptionalNumber(26);
  if (pre_settlement > 0) d.PreSettlementPrice = pre_settlement;
  const double pre_close = items.OptionalNumber(12);
  if (pre_close > 0) d.PreClosePrice = pre_close;
  const double open = items.OptionalNumber(13);
  if (open > 0) d.OpenPrice = open;
  const double high = items.OptionalNumber(14);
  // The high only rises: with 3500 kept, a pushed 3490 changes nothing and 3510 replaces it.
  if (high > 0 && high > d.HighestPrice) d.HighestPrice = high;
  const double low = items.OptionalNumber(15);
  // The low only falls, except that a kept 0 means no low is known yet and takes the first
  // positive value.
  if (low > 0 && (d.LowestPrice == 0 || d.LowestPrice > low)) d.LowestPrice = low;
  d.BidPrice1 = items.OptionalNumber(20);
  d.BidVolume1 = items.OptionalInt(22);
  d.AskPrice1 = items.OptionalNumber(21);
  d.AskVolume1 = items.OptionalInt(23);
  // Each row points into d and names the first item of a volume and price pair: for level 2 the
  // bid volume is item 40 and its price item 41, the ask volume item 48 and its price item 49.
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
    *l.bid_volume = items.OptionalInt(l.bid_item);
    // The volume is overwritten even with 0, while a price of 0 leaves the earlier price of that
    // level in place.
    const double bid = items.OptionalNumber(l.bid_item + 1);
    if (bid > 0) *l.bid_price = bid;
    *l.ask_volume = items.OptionalInt(l.ask_item);
    const double ask = items.OptionalNumber(l.ask_item + 1);
    if (ask > 0) *l.ask_price = ask;
  }
  // Checked once after all the reads. A damaged record is dropped whole: nothing is posted and the
  // stored quote stays as it was.
  if (!b2c::record_usable(items, "16001", text)) return;
  b2c::AnswerStatus status;
  status.rid = 0;
  PostAnswer(TID_OnRtnDepthMarketData, &d, sizeof d, status);
  b2c_book().StoreQuote(d);
}

// Posts the order returns for a push, one for a known order and two for an order seen first.
// OrderReturn looks up the order's origin for OrderRef and RequestID, so an origin that belongs to
// this order must be stored before this is called.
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

// Reads an order change or cancel, matches it to an insert still waiting for its answer, merges it
// with the stored order, then posts the returns and queues follow-up queries. Records of other
// accounts are left out before anything is changed.
void KSB2C0Reporter::OnOrderPush(int type, const char* text) {
  print_log("%d:[%s]", type, log_text(text).c_str());
  ItemReader items(text);
  if (items.Count() < kOrderItemsMin) {
    write_log(kLogLevelError, 0, "损坏的记录 %d 只有%d项 [%s]", type, items.Count(),
              log_text(text).c_str());
    return;
  }
  const std::string account = Account();
  if (items.Item(7) != account) {
    print_log("非本客户交易的回报%s:[%s]", log_text(items.Item(7)).c_str(), account.c_str());
    return;
  }
  B2COrder o;
  OrderItems at = kOrderPushItems;
  // A record of up to 43 items gets -1 as the position of these three fields, and its OrderRef is
  // not read either. Without an OrderRef it cannot answer a pending insert below.
  if (items.Count() <= 43) at.price_type = at.time_condition = at.stop_price = -1;
  read_order_items(items, at, &o);
  copy_item(o.user, items.Item(6));
  copy_item(o.account, items.Item(7));
  o.sequence_number = items.OptionalInt(38);
  if (items.Count() > 43) copy_item(o.order_ref, items.Trimmed(47));
  if (!b2c::record_usable(items, "16002", text)) return;
  // An order of this adapter whose insert has not been answered yet: the push answers
  // it (the same OrderRef, instrument, side, offset, volume and price).
  PendingOrder pending;
  // Taking the pending entry decides who answers the request. When the push takes it, Insert later
  // finds it gone and only fills in missing fields, so the request is answered once.
  const bool answers =
      o.order_ref[0] && b2c_book().TakePendingIf(
                            account, ctp_text::field_text(o.order_ref),
                            [&](const PendingOrder& p) { return order_answers(p, o); }, &pending);
  const bool first_sight = FirstSight(o.order_number);
  // What gets posted may differ from what was pushed, so the update below sets it to whichever
  // state the book ends up holding.
  B2COrder posted = o;
  b2c_book().UpdateOrder(o.order_number, [&](B2COrder& stored, bool known) {
    if (known) {
      // The insert time already stored wins over the pushed one, while the two fields below are
      // taken from the book only when the push left them empty. After that the whole stored entry
      // is replaced by o.
      if (stored.insert_time[0]) copy_field(o.insert_time, stored.insert_time);
      // What the push does not carry stays as the order's answer said.
      if (!o.cancel_field1[0]) copy_field(o.cancel_field1, stored.cancel_field1);
      if (!o.order_ref[0]) copy_field(o.order_ref, stored.order_ref);
      // A finished entry no longer changes: a late push posts the final state kept.
      if (is_final_b2c_status(stored.status)) {
        posted = stored;
        return false;
      }
    }
    stored = o;
    posted = o;
    return true;
  });
  // Must run before PostPushedOrder: it stores the origin from which OrderReturn takes OrderRef
  // and RequestID. It is told to send no order return itself, because PostPushedOrder sends it
  // next.
  if (answers) PostInsertAnswer(pending, posted, false);
  PostPushedOrder(posted, first_sight, answers ? pending.rid : kPushRid, "");
  QueueOwn(TID_ReqQryOrderStatus, o.order_number, ctp_text::field_text(o.cancel_field1));
  QueueOwn(TID_ReqQryTradingAccount);
}

// Reads a trade, drops one already noted, brings the order's entry up to date, and posts the order
// return before the trade return. Queries for order status, positions and account follow, and the
// sound comes last.
void KSB2C0Reporter::OnTradePush(const char* text) {
  print_log("%d:[%s]", kTrade, log_text(text).c_str());
  ItemReader items(text);
  const int count = items.Count();
  if (count < kTradeItemsMin) {
    write_log(kLogLevelError, 0, "损坏的记录 %d 只有%d项 [%s]", kTrade, count,
              log_text(text).c_str());
    return;
  }
  const std::string account = Account();
  if (items.Item(7) != account) {
    print_log("非本客户交易的回报%s:[%s]", log_text(items.Item(7)).c_str(), account.c_str());
    return;
  }
  B2CTrade t;
  copy_item(t.user, items.Item(6));
  t.order_number = items.Int(10, 1);
  t.trade_number = items.Int(28);
  copy_item(t.system_number, items.Item(27));
  copy_item(t.account, items.Item(7));
  copy_item(t.client_id, items.Item(26));
  copy_item(t.instrument, items.RequiredText(13));
  copy_item(t.reference, items.Item(36));
  t.volume = items.Int(21, 1, b2c::kVolumeMax);
  t.price = items.Number(23);
  copy_item(t.trade_date, items.Item(25));
  copy_item(t.trade_time, items.Item(30));
  t.direction = items.Letter(15);
  t.offset = items.Letter(17);
  t.hedge = items.Letter(19);
  // The volume of the order still open after this trade; the traded volume of a known order is
  // worked out from it.
  const int rest = items.Int(22, 0, b2c::kVolumeMax);
  // Items 43 and 44 add up to the order's full volume and are read only from records of at least
  // 45 items. In a shorter record the total is 0 and must not be used, which is what the flag
  // tells the update below.
  const bool totals = count >= 45;
  // Each total within kVolumeMax, so their sum stays inside int.
  const int total =
      totals ? items.Int(44, 0, b2c::kVolumeMax) + items.Int(43, 0, b2c::kVolumeMax) : 0;
  const char order_status = items.Letter(11);
  // Every item has been read by now and the book is still untouched, so a damaged record leaves no
  // trace in it.
  if (!b2c::record_usable(items, "16005", text)) return;
  // The exchange comes from the book by instrument, not from the record. It has to be set before
  // the trade is noted, stored in a new order or converted.
  t.exchange = b2c_book().ExchangeOf(ctp_text::field_text(t.instrument));
  if (!b2c_book().NotePushedTrade(t)) {
    // Pushed again (a session that replayed its flow): the engine has followed it once.
    print_log("重复的成交推送 OrderID=%d TradeNo=%d", t.order_number, t.trade_number);
    return;
  }
  // The entry returned here is the one posted below, so a late trade of a finished order sends out
  // that order's final state again.
  const B2COrder entry = b2c_book().UpdateOrder(t.order_number, [&](B2COrder& o, bool known) {
    if (known) {
      // A finished order keeps its final state.
      if (is_final_b2c_status(o.status)) return false;
      if (o.volume == 0 && totals) o.volume = total;
      // Derived from the rest instead of adding this trade's volume, so a trade already counted by
      // an order push is not counted twice: volume 10 with 4 left gives 6.
      o.traded_volume = o.volume - rest;
    } else {
      // The trade came before any record of its order, so an entry is built from the trade alone.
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
      // Without the totals the volume is what is left plus this trade: 4 left and 6 traded give
      // 10.
      o.volume = totals ? total : rest + t.volume;
    }
    o.status = order_status;
    o.traded_price = t.price;
    return true;
  });
  // Sent with rid 0, and ahead of the trade, so the order's new state goes out before the trade
  // that caused it.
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

// Submits a quote subscription under this reporter's account for each instrument the book lists as
// quoted. The requests go through the skeleton instead of being sent from here.
void KSB2C0Reporter::ResubscribeQuotes() {
  const std::string account = Account();
  for (const std::string& instrument : b2c_book().QuotedInstruments())
    skeleton::submit_quote_subscription(account, instrument);
}
