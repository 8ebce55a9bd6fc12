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

// The 16-byte buffer bounds the format: "%Y%m%d" needs 9 bytes with its terminator and "%H%M%S"
// needs 7. strftime returns 0 and leaves the array unspecified when the result does not fit, so a
// longer format needs a larger buffer.
std::string now_text(const char* format) {
  std::tm now = local_now();
  char text[16] = "";
  strftime(text, sizeof text, format, &now);
  return text;
}

}  // namespace

using b2c::copy_item;
using b2c::ItemReader;

// Returns true only when the request was accepted, the announced count was plausible, every record
// was fetched and on_record accepted each one. The pointer given to on_record points into reply_,
// which the next Transmit overwrites, so a callback has to copy what it keeps and must not send a
// request itself. On false, status holds the error to post, while records already handed over stay
// with the caller, who decides what a partial answer is worth.
bool KSB2C0Reporter::Exchange(const std::string& text, b2c::AnswerStatus& status,
                              const std::function<bool(const char* reply)>& on_record) {
  // The error is tested before the count because SendRequest also returns 0 when nothing was
  // transmitted, and that would otherwise pass for an answer with no records.
  const int count = SendRequest(text, status);
  if (status.error_id != 0) return false;
  if (count < 0 || count > b2c::kMaxAnswerRecords) {
    // A count that is no number, negative or beyond any real answer: nothing is fetched
    // and nothing the answer would replace changes.
    status.error_id = b2c::kDamagedAnswer;
    status.text = utf8_to_gbk("应答记录数无效");
    print_log("应答记录数无效 [%s]", log_text(reply_).c_str());
    return false;
  }
  bool whole = true;
  for (int i = 0; i < count; ++i) {
    // Each fetch gets its own status, so the caller's rid survives; only the error code and text
    // are copied across when a fetch fails.
    b2c::AnswerStatus fetched;
    if (!Transmit(b2c::fetch_text(Head()), fetched) || !b2c::read_record(reply_.c_str(), fetched)) {
      // The answer ends before its count: cut short, reported with what ended it.
      print_log("应答不完整 %d/%d", i, count);
      status.error_id = fetched.error_id;
      status.text = fetched.text;
      return false;
    }
    // A rejected record does not stop the loop. With 3 announced and the second damaged, the first
    // and third still reach the caller, and the whole answer then ends with kDamagedAnswer.
    if (!on_record(reply_.c_str())) whole = false;
  }
  if (!whole) {
    status.error_id = b2c::kDamagedAnswer;
    status.text = utf8_to_gbk("应答含损坏的记录");
  }
  return whole;
}

// Merges the back end's orders into the book and posts only those whose entry was written. The
// posted copies are collected in changed during the exchange and go out after it, followed by an
// empty closing answer that carries the result of the exchange, including a partial one.
void KSB2C0Reporter::QueryOrders(uint32_t rid) {
  BeginAnswer(TID_ReqQryOrder, rid);
  b2c::AnswerStatus status;
  status.rid = rid;
  std::vector<B2COrder> changed;
  const std::string account = Account();
  Exchange(b2c::order_query_text(Head()), status, [&](const char* reply) {
    B2COrder o;
    // An unreadable record returns before the book is touched, so the stored entry keeps its
    // earlier state.
    if (!read_order_record(reply, account, &o)) return false;
    bool post = false;
    b2c_book().UpdateOrder(o.order_number, [&](B2COrder& entry, bool known) {
      // A finished entry no longer changes and is not posted again.
      if (known && is_final_b2c_status(entry.status)) return false;
      // The book's order reference is carried into the new record before the whole entry is
      // overwritten. Without this step the assignment below would replace the reference in the
      // book, and the order posted from o would not carry it either.
      copy_field(o.order_ref, entry.order_ref);
      entry = o;
      post = true;
      return true;
    });
    if (post) changed.push_back(o);
    return true;
  });
  for (size_t i = 0; i < changed.size(); ++i) {
    CThostFtdcOrderField field = OrderReturn(changed[i]);
    b2c::AnswerStatus record;
    record.rid = rid;
    // Only the final record is marked last: with 3 changed orders that is i = 2. With none, the
    // loop posts nothing and the closing answer stands alone.
    record.last = i + 1 == changed.size();
    PostAnswer(TID_ReqQryOrder, &field, sizeof field, record);
  }
  PostAnswer(TID_ReqQryOrder, nullptr, 0, status);
}

