// KSB2C0Reporter's queries and confirmations: orders, trades, positions, funds, trading
// codes, exchanges, instruments, the settlement statement and its confirmation, and the
// status of one order. ReporterThread. Each query sends its text, fetches the records the
// head announced (function 0) and posts them; the book's lock is held only inside
// B2cBook, so every answer is posted with no table lock held.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "adapters/ksb2c0/b2c_book.h"
#include "adapters/ksb2c0/b2c_trade.h"
#include "adapters/ksb2c0/ksb2c0_reporter.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "common/clock.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/string_list.h"
#include "common/text_helpers.h"

using ctp_text::field_text;
using ctp_text::log_text;

namespace {

constexpr size_t kStatementLineMax = 500;  // Content bytes of one statement line, with '\n'

std::string now_text(const char* format) {
  std::tm now = local_now();
  char text[16] = "";
  strftime(text, sizeof text, format, &now);
  return text;
}

std::string trimmed(const char* item) {
  std::string s = item;
  s.erase(0, s.find_first_not_of(' '));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

char first(const CSList& items, int i) { return items.GetItem(i)[0]; }

// Copies an item into a fixed field, cut to at most max bytes on a GBK boundary.
template <size_t N>
void copy_item(char (&field)[N], const char* item, size_t max = N - 1) {
  copy_field(field, b2c::cut_text(item, max < N - 1 ? max : N - 1).c_str());
}

}  // namespace

bool KSB2C0Reporter::Exchange(const std::string& text, b2c::AnswerStatus& status,
                              const std::function<void(const char* reply)>& on_record) {
  const int count = SendRequest(text, status);
  if (status.error_id != 0) return false;
  for (int i = 0; i < count; ++i) {
    b2c::AnswerStatus fetched;
    fetched.rid = status.rid;
    SendRequest(b2c::fetch_text(Head()), fetched);
    if (fetched.error_id != 0) {
      status.error_id = fetched.error_id;
      status.text = fetched.text;
      return false;
    }
    on_record(reply_.c_str());
  }
  return true;
}

void KSB2C0Reporter::QueryOrders(uint32_t rid) {
  BeginAnswer(TID_ReqQryOrder, rid);
  b2c::AnswerStatus status;
  status.rid = rid;
  std::vector<B2COrder> changed;
  const std::string account = Account();
  Exchange(b2c::order_query_text(Head()), status, [&](const char* reply) {
    CSList items;
    items.Split(reply, '|');
    B2COrder o;
    o.order_number = atoi(items.GetItem(5));
    o.exchange = first(items, 3);
    copy_item(o.instrument, items.GetItem(6));
    o.status = first(items, 8);
    o.direction = first(items, 10);
    o.offset = first(items, 12);
    o.hedge = first(items, 14);
    o.volume = atoi(items.GetItem(16));
    o.price = atof(items.GetItem(17));
    o.traded_volume = atoi(items.GetItem(18));
    o.traded_price = atof(items.GetItem(19));
    copy_item(o.system_number, items.GetItem(21));
    copy_item(o.client_id, items.GetItem(22));
    copy_item(o.insert_time, items.GetItem(24));
    copy_item(o.cancel_time, items.GetItem(28));
    copy_item(o.cancel_field1, items.GetItem(30));
    copy_item(o.cancel_field2, items.GetItem(35));
    o.price_type = first(items, 37);
    o.time_condition = first(items, 38);
    o.stop_price = atof(items.GetItem(39));
    copy_field(o.account, account.c_str());
    bool post = false;
    b2c_book().UpdateOrder(o.order_number, [&](B2COrder& entry, bool known) {
      // A finished entry no longer changes and is not posted again.
      if (known && is_final_b2c_status(entry.status)) return false;
      copy_field(o.order_ref, entry.order_ref);
      entry = o;
      post = true;
      return true;
    });
    if (post) changed.push_back(o);
  });
  for (size_t i = 0; i < changed.size(); ++i) {
    CThostFtdcOrderField field = OrderReturn(changed[i]);
    b2c::AnswerStatus record;
    record.rid = rid;
    record.last = i + 1 == changed.size();
    PostAnswer(TID_ReqQryOrder, &field, sizeof field, record);
  }
  PostAnswer(TID_ReqQryOrder, nullptr, 0, status);
}

void KSB2C0Reporter::QueryTrades(uint32_t rid) {
  BeginAnswer(TID_ReqQryTrade, rid);
  b2c::AnswerStatus status;
  status.rid = rid;
  const std::string today = now_text("%Y%m%d");
  const std::string account = Account();
  std::vector<B2CTrade> changed;
  Exchange(b2c::trade_query_text(Head(), today), status, [&](const char* reply) {
    CSList items;
    items.Split(reply, '|');
    B2CTrade t;
    t.order_number = atoi(items.GetItem(5));
    t.exchange = first(items, 3);
    copy_item(t.instrument, items.GetItem(6));
    t.direction = first(items, 8);
    t.offset = first(items, 10);
    t.hedge = first(items, 12);
    t.volume = atoi(items.GetItem(14));
    t.price = atof(items.GetItem(15));
    std::string date = trimmed(items.GetItem(16));
    copy_item(t.trade_date, date.empty() ? today.c_str() : date.c_str());
    copy_item(t.client_id, items.GetItem(17));
    copy_item(t.system_number, items.GetItem(18));
    t.trade_number = atoi(items.GetItem(19));
    copy_item(t.trade_time, items.GetItem(21));
    copy_item(t.reference, items.GetItem(22));
    copy_field(t.account, account.c_str());
    if (b2c_book().StoreQueriedTrade(t)) changed.push_back(t);
  });
  for (size_t i = 0; i < changed.size(); ++i) {
    CThostFtdcTradeField field = to_trade_field(changed[i]);
    b2c::AnswerStatus record;
    record.rid = rid;
    record.last = i + 1 == changed.size();
    PostAnswer(TID_ReqQryTrade, &field, sizeof field, record);
  }
  PostAnswer(TID_ReqQryTrade, nullptr, 0, status);
  if (!changed.empty()) QueueOwn(TID_ReqQryInvestorPosition);
}

void KSB2C0Reporter::QueryPositions(uint32_t rid) {
  BeginAnswer(TID_ReqQryInvestorPosition, rid);
  b2c::AnswerStatus status;
  status.rid = rid;
  const std::string account = Account();
  std::vector<CThostFtdcInvestorPositionField> answer;
  std::vector<std::string> instruments;
  const bool complete = Exchange(
      b2c::position_query_text(Head(), now_text("%Y%m%d")), status, [&](const char* reply) {
        CSList items;
        items.Split(reply, '|');
        const std::string instrument = b2c::cut_text(trimmed(items.GetItem(5)), 30);
        if (instrument.empty()) return;
        instruments.push_back(instrument);
        const int multiple = b2c_book().MultipleOf(instrument);
        CThostFtdcInvestorPositionField p{};
        copy_field(p.InstrumentID, instrument.c_str());
        copy_field(p.InvestorID, account.c_str());
        const char hedge = first(items, 6);
        p.HedgeFlag = hedge == '0' ? '1' : hedge == '1' ? '3' : 'x';
        struct Side {
          char direction;
          int volume, today, price, profit;
        } sides[] = {{'2', 7, 20, 8, 11}, {'3', 9, 21, 10, 12}};
        for (const Side& side : sides) {
          const int volume = atoi(items.GetItem(side.volume));
          if (volume <= 0) continue;
          CThostFtdcInvestorPositionField s = p;
          s.PosiDirection = side.direction;
          s.Position = volume;
          s.TodayPosition = atoi(items.GetItem(side.today));
          s.YdPosition = s.Position - s.TodayPosition;
          s.CashIn = atof(items.GetItem(side.price));
          s.PositionCost = multiple * s.Position * s.CashIn;
          s.PositionProfit = atof(items.GetItem(side.profit));
          answer.push_back(s);
        }
      });
  // Every instrument named subscribes its quotes, whatever became of the answer.
  for (const std::string& instrument : instruments)
    skeleton::submit_quote_subscription(account, instrument);
  if (!complete) {
    // A refusal or an answer cut short says nothing about the positions: the table stays
    // and only the error is posted.
    PostAnswer(TID_ReqQryInvestorPosition, nullptr, 0, status);
    return;
  }
  const std::vector<CThostFtdcInvestorPositionField> posted =
      b2c_book().ApplyPositions(account, answer);
  for (size_t i = 0; i < posted.size(); ++i) {
    b2c::AnswerStatus record;
    record.rid = rid;
    record.last = i + 1 == posted.size();
    PostAnswer(TID_ReqQryInvestorPosition, &posted[i], sizeof posted[i], record);
  }
  PostAnswer(TID_ReqQryInvestorPosition, nullptr, 0, status);
}

void KSB2C0Reporter::QueryAccount(uint32_t rid) {
  b2c::AnswerStatus status;
  status.rid = rid;
  SendRequest(b2c::query_text(Head(), 6012), status);
  if (status.error_id != 0) {
    PostAnswer(TID_ReqQryTradingAccount, nullptr, 0, status);
    return;
  }
  CSList items;
  items.Split(reply_.c_str(), '|');
  CThostFtdcTradingAccountField a{};
  copy_field(a.AccountID, Account().c_str());
  copy_item(a.BrokerID, items.GetItem(4), 10);
  a.PreBalance = atof(items.GetItem(5));
  a.FrozenMargin = atof(items.GetItem(6)) + atof(items.GetItem(7));
  a.Available = atof(items.GetItem(12));
  a.Commission = atof(items.GetItem(16));
  a.PositionProfit = atof(items.GetItem(17));
  a.CloseProfit = atof(items.GetItem(18));
  a.Deposit = atof(items.GetItem(21));
  a.CurrMargin = atof(items.GetItem(24));
  a.Mortgage = atof(items.GetItem(26));
  PostAnswer(TID_ReqQryTradingAccount, &a, sizeof a, status);
}

void KSB2C0Reporter::QueryTradingCodes(uint32_t rid) {
  BeginAnswer(TID_ReqQryTradingCode, rid);
  b2c::AnswerStatus status;
  status.rid = rid;
  const std::string account = Account();
  std::vector<CThostFtdcTradingCodeField> records;
  std::map<char, TradingCode> codes;
  const bool complete = Exchange(b2c::query_text(Head(), 6040), status, [&](const char* reply) {
    CSList items;
    items.Split(reply, '|');
    CThostFtdcTradingCodeField c{};
    copy_field(c.InvestorID, account.c_str());
    const char letter = first(items, 4);
    copy_item(c.ExchangeID, b2c::exchange_id(letter).c_str(), 8);
    copy_item(c.ClientID, items.GetItem(5), 10);
    copy_item(c.BrokerID, items.GetItem(7), 10);
    c.IsActive = atoi(items.GetItem(6));
    if (c.IsActive == 1) codes[letter] = {field_text(c.ClientID), field_text(c.BrokerID)};
    records.push_back(c);
  });
  // Only a complete answer replaces the account's list: orders never go out with another
  // account's code, nor without one because an answer was cut short.
  if (complete) b2c_book().ReplaceTradingCodes(account, codes);
  for (size_t i = 0; i < records.size(); ++i) {
    b2c::AnswerStatus record;
    record.rid = rid;
    record.last = i + 1 == records.size();
    PostAnswer(TID_ReqQryTradingCode, &records[i], sizeof records[i], record);
  }
  if (!complete) {
    b2c::AnswerStatus cleared;
    cleared.rid = rid;
    PostAnswer(TID_ReqQryTradingCode, nullptr, 0, cleared);
  }
}

void KSB2C0Reporter::QueryExchanges(uint32_t rid) {
  BeginAnswer(TID_ReqQryExchange, rid);
  b2c::AnswerStatus status;
  status.rid = rid;
  std::vector<CThostFtdcExchangeField> records;
  Exchange(b2c::query_text(Head(), 6038), status, [&](const char* reply) {
    CSList items;
    items.Split(reply, '|');
    CThostFtdcExchangeField e{};
    copy_item(e.ExchangeID, b2c::exchange_id(first(items, 3)).c_str(), 8);
    copy_item(e.ExchangeName, items.GetItem(4), 60);
    records.push_back(e);
  });
  for (size_t i = 0; i < records.size(); ++i) {
    b2c::AnswerStatus record;
    record.rid = rid;
    record.last = i + 1 == records.size();
    PostAnswer(TID_ReqQryExchange, &records[i], sizeof records[i], record);
  }
  b2c::AnswerStatus cleared;
  cleared.rid = rid;
  PostAnswer(TID_ReqQryExchange, nullptr, 0, cleared);
}

void KSB2C0Reporter::QueryInstruments(uint32_t rid) {
  BeginAnswer(TID_ReqQryInstrument, rid);
  b2c::AnswerStatus status;
  status.rid = rid;
  std::vector<CThostFtdcInstrumentField> records;
  std::map<std::string, B2cInstrument> table;
  const bool complete = Exchange(b2c::query_text(Head(), 6018), status, [&](const char* reply) {
    CSList items;
    items.Split(reply, '|');
    CThostFtdcInstrumentField f{};
    const char letter = first(items, 3);
    copy_item(f.ExchangeID, b2c::exchange_id(letter).c_str(), 8);
    copy_item(f.InstrumentID, items.GetItem(5), 30);
    copy_item(f.ExchangeInstID, items.GetItem(5), 30);
    copy_item(f.InstrumentName, items.GetItem(6), 20);
    f.VolumeMultiple = atoi(items.GetItem(7));
    copy_item(f.ExpireDate, items.GetItem(10), 8);
    f.MaxMarketOrderVolume = f.MaxLimitOrderVolume = atoi(items.GetItem(11));
    copy_item(f.ProductID, items.GetItem(13), 30);
    f.PriceTick = atof(items.GetItem(15));
    f.IsTrading = 1;
    table[field_text(f.InstrumentID)] = {letter, f.VolumeMultiple};
    records.push_back(f);
  });
  // The new table is swapped in whole, so an order sent meanwhile still finds its
  // exchange; an answer cut short only adds what it brought.
  b2c_book().ReplaceInstruments(table, !complete);
  for (size_t i = 0; i < records.size(); ++i) {
    b2c::AnswerStatus record;
    record.rid = rid;
    record.last = i + 1 == records.size();
    PostAnswer(TID_ReqQryInstrument, &records[i], sizeof records[i], record);
  }
  PostAnswer(TID_ReqQryInstrument, nullptr, 0, status);
  ResubscribeQuotes();
  QueueOwn(TID_ReqQryInvestorPosition);
}

void KSB2C0Reporter::QueryStatement(const st_cpack& pack) {
  CThostFtdcQrySettlementInfoField query;
  get_body(pack, &query);
  b2c::AnswerStatus status;
  status.rid = pack.rid;
  std::vector<CThostFtdcSettlementInfoField> records;
  Exchange(b2c::statement_text(Head(), field_text(query.TradingDay)), status,
           [&](const char* reply) {
             CSList items;
             items.Split(reply, '|');
             CThostFtdcSettlementInfoField s{};
             copy_field(s.TradingDay, query.TradingDay);
             copy_field(s.BrokerID, query.BrokerID);
             copy_field(s.InvestorID, query.InvestorID);
             s.SequenceNo = static_cast<int>(records.size());
             // The line and its '\n' in at most 500 bytes, never cut inside a character.
             const std::string line = b2c::cut_text(items.GetItem(3), kStatementLineMax - 1);
             copy_field(s.Content, (line + "\n").c_str());
             records.push_back(s);
           });
  for (size_t i = 0; i < records.size(); ++i) {
    b2c::AnswerStatus record;
    record.rid = pack.rid;
    record.last = i + 1 == records.size();
    PostAnswer(TID_ReqQrySettlementInfo, &records[i], sizeof records[i], record);
  }
  PostAnswer(TID_ReqQrySettlementInfo, nullptr, 0, status);
}

void KSB2C0Reporter::ConfirmSettlement(const st_cpack& pack) {
  CThostFtdcSettlementInfoConfirmField confirm;
  get_body(pack, &confirm);
  b2c::AnswerStatus status;
  status.rid = pack.rid;
  SendRequest(b2c::query_text(Head(), 6071), status);
  if (status.error_id == 0) {
    copy_field(confirm.ConfirmDate, now_text("%Y%m%d").c_str());
    copy_field(confirm.ConfirmTime, now_text("%H%M%S").c_str());
  }
  PostAnswer(TID_ReqSettlementInfoConfirm, &confirm, sizeof confirm, status);
}

void KSB2C0Reporter::LocalConfirmation(uint32_t rid) {
  CThostFtdcSettlementInfoConfirmField confirm{};
  copy_field(confirm.InvestorID, Account().c_str());
  // Indicators 2 and 0 in the login reply: the statement is not confirmed yet.
  if (!(SettlementIndicator(0) == 2 && SettlementIndicator(1) == 0)) {
    copy_field(confirm.ConfirmDate, now_text("%Y%m%d").c_str());
    copy_field(confirm.ConfirmTime, now_text("%H%M%S").c_str());
  }
  b2c::AnswerStatus status;
  status.rid = rid;
  PostAnswer(TID_ReqQrySettlementInfoConfirm, &confirm, sizeof confirm, status);
}

void KSB2C0Reporter::QueryOrderStatus(const st_cpack& pack) {
  b2c::AnswerStatus status;
  status.rid = pack.rid;
  SendRequest(b2c::order_status_text(Head(), pack.body.lserial0, field_text(pack.body.vsvarstr0)),
              status);
  bool post = false;
  B2COrder entry;
  if (status.error_id == 0) {
    print_log("ReqQryOrderStatus = [%s]", log_text(reply_).c_str());
    CSList items;
    items.Split(reply_.c_str(), '|');
    entry = b2c_book().UpdateOrder(atoi(items.GetItem(10)), [&](B2COrder& e, bool known) {
      if (!known || is_final_b2c_status(e.status)) return false;
      e.status = first(items, 4);
      e.traded_volume = atoi(items.GetItem(5));
      e.volume = atoi(items.GetItem(7));
      e.traded_price = atof(items.GetItem(8));
      copy_item(e.cancel_time, items.GetItem(9));
      copy_item(e.cancel_field1, items.GetItem(11));
      copy_item(e.cancel_field2, items.GetItem(12));
      post = true;
      return true;
    });
  }
  if (post) {
    CThostFtdcOrderField field = OrderReturn(entry);
    b2c::AnswerStatus record;
    record.rid = pack.rid;
    PostAnswer(TID_OnRtnOrder, &field, sizeof field, record);
  }
  b2c::AnswerStatus cleared;
  cleared.rid = pack.rid;
  PostAnswer(TID_ReqQryOrderStatus, nullptr, 0, cleared);
}