// Posts the trades that StoreQueriedTrade reports as worth posting, so repeating the query every
// full round does not by itself repeat them to the terminal.
void KSB2C0Reporter::QueryTrades(uint32_t rid) {
  BeginAnswer(TID_ReqQryTrade, rid);
  b2c::AnswerStatus status;
  status.rid = rid;
  // Read once, so the day asked for and the day filled into records without a date are the same
  // even if midnight passes during the exchange.
  const std::string today = now_text("%Y%m%d");
  const std::string account = Account();
  std::vector<B2CTrade> changed;
  Exchange(b2c::trade_query_text(Head(), today), status, [&](const char* reply) {
    ItemReader items(reply);
    B2CTrade t;
    t.order_number = items.Int(5, 1);
    t.exchange = items.Letter(3);
    copy_item(t.instrument, items.RequiredText(6));
    t.direction = items.Letter(8);
    t.offset = items.Letter(10);
    t.hedge = items.Letter(12);
    t.volume = items.Int(14, 1, b2c::kVolumeMax);
    t.price = items.Number(15);
    const std::string date = items.Trimmed(16);
    copy_item(t.trade_date, date.empty() ? today : date);
    copy_item(t.client_id, items.Item(17));
    copy_item(t.system_number, items.Item(18));
    t.trade_number = items.Int(19);
    copy_item(t.trade_time, items.Item(21));
    copy_item(t.reference, items.Item(22));
    copy_field(t.account, account.c_str());
    // The verdict comes after the reads above and before the book is changed, so a trade with a
    // damaged item is never stored.
    if (!b2c::record_usable(items, "6013", reply)) return false;
    if (b2c_book().StoreQueriedTrade(t)) changed.push_back(t);
    return true;
  });
  for (size_t i = 0; i < changed.size(); ++i) {
    CThostFtdcTradeField field = to_trade_field(changed[i]);
    b2c::AnswerStatus record;
    record.rid = rid;
    record.last = i + 1 == changed.size();
    PostAnswer(TID_ReqQryTrade, &field, sizeof field, record);
  }
  PostAnswer(TID_ReqQryTrade, nullptr, 0, status);
  // New trades move the positions, so a fresh position query is queued; when nothing changed, no
  // extra request is made.
  if (!changed.empty()) QueueOwn(TID_ReqQryInvestorPosition);
}

// Turns each record, which describes both directions of one instrument, into up to two position
// rows. The rows reach the book only when the whole answer was good, because ApplyPositions works
// on the account's complete set.
void KSB2C0Reporter::QueryPositions(uint32_t rid) {
  BeginAnswer(TID_ReqQryInvestorPosition, rid);
  b2c::AnswerStatus status;
  status.rid = rid;
  const std::string account = Account();
  std::vector<CThostFtdcInvestorPositionField> answer;
  std::vector<std::string> instruments;
  const bool complete = Exchange(
      b2c::position_query_text(Head(), now_text("%Y%m%d")), status, [&](const char* reply) {
        ItemReader items(reply);
        const std::string instrument = b2c::cut_text(items.RequiredText(5), 30);
        // The multiple comes from the book's instrument table, which QueryInstruments fills. The
        // first full round therefore queues the instruments ahead of the positions.
        const int multiple = b2c_book().MultipleOf(instrument);
        CThostFtdcInvestorPositionField p{};
        copy_field(p.InstrumentID, instrument.c_str());
        copy_field(p.InvestorID, account.c_str());
        const char hedge = items.Letter(6);
        // Translates the back end's hedge letter to the CTP flag: '0' becomes '1' (speculation)
        // and '1' becomes '3' (hedge). Other letters become 'x', which is no CTP flag, so they
        // cannot be mistaken for either.
        p.HedgeFlag = hedge == '0' ? '1' : hedge == '1' ? '3' : 'x';
        // The numbers in this table are item indexes within the record, not values. The long side
        // ('2') finds its volume in item 7, today's part in 20, its price in 8 and its profit in
        // 11; the short side ('3') uses 9, 21, 10 and 12.
        struct Side {
          char direction;
          int volume, today, price, profit;
        } sides[] = {{'2', 7, 20, 8, 11}, {'3', 9, 21, 10, 12}};
        std::vector<CThostFtdcInvestorPositionField> held;
        for (const Side& side : sides) {
          const int volume = items.Int(side.volume, 0, b2c::kVolumeMax);
          CThostFtdcInvestorPositionField s = p;
          s.PosiDirection = side.direction;
          s.Position = volume;
          // Today's part is read with the side's own volume as its upper limit, which keeps the
          // earlier part from going negative: 5 held with 2 from today leaves 3 in YdPosition.
          s.TodayPosition = items.OptionalInt(side.today, 0, volume);
          s.YdPosition = s.Position - s.TodayPosition;
          // CashIn carries the side's price here, not a cash amount, and the cost is built from
          // it: a multiple of 10, 3 lots and a price of 4000 give 120000.
          s.CashIn = items.OptionalNumber(side.price);
          s.PositionCost = multiple * s.Position * s.CashIn;
          s.PositionProfit = items.OptionalNumber(side.profit);
          // A side without volume yields no row, but its items are still read. The rows wait in
          // held until record_usable has judged the record, so damage on one side drops both.
          if (volume > 0) held.push_back(s);
        }
        if (!b2c::record_usable(items, "6014", reply)) return false;
        instruments.push_back(instrument);
        answer.insert(answer.end(), held.begin(), held.end());
        return true;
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
  // What is posted is the list ApplyPositions returns, not the rows as read, so the terminal sees
  // the outcome of the merge with the book.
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

// The funds come in the first reply itself, so there is no record fetch and no Exchange. OnTimer
// also uses this query as its heartbeat, which makes it the request sent most readily on an idle
// session.
void KSB2C0Reporter::QueryAccount(uint32_t rid) {
  b2c::AnswerStatus status;
  status.rid = rid;
  SendRequest(b2c::query_text(Head(), 6012), status);
  if (status.error_id != 0) {
    PostAnswer(TID_ReqQryTradingAccount, nullptr, 0, status);
    return;
  }
  ItemReader items(reply_.c_str());
  CThostFtdcTradingAccountField a{};
  copy_field(a.AccountID, Account().c_str());
  copy_item(a.BrokerID, items.Item(4), 10);
  a.PreBalance = items.Number(5);
  // Two separate amounts make up the frozen margin, and either may be absent; the balance and the
  // available funds are read with the stricter Number instead.
  a.FrozenMargin = items.OptionalNumber(6) + items.OptionalNumber(7);
  a.Available = items.Number(12);
  a.Commission = items.OptionalNumber(16);
  a.PositionProfit = items.OptionalNumber(17);
  a.CloseProfit = items.OptionalNumber(18);
  a.Deposit = items.OptionalNumber(21);
  a.CurrMargin = items.OptionalNumber(24);
  a.Mortgage = items.OptionalNumber(26);
  if (!b2c::record_usable(items, "6012", reply_.c_str())) {
    // Funds read from a damaged answer would be wrong numbers: the query failed.
    status.error_id = b2c::kDamagedAnswer;
    status.text = utf8_to_gbk("应答含损坏的记录");
    PostAnswer(TID_ReqQryTradingAccount, nullptr, 0, status);
    return;
  }
  PostAnswer(TID_ReqQryTradingAccount, &a, sizeof a, status);
}

// Posts the account's trading codes and keeps the active ones in the book by exchange letter. The
// posted list and the stored map differ on purpose: inactive codes are shown to the terminal but
// are not offered for orders.
void KSB2C0Reporter::QueryTradingCodes(uint32_t rid) {
  BeginAnswer(TID_ReqQryTradingCode, rid);
  b2c::AnswerStatus status;
  status.rid = rid;
  const std::string account = Account();
  std::vector<CThostFtdcTradingCodeField> records;
  std::map<char, TradingCode> codes;
  const bool complete = Exchange(b2c::query_text(Head(), 6040), status, [&](const char* reply) {
    ItemReader items(reply);
    CThostFtdcTradingCodeField c{};
    copy_field(c.InvestorID, account.c_str());
    const char letter = items.Letter(4);
    copy_item(c.ExchangeID, b2c::exchange_id(letter), 8);
    copy_item(c.ClientID, items.Item(5), 10);
    copy_item(c.BrokerID, items.Item(7), 10);
    // The lower limit INT_MIN admits negative flags, so an unusual value does not spoil the
    // record; it merely counts as not active.
    c.IsActive = items.Int(6, INT_MIN);
    if (!b2c::record_usable(items, "6040", reply)) return false;
    // If two active records name the same exchange letter, the later one replaces the earlier. The
    // stored texts are taken from the posted fields, so both hold the same cut.
    if (c.IsActive == 1) codes[letter] = {field_text(c.ClientID), field_text(c.BrokerID)};
    records.push_back(c);
    return true;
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
  // A failed or cut answer ends with its error, never with a success.
  if (!complete) PostAnswer(TID_ReqQryTradingCode, nullptr, 0, status);
}

void KSB2C0Reporter::QueryExchanges(uint32_t rid) {
  BeginAnswer(TID_ReqQryExchange, rid);
  b2c::AnswerStatus status;
  status.rid = rid;
  std::vector<CThostFtdcExchangeField> records;
  // No record is rejected here, so the exchange fails only on the request, the count or a fetch.
  // Records read before a failure are still posted.
  Exchange(b2c::query_text(Head(), 6038), status, [&](const char* reply) {
    ItemReader items(reply);
    CThostFtdcExchangeField e{};
    copy_item(e.ExchangeID, b2c::exchange_id(items.Letter(3)), 8);
    copy_item(e.ExchangeName, items.Item(4), 60);
    records.push_back(e);
    return true;
  });
  for (size_t i = 0; i < records.size(); ++i) {
    b2c::AnswerStatus record;
    record.rid = rid;
    record.last = i + 1 == records.size();
    PostAnswer(TID_ReqQryExchange, &records[i], sizeof records[i], record);
  }
  // The closing record carries the answer's error, if any.
  PostAnswer(TID_ReqQryExchange, nullptr, 0, status);
}

// Posts the instruments and refreshes the book's table of exchange letter and volume multiple,
// which orders and position costs depend on. The follow-up steps run after a partial answer as
// well.
void KSB2C0Reporter::QueryInstruments(uint32_t rid) {
  BeginAnswer(TID_ReqQryInstrument, rid);
  b2c::AnswerStatus status;
  status.rid = rid;
  std::vector<CThostFtdcInstrumentField> records;
  std::map<std::string, B2cInstrument> table;
  const bool complete = Exchange(b2c::query_text(Head(), 6018), status, [&](const char* reply) {
    ItemReader items(reply);
    CThostFtdcInstrumentField f{};
    const char letter = items.Letter(3);
    copy_item(f.ExchangeID, b2c::exchange_id(letter), 8);
    copy_item(f.InstrumentID, items.RequiredText(5), 30);
    copy_item(f.ExchangeInstID, items.Trimmed(5), 30);
    copy_item(f.InstrumentName, items.Item(6), 20);
    // The lower limit of 1 keeps a zero multiple out of the table, where it would turn position
    // costs into 0.
    f.VolumeMultiple = items.Int(7, 1, b2c::kVolumeMax);
    copy_item(f.ExpireDate, items.Item(10), 8);
    // The back end gives one volume limit, which serves for both market and limit orders.
    f.MaxMarketOrderVolume = f.MaxLimitOrderVolume = items.OptionalInt(11, 0, b2c::kVolumeMax);
    copy_item(f.ProductID, items.Item(13), 30);
    f.PriceTick = items.OptionalNumber(15);
    f.IsTrading = 1;
    if (!b2c::record_usable(items, "6018", reply)) return false;
    // The key is the instrument text limited to 30 bytes, the same limit QueryPositions applies
    // before MultipleOf. The two must stay equal or long names would no longer be found.
    table[field_text(f.InstrumentID)] = {letter, f.VolumeMultiple};
    records.push_back(f);
    return true;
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
  // Both steps must follow the table swap: the queued position query computes its costs with the
  // multiples just stored.
  ResubscribeQuotes();
  QueueOwn(TID_ReqQryInvestorPosition);
}

// Posts the statement as one record per line, each repeating the day, broker and investor of the
// request. Lines are split with CSList and none is rejected, so a failure leaves the lines
// received so far, closed by the error.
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
             // Taken before the line is added, so numbering starts at 0 and follows the order of
             // arrival, which lets the receiver put the text together again.
             s.SequenceNo = static_cast<int>(records.size());
             // The line and its '\n' in at most 500 bytes, never cut inside a character.
             const std::string line = b2c::cut_text(items.GetItem(3), kStatementLineMax - 1);
             copy_field(s.Content, (line + "\n").c_str());
             records.push_back(s);
             return true;
           });
  for (size_t i = 0; i < records.size(); ++i) {
    b2c::AnswerStatus record;
    record.rid = pack.rid;
    record.last = i + 1 == records.size();
    PostAnswer(TID_ReqQrySettlementInfo, &records[i], sizeof records[i], record);
  }
  PostAnswer(TID_ReqQrySettlementInfo, nullptr, 0, status);
}

// Answers with the request's own structure. The local date and time are stamped only after the
// back end accepted; on a refusal the fields stay as they were sent and the error goes with them.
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

// Answered from the indicators kept at login, with no request to the back end. An empty date means
// not confirmed: indicators 2 and 0 leave it blank, while 2 and 1 give today's date and the
// current time.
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

// Asks for one order and brings the book's entry up to date. A change goes out as an order return
// under the request's rid, and the request is then closed with an empty answer.
void KSB2C0Reporter::QueryOrderStatus(const st_cpack& pack) {
  b2c::AnswerStatus status;
  status.rid = pack.rid;
  SendRequest(b2c::order_status_text(Head(), pack.body.lserial0, field_text(pack.body.vsvarstr0)),
              status);
  bool post = false;
  B2COrder entry;
  if (status.error_id == 0) {
    print_log("ReqQryOrderStatus = [%s]", log_text(reply_).c_str());
    ItemReader items(reply_.c_str());
    // The reply is read into a separate order first, so a damaged one leaves the book untouched.
    B2COrder read;
    read.order_number = items.Int(10, 1);
    read.status = items.Letter(4);
    read.traded_volume = items.Int(5, 0, b2c::kVolumeMax);
    read.volume = items.Int(7, 0, b2c::kVolumeMax);
    read.traded_price = items.OptionalNumber(8);
    if (b2c::record_usable(items, "6020", reply_.c_str())) {
      entry = b2c_book().UpdateOrder(read.order_number, [&](B2COrder& e, bool known) {
        // The query only refreshes orders the book already holds and that are still open. An
        // unknown number creates no entry, since this reply lacks the instrument and price needed
        // to describe one.
        if (!known || is_final_b2c_status(e.status)) return false;
        e.status = read.status;
        e.traded_volume = read.traded_volume;
        e.volume = read.volume;
        e.traded_price = read.traded_price;
        copy_item(e.cancel_time, items.Item(9));
        copy_item(e.cancel_field1, items.Item(11));
        copy_item(e.cancel_field2, items.Item(12));
        // The flag only records that the entry changed; the return is built later from the copy
        // UpdateOrder hands back, outside the callback.
        post = true;
        return true;
      });
    }
  }
  if (post) {
    CThostFtdcOrderField field = OrderReturn(entry);
    b2c::AnswerStatus record;
    record.rid = pack.rid;
    PostAnswer(TID_OnRtnOrder, &field, sizeof field, record);
  }
  // A fresh status closes the request: it only says that the query is done, and what was learned
  // travels in the order return above.
  b2c::AnswerStatus cleared;
  cleared.rid = pack.rid;
  PostAnswer(TID_ReqQryOrderStatus, nullptr, 0, cleared);
}
