/*
 * Turns the records that reach the GUI thread as events into dataset rows. Each event takes one
 * record from the listener, and HandleRecord sorts it by its code: logins, connection states, logs
 * and small answers take effect at once, while quotes, instruments, orders, trades, positions and
 * funds wait in queues. A zero-delay timer writes the waiting quotes and instruments, a frame
 * timer with a settle timer limits how often orders, positions and trades are written, and a
 * periodic timer writes funds. Trading records are split on arrival by OrderAccounts into an order
 * group and a sample group, which end in separate tables such as mdOrder and mdOrder2. Until the
 * service login has succeeded, records other than its own answer and the password answer are
 * dropped, after their errors are logged.
 */
#include "terminal/data/data_monitor.h"

#include <QDateTime>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/clock.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/broker_record_fields.h"
#include "terminal/data/data_module.h"
#include "terminal/data/log_window_hook.h"
#include "terminal/data/server_status.h"
#include "terminal/data/text_cipher.h"

using terminal::Bookmark;
using terminal::Dataset;
using terminal::Value;

namespace {

// Funds answers wait in a map by account and are written once per period (scaled by scaled_ms), so
// several answers for an account within one period cost a single row update.
constexpr int kFundsIntervalMs = 5000;

// The field's bytes as sent, still GBK. strnlen stops at the array's end, so a field filled to its
// last byte without a terminator is not read past. The maps and sets of TdmData are keyed with
// these bytes here, so lookups in them must not use the converted text.
template <size_t N>
std::string monitor_bytes(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}
// The UTF-8 form, for dataset values and log lines; compare dataset cells with this form and not
// with the raw bytes.
template <size_t N>
std::string text(const char (&field)[N]) {
  return gbk_to_utf8(monitor_bytes(field));
}

// Record values into a dataset column: fixed texts up to their terminator (GBK to UTF-8,
// cut to the column's width by the dataset), one character as a text of one character.
template <size_t N>
void put(Dataset& ds, int f, const char (&v)[N]) {
  ds.set_value(f, Value(text(v)));
}
// A zero character means an unset flag and becomes an empty text, not a text holding one zero
// byte.
void put(Dataset& ds, int f, char c) {
  ds.set_value(f, Value(c ? std::string(1, c) : std::string()));
}
void put(Dataset& ds, int f, int v) { ds.set_value(f, Value(int64_t{v})); }
void put(Dataset& ds, int f, double v) { ds.set_value(f, Value(v)); }

// Copies every field of a record the dataset has a column of the same name for.
#define CV_COPY_FIELD(name)                          \
  if (const int f = ds.field_index(#name); f >= 0) { \
    put(ds, f, rec.name);                            \
  }

// The field list expands CV_COPY_FIELD once per field, and that macro uses the names ds and rec,
// so the parameters of these copy functions must keep exactly those names.
void copy_order(Dataset& ds, const CThostFtdcOrderField& rec) { CV_ORDER_FIELDS(CV_COPY_FIELD) }
void copy_trade(Dataset& ds, const CThostFtdcTradeField& rec) { CV_TRADE_FIELDS(CV_COPY_FIELD) }
void copy_instrument(Dataset& ds, const CThostFtdcInstrumentField& rec) {
  CV_INSTRUMENT_FIELDS(CV_COPY_FIELD)
}
void copy_position(Dataset& ds, const CThostFtdcInvestorPositionField& rec) {
  CV_POSITION_FIELDS(CV_COPY_FIELD)
}
void copy_position_detail(Dataset& ds, const CThostFtdcInvestorPositionDetailField& rec) {
  CV_POSITION_DETAIL_FIELDS(CV_COPY_FIELD)
}
void copy_funds(Dataset& ds, const CThostFtdcTradingAccountField& rec) {
  CV_FUNDS_FIELDS(CV_COPY_FIELD)
}

void copy_transfer(Dataset& ds, const CThostFtdcTransferSerialField& rec) {
  CV_TRANSFER_FIELDS(CV_COPY_FIELD)
}
void copy_registration(Dataset& ds,
                       const CThostFtdcAccountregisterField& rec){CV_REGISTER_FIELDS(CV_COPY_FIELD)}

// The last n characters of a text (all of it when shorter).
std::string last_chars(const std::string& utf8, int n) {
  // Counting is done on a QString, in UTF-16 units, so a character that takes several bytes in
  // UTF-8 is not cut between its bytes.
  QString s = QString::fromStdString(utf8);
  return s.right(n).toStdString();
}

std::string now_hms() {
  std::tm t = local_now();
  char out[16];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return out;
}

// GUI thread only. Making a local QDateTime looks the time zone up, and a flood brings
// thousands of records a second, so the last second's value is kept and reused while the
// clock shows the same second.
QDateTime now_local() {
  static std::tm last{};
  static QDateTime last_value;
  const std::tm t = local_now();
  // The validity test covers the first call. The whole date is compared as well as the time,
  // otherwise the same second of another day would return the old value.
  if (last_value.isValid() && t.tm_sec == last.tm_sec && t.tm_min == last.tm_min &&
      t.tm_hour == last.tm_hour && t.tm_mday == last.tm_mday && t.tm_mon == last.tm_mon &&
      t.tm_year == last.tm_year) {
    return last_value;
  }
  last = t;
  // std::tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January 2024.
  last_value = QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                         QTime(t.tm_hour, t.tm_min, t.tm_sec));
  return last_value;
}

// Where a dataset's cursor goes after a batch.
enum class CursorRule {
  kFirstOnFirstBatch,  // orders, trades: the first row after the first batch ever
  kRemembered,         // back to the remembered row, else the first
  kStay,               // funds: back to the remembered row
};

// Runs write with the controls disabled and then places the cursor by the rule. The position has
// to be read before write runs, because its locate and append calls move the current row.
template <class Write>
void apply_batch(Dataset& ds, CursorRule rule, Write write) {
  const bool was_empty = ds.is_empty();
  const bool on_first = ds.row() <= 0;
  const Bookmark mark = ds.bookmark();
  ds.disable_controls();
  write();
  ds.enable_controls();
  // The dataset's tag records that its first batch has been written: 0 before, 1 from then on.
  // Another use of the tag on the order or trade tables would break this rule.
  if (rule == CursorRule::kFirstOnFirstBatch && ds.tag() == 0) {
    ds.set_tag(1);
    ds.first();
    return;
  }
  // A cursor on the first row, or on none, goes to whichever row is first after the batch; a
  // cursor further down returns to its own row below. This holds for all three rules.
  if (was_empty || on_first) {
    ds.first();
    return;
  }
  // When the remembered row cannot be found again the cursor falls back to the first row, except
  // under kStay, which leaves it where the write ended.
  if (!ds.goto_bookmark(mark) && rule != CursorRule::kStay) ds.first();
}

}  // namespace

TFrmDataMonitor::TFrmDataMonitor(TdmData& data, TFutRspManager* bridge, QObject* parent)
    : QObject(parent), data_(data) {
  setObjectName("FrmDataMonitor");
  idle_.setSingleShot(true);
  // With no delay the timer fires when the event loop comes round again, so records delivered in
  // one burst gather into one ApplicationIdle pass.
  idle_.setInterval(0);
  connect(&idle_, &QTimer::timeout, this, [this] { ApplicationIdle(); });
  trading_frame_.setSingleShot(true);
  // Qt's default coarse timers may be off by some percent of their interval; the frame and settle
  // times are meant to the millisecond.
  trading_frame_.setTimerType(Qt::PreciseTimer);
  connect(&trading_frame_, &QTimer::timeout, this, [this] { WriteTradingRecords(true); });
  trading_settle_.setSingleShot(true);
  trading_settle_.setTimerType(Qt::PreciseTimer);
  connect(&trading_settle_, &QTimer::timeout, this, [this] { CheckTradingSettled(); });
  funds_timer_.setInterval(scaled_ms(kFundsIntervalMs));
  connect(&funds_timer_, &QTimer::timeout, this, [this] { FundsTimer(); });
  funds_timer_.start();
  // The listener comes last, when the timers and connections that an arriving record relies on are
  // in place.
  listener_ = std::make_unique<TRtnDataCommand>(this, std::vector<uint32_t>{}, bridge);
}

// The listener goes first, while the queues, timers and data_ that its records are sorted into
// still exist.
TFrmDataMonitor::~TFrmDataMonitor() { listener_.reset(); }

bool TFrmDataMonitor::event(QEvent* e) {
  if (e->type() == rtn_data_event_type()) {
    // One record per event: records and events stay one to one.
    st_cpack record;
    // When the listener is gone or has no record to give, nothing is handled, yet the event still
    // counts as consumed.
    if (listener_ && listener_->Take(&record)) HandleRecord(record);
    return true;
  }
  return QObject::event(e);
}

// A timer already running is not started again, so a steady stream of records cannot keep pushing
// the idle pass back.
void TFrmDataMonitor::ArmIdle() {
  if (!idle_.isActive()) idle_.start();
}

// Called after each queued order, trade or position. With no frame running, the idle pass decides
// whether to write now or start a frame; during a frame only the settle timer is needed, to end
// the frame early once records stop.
void TFrmDataMonitor::ArmTrading() {
  // The time is noted for each record without restarting the settle timer; CheckTradingSettled
  // works out the remaining wait from it.
  last_trading_record_ms_ = clock_now_ms();
  // A running frame writes every trading record waiting at its end, or once they stop.
  if (!trading_frame_.isActive()) {
    ArmIdle();
  } else if (!trading_settle_.isActive()) {
    trading_settle_.start(scaled_ms(kTradingSettleMs));
  }
}

// Runs when the settle timer fires. It ends the frame early if no trading record came during the
// settle time, and otherwise waits for the rest of that time, counted from the last record.
void TFrmDataMonitor::CheckTradingSettled() {
  // The frame may have ended and written everything in the meantime; then there is nothing to
  // settle.
  if (!trading_frame_.isActive() || !TradingRecordsWaiting()) return;
  const uint64_t now = clock_now_ms();
  const uint64_t settle = static_cast<uint64_t>(scaled_ms(kTradingSettleMs));
  // A clock that went back (a test's) counts as settled.
  if (now >= last_trading_record_ms_ && now - last_trading_record_ms_ < settle) {
    // With a settle time of 50 ms and the last record 20 ms ago, the timer is set for the 30 ms
    // still missing.
    trading_settle_.start(static_cast<int>(settle - (now - last_trading_record_ms_)));
    return;
  }
  WriteTradingRecords(true);
}

// Takes the raw account bytes. The group is chosen when a record is queued, not when it is
// written, so an account added to OrderAccounts later affects only records that arrive after that.
bool TFrmDataMonitor::IsSampleAccount(const std::string& account) const {
  return data_.OrderAccounts.count(account) == 0;
}

// Adds a row to mdApplog from the record's own account, codes and vsmess. Account A1, rt 7, rid 3,
// error 0 and message ok give "A1 [7|3]:0-ok". snprintf cuts the line to 511 bytes and a
// terminator.
void TFrmDataMonitor::AppLog(const st_cpack& record, bool show) {
  char line[512];
  std::snprintf(line, sizeof line, "%s [%u|%u]:%d-%s", text(record.account).c_str(), record.rt,
                record.rid, record.error_id, text(record.body.vsmess).c_str());
  Dataset& log = data_.ds("mdApplog");
  log.append();
  log.set_value("time", Value(now_hms()));
  log.set_value("level", Value(int64_t{record.body.lsafe_level}));
  log.set_value("logstr", Value(std::string(line)));
  log.post();
  log.first();
  if (show) ShowLogWindow();
}

// Sets the shown status and logs the same text. The record's vsmess is overwritten on the way, so
// a caller that needs the original message, as the failed logins do, must build its status text
// from it before calling.
void TFrmDataMonitor::SetStatus(bool market_data, const std::string& status, st_cpack& record,
                                bool show) {
  (market_data ? ServerStatus().MdStatus : ServerStatus().TradeStatus) =
      QString::fromStdString(status);
  // Written back as GBK because AppLog converts vsmess to UTF-8 when it builds the line.
  put_gbk(record.body.vsmess, status);
  AppLog(record, show);
}

// The order of the tests matters: the password and service login answers come first because they
// must work without a login, then errors are logged, and only then does the login gate apply.
void TFrmDataMonitor::HandleRecord(st_cpack& record) {
  if (record.rt == TID_SvcPasswordUpdate) {
    AppLog(record, true);
    return;
  }
  // A good answer opens the gate below. A failed one is logged only if it ends a login that stood;
  // a failed first attempt leaves no trace here.
  if (record.rt == TID_SvcLogin) {
    if (record.error_id == 0) {
      data_.ServiceLoggedIn = true;
    } else if (data_.ServiceLoggedIn) {
      data_.ServiceLoggedIn = false;
      AppLog(record, true);
    }
    return;
  }
  // Only errors that carry a request id are logged here, and before the login gate, so a refused
  // request is seen even while logged out.
  if (record.error_id != 0 && record.rid != 0) AppLog(record, true);
  // Records arriving while logged out are dropped, not kept for later.
  if (!data_.ServiceLoggedIn) return;

  // Guards the cases that need exactly one record in the body. A record failing this test adds
  // nothing to its queue, but it can still close a list through its more flag.
  const bool one_good = record.rec_count == 1 && record.error_id == 0;
  switch (record.rt) {
    case TID_SvcQryServer:
      ApplyServer(record);
      break;
    case TID_MdOnFrontConnected:
      SetStatus(true, "行情接口已连接", record, false);
      break;
    case TID_MdOnFrontDisconnected:
      // The login answer and error belong to the session that just ended, so both are cleared
      // before the new status is shown.
      data_.MdLoginRsp = {};
      data_.MdLoginErr = {};
      SetStatus(true, "行情接口已断开！！！", record, true);
      break;
    case TID_OnRtnDepthMarketData: {
      CThostFtdcDepthMarketDataField quote;
      get_body(record, &quote);
      // Keyed by instrument, so a newer quote replaces one still waiting: three quotes of one
      // instrument before the idle pass lead to one write, with the third.
      quotes_[monitor_bytes(quote.InstrumentID)] = quote;
      ServerStatus().MdTime = now_local();
      ArmIdle();
      break;
    }
    case TID_OnFrontConnected:
      SetStatus(false, "交易接口已连接", record, false);
      break;
    case TID_OnFrontDisconnected:
      data_.TradeLoginRsp = {};
      data_.TradeLoginErr = {};
      SetStatus(false, "交易接口已断开！！！", record, true);
      break;
    // Pushed orders and query answers share one path; ApplyOrders finds the row by its key, so an
    // order that arrives both ways stays one row.
    case TID_OnRtnOrder:
    case TID_ReqQryOrder:
      if (one_good) {
        CThostFtdcOrderField order;
        get_body(record, &order);
        QueueOrder(order);
        ServerStatus().TradeTime = now_local();
      }
      break;
    case TID_OnRtnTrade:
    case TID_ReqQryTrade:
      if (one_good) {
        CThostFtdcTradeField trade;
        get_body(record, &trade);
        // A trade belongs to the order group when either its investor or its user is an order
        // account, the same test as for orders in QueueOrder.
        const bool ours = data_.OrderAccounts.count(monitor_bytes(trade.InvestorID)) != 0 ||
                          data_.OrderAccounts.count(monitor_bytes(trade.UserID)) != 0;
        (ours ? order_group_ : sample_group_).trades.push_back(trade);
        ServerStatus().TradeTime = now_local();
        ArmTrading();
      }
      break;
    case TID_MdReqUserLogin: {
      get_body(record, &data_.MdLoginRsp);
      std::string status;
      if (record.error_id != 0) {
        data_.MdLoginErr = {};
        data_.MdLoginErr.ErrorID = record.error_id;
        copy_field(data_.MdLoginErr.ErrorMsg, monitor_bytes(record.body.vsmess).c_str());
        status = "行情接口登录失败-" + text(record.body.vsmess);
      } else {
        status = "行情接口已登录";
        // A new market-data session carries no subscriptions over from the previous one, so they
        // are requested again.
        data_.ResubscribeBoard();
      }
      SetStatus(true, status, record, false);
      break;
    }
    case TID_ReqUserLogin: {
      std::string status;
      if (record.error_id != 0) {
        data_.TradeLoginErr = {};
        data_.TradeLoginErr.ErrorID = record.error_id;
        copy_field(data_.TradeLoginErr.ErrorMsg, monitor_bytes(record.body.vsmess).c_str());
        status = "交易接口登录失败-" + text(record.body.vsmess);
      } else {
        get_body(record, &data_.TradeLoginRsp);
        const std::string account = monitor_bytes(record.account);
        // TradeLoginRsp holds only the latest good login of any account; this map keeps one per
        // account. An answer without an account has no key and is not stored here.
        if (!account.empty()) data_.AccountLoginRsp[account] = data_.TradeLoginRsp;
        status = "交易接口已登录";
      }
      SetStatus(false, status, record, false);
      break;
    }
    case TID_ReqQryInvestorPosition:
      if (one_good) {
        CThostFtdcInvestorPositionField position;
        get_body(record, &position);
        (IsSampleAccount(monitor_bytes(position.InvestorID)) ? sample_group_ : order_group_)
            .positions.push_back(position);
        ServerStatus().TradeTime = now_local();
        ArmTrading();
      }
      break;
    case TID_ReqQryInvestorPositionDetail:
      if (one_good) {
        CThostFtdcInvestorPositionDetailField detail;
        get_body(record, &detail);
        position_details_.push_back(detail);
      }
      // The list is written when a record says that no more follow, even if that record itself was
      // empty or failed. Until then the rows wait in position_details_.
      if (record.more != 1) ApplyPositionDetails();
      break;
    case TID_ReqQryTradingAccount:
      if (one_good) {
        CThostFtdcTradingAccountField funds;
        get_body(record, &funds);
        const std::string account = monitor_bytes(funds.AccountID);
        (IsSampleAccount(account) ? sample_group_ : order_group_).funds[account] = funds;
        ServerStatus().TradeTime = now_local();
      }
      break;
    case TID_ReqQryInvestor:
      ApplyInvestor(record);
      break;
    case TID_OnRtnQueryBankBalanceByFuture:
      ApplyBankBalance(record);
      break;
    case TID_ReqQryTransferSerial:
      ApplyTransfer(record);
      break;
    case TID_ReqQryAccountregister:
      ApplyRegistration(record);
      break;
    case TID_ReqQryExchange:
      if (one_good) {
        CThostFtdcExchangeField exchange;
        get_body(record, &exchange);
        exchanges_.push_back(exchange);
      }
      if (record.more != 1) ApplyExchanges();
      break;
    case TID_ReqQryInstrument:
      if (one_good) {
        CThostFtdcInstrumentField instrument;
        get_body(record, &instrument);
        instruments_.push_back(instrument);
        // Instruments do not wait for the end of their list: each idle pass writes those received
        // so far.
        ArmIdle();
      }
      break;
    case TID_WriteLog: {
      Dataset& log = data_.ds("mdStrategyLog");
      const std::string when = text(record.body.stime0);
      log.append();
      // The record's own time is preferred; the local clock fills in only when it is empty.
      log.set_value("time", Value(when.empty() ? now_hms() : when));
      log.set_value("level", Value(int64_t{record.body.lsafe_level}));
      log.set_value("logstr", Value(text(record.body.vsvarstr0)));
      log.post();
      log.first();
      break;
    }
    case TID_GDLog: {
      Dataset& log = data_.ds("mdGDLog");
      log.append();
      log.set_value("time", Value(now_hms()));
      log.set_value("level", Value(int64_t{record.body.lsafe_level}));
      log.set_value("logstr", Value(text(record.body.vsmess)));
      log.post();
      log.first();
      break;
    }
    case TID_GDOrder:
      if (record.rec_count != 0 && record.error_id == 0) {
        CThostFtdcOrderField order;
        get_body(record, &order);
        gd_orders_.push_back(order);
      }
      if (record.more != 1) ApplyOrders(gd_orders_, "mdOrderGDS");
      break;
    case TID_XtOnRtnLoginStatus: {
      CThostFtdcRspUserLoginField login;
      get_body(record, &login);
      const std::string user = monitor_bytes(login.UserID);
      // When the user is an order account, its SystemName becomes one too and is mapped back to
      // the user. With user U1 and system name S1, later records that carry S1 as investor go to
      // the order group. A user not in OrderAccounts changes nothing.
      if (data_.OrderAccounts.count(user) != 0) {
        const std::string system = monitor_bytes(login.SystemName);
        data_.OrderAccounts.insert(system);
        data_.InvestorAccounts[system] = user;
      }
      break;
    }
    default:
      break;  // 400005, 600033 and unknown codes: the error log above only
  }
}

// Either id is enough to place the order in the order group. The order is only queued here;
// ArmTrading sees to it that it is written.
void TFrmDataMonitor::QueueOrder(const CThostFtdcOrderField& order) {
  const bool ours = data_.OrderAccounts.count(monitor_bytes(order.InvestorID)) != 0 ||
                    data_.OrderAccounts.count(monitor_bytes(order.UserID)) != 0;
  (ours ? order_group_ : sample_group_).orders.push_back(order);
  ArmTrading();
}

void TFrmDataMonitor::ApplyServer(const st_cpack& record) {
  const std::string name = text(record.body.scusttypes);
  // The name is the row's key, so an answer without one, or without a record, cannot be stored.
  if (record.rec_count == 0 || name.empty()) return;
  Dataset& servers = data_.ds("mdFutServers");
  // The entries the service sends are its own, no change made here: they join the change
  // log's base (so deleting one later tells the service, and a save after a query without
  // edits sends nothing), and what was typed here stays pending as it was.
  if (servers.locate("name", Value(name))) {
    servers.edit();
  } else {
    servers.append();
  }
  servers.set_value("name", Value(name));
  servers.set_value("interfacetype", Value(text(record.body.sbankname)));
  // This column holds the broker id encrypted, unlike the others of the row, so whoever reads it
  // has to undo EncryptText first.
  servers.set_value("BrokerID", Value(EncryptText(monitor_bytes(record.body.sbankname2), CipherKey())));
  servers.set_value("add1", Value(text(record.body.scert_addr)));
  servers.set_value("add2", Value(text(record.body.ssectypes)));
  servers.set_value("auth3", Value(text(record.body.vsvarstr0)));
  servers.set_value("auth1", Value(text(record.body.vsvarstr1)));
  servers.set_value("auth2", Value(text(record.body.vsvarstr2)));
  servers.post_unlogged();
}

// Keeps one mdInvestor row per investor id; a repeated answer only renews the name.
void TFrmDataMonitor::ApplyInvestor(const st_cpack& record) {
  if (record.rec_count == 0) return;
  CThostFtdcInvestorField investor;
  get_body(record, &investor);
  const std::string id = text(investor.InvestorID);
  if (id.empty()) return;
  Dataset& investors = data_.ds("mdInvestor");
  if (investors.locate("AccountID", Value(id))) {
    investors.edit();
  } else {
    investors.append();
    investors.set_value("AccountID", Value(id));
  }
  investors.set_value("AccountName", Value(text(investor.InvestorName)));
  investors.post();
}

void TFrmDataMonitor::ApplyBankBalance(const st_cpack& record) {
  CThostFtdcNotifyQueryAccountField balance;
  get_body(record, &balance);
  Dataset& ds = data_.ds("mdAccRegister");
  // A balance is stored only for a bank account that already has a row from ApplyRegistration. The
  // match is on the full account number, so that column must not be shortened the way
  // ApplyTransfer shortens its own.
  if (!ds.locate("BankAccount", Value(text(balance.BankAccount)))) return;
  ds.edit();
  ds.set_value("BankAmt", Value(balance.BankFetchAmount));
  ds.post();
}

void TFrmDataMonitor::ApplyTransfer(const st_cpack& record) {
  CThostFtdcTransferSerialField rec;
  get_body(record, &rec);
  // PlateSerial is the row's key, and 0 means the answer carries no transfer.
  if (rec.PlateSerial == 0) return;
  Dataset& ds = data_.ds("mdTransferSerial");
  if (ds.locate("PlateSerial", Value(int64_t{rec.PlateSerial}))) {
    ds.edit();
  } else {
    ds.append();
  }
  copy_transfer(ds, rec);
  // These columns replace what copy_transfer has just written, so they must come after it.
  // TradeTime holds date and time together: 20240105 and 09:30:00 give "20240105 09:30:00".
  ds.set_value("TradeTime", Value(text(rec.TradeDate) + " " + text(rec.TradeTime)));
  // Only the last ten characters are shown: 1234567890123 becomes "*4567890123". Rows are found by
  // PlateSerial, so the shortened number does not disturb the lookup.
  ds.set_value("BankAccount", Value("*" + last_chars(text(rec.BankAccount), 10)));
  const std::string code = monitor_bytes(rec.TradeCode);
  // Two codes stand for each direction of transfer; for other codes TradeCodeName is not set.
  if (code == "102001" || code == "202001") {
    ds.set_value("TradeCodeName", Value(std::string("银行资金转期货")));
  } else if (code == "102002" || code == "202002") {
    ds.set_value("TradeCodeName", Value(std::string("期货资金转银行")));
  }
  ds.post();
}

void TFrmDataMonitor::ApplyRegistration(const st_cpack& record) {
  CThostFtdcAccountregisterField rec;
  get_body(record, &rec);
  Dataset& ds = data_.ds("mdAccRegister");
  const std::string account = text(rec.BankAccount);
  if (ds.locate("BankAccount", Value(account))) {
    ds.edit();
  } else {
    ds.append();
  }
  copy_registration(ds, rec);
  static const std::map<std::string, std::string> kBanks = {{"1", "工商银行"}, {"2", "农业银行"},
                                                            {"3", "中国银行"}, {"4", "建设银行"},
                                                            {"5", "交通银行"}, {"Z", "其他银行"}};
  std::string info = ds.as_string("BankInfo");
  // A listed bank id gives the name outright; otherwise the text already in the row is kept, less
  // its old tail. Id "1" with an account ending in 6789 gives "工商银行(****6789)", and the same
  // answer again gives the same text.
  if (auto bank = kBanks.find(monitor_bytes(rec.BankID)); bank != kBanks.end()) {
    info = bank->second;
  } else if (size_t mark = info.rfind("(****"); mark != std::string::npos) {
    info.erase(mark);  // a repeated answer does not add a second account tail
  }
  ds.set_value("BankInfo", Value(info + "(****" + last_chars(account, 4) + ")"));
  ds.post();
}

void TFrmDataMonitor::ApplyExchanges() {
  if (exchanges_.empty()) return;
  Dataset& ds = data_.ds("mdExchange");
  apply_batch(ds, CursorRule::kRemembered, [&] {
    for (const CThostFtdcExchangeField& e : exchanges_) {
      const std::string id = text(e.ExchangeID);
      if (ds.locate("ExchangeID", Value(id))) {
        ds.edit();
      } else {
        ds.append();
      }
      ds.set_value("ExchangeID", Value(id));
      ds.set_value("ExchangeName", Value(text(e.ExchangeName)));
      // The index is passed on without a test, so mdExchange must have an ExchangeProperty column.
      put(ds, ds.field_index("ExchangeProperty"), e.ExchangeProperty);
      ds.post();
    }
  });
  exchanges_.clear();
}

// Writes the queue in order of arrival, so the last state of an order is the one that stays. It
// serves mdOrder, mdOrder2 and mdOrderGDS, and leaves the queue empty; a record without an
// investor is skipped.
void TFrmDataMonitor::ApplyOrders(std::deque<CThostFtdcOrderField>& queue, const char* dataset) {
  if (queue.empty()) return;
  Dataset& ds = data_.ds(dataset);
  apply_batch(ds, CursorRule::kFirstOnFirstBatch, [&] {
    for (const CThostFtdcOrderField& rec : queue) {
      const std::string investor = text(rec.InvestorID);
      if (investor.empty()) continue;
      // Both parts form the key: two investors with the same BrokerOrderSeq keep separate rows.
      if (ds.locate({"BrokerOrderSeq", "InvestorID"},
                    {Value(int64_t{rec.BrokerOrderSeq}), Value(investor)})) {
        ds.edit();
      } else {
        ds.append();
      }
      copy_order(ds, rec);
      ds.post();
    }
  });
  queue.clear();
}

void TFrmDataMonitor::ApplyPositionDetails() {
  if (position_details_.empty()) return;
  Dataset& ds = data_.ds("mdPositionDetail");
  apply_batch(ds, CursorRule::kRemembered, [&] {
    for (const CThostFtdcInvestorPositionDetailField& rec : position_details_) {
      const std::string investor = text(rec.InvestorID);
      if (investor.empty()) continue;
      // Looking the detail up by trade and investor lets a repeated query renew the rows instead
      // of doubling them.
      if (ds.locate({"TradeID", "InvestorID"}, {Value(text(rec.TradeID)), Value(investor)})) {
        ds.edit();
      } else {
        ds.append();
      }
      copy_position_detail(ds, rec);
      ds.post();
    }
  });
  position_details_.clear();
}

void TFrmDataMonitor::ApplyTrades(std::deque<CThostFtdcTradeField>& queue, const char* dataset) {
  if (queue.empty()) return;
  Dataset& ds = data_.ds(dataset);
  apply_batch(ds, CursorRule::kFirstOnFirstBatch, [&] {
    for (const CThostFtdcTradeField& rec : queue) {
      const std::string investor = text(rec.InvestorID);
      if (investor.empty()) continue;
      // A trade can arrive as a push and again in a query answer; the three ids together find its
      // row, so it is updated and not added twice.
      if (ds.locate({"TradeID", "OrderSysID", "InvestorID"},
                    {Value(text(rec.TradeID)), Value(text(rec.OrderSysID)), Value(investor)})) {
        ds.edit();
      } else {
        ds.append();
      }
      copy_trade(ds, rec);
      // Date and time joined by a bar, for example "20240105|09:30:00".
      ds.set_value("TradeDayTime", Value(text(rec.TradeDate) + "|" + text(rec.TradeTime)));
      ds.post();
    }
  });
  queue.clear();
}

// Brings one position table in line with the queue: a volume of 0 removes the row, another volume
// updates or adds it. New rows take a hold on their instrument's quotes, and removed rows may give
// it up, which is decided only after the whole batch.
void TFrmDataMonitor::ApplyPositions(std::deque<CThostFtdcInvestorPositionField>& queue,
                                     const char* dataset) {
  if (queue.empty()) return;
  Dataset& ds = data_.ds(dataset);
  std::vector<std::string> released;
  apply_batch(ds, CursorRule::kRemembered, [&] {
    for (const CThostFtdcInvestorPositionField& rec : queue) {
      const std::string investor = text(rec.InvestorID);
      if (investor.empty()) continue;
      const std::string instrument = monitor_bytes(rec.InstrumentID);
      auto one = [](char c) { return c ? std::string(1, c) : std::string(); };
      // The key joins investor, instrument, date, direction and hedge flag, for example
      // "A1|cu2405|1|2|1". An unset flag gives an empty part with its bar kept, so the parts do
      // not shift.
      const std::string key_text = text(rec.InvestorID) + "|" + gbk_to_utf8(instrument) + "|" +
                                   one(rec.PositionDate) + "|" + one(rec.PosiDirection) + "|" +
                                   one(rec.HedgeFlag);
      if (ds.locate("key", Value(key_text))) {
        if (rec.Position == 0) {
          ds.remove();
          // Only noted here: a later record of this batch may add the instrument again, or another
          // row may still hold it.
          released.push_back(instrument);
          continue;
        }
        ds.edit();
      } else {
        // A position of 0 that has no row is already gone; adding it would leave an empty row and
        // a needless hold.
        if (rec.Position == 0) continue;
        ds.append();
        ds.set_value("key", Value(key_text));
        data_.HoldPositionInstrument(instrument);
      }
      copy_position(ds, rec);
      // Overwrites the copied value, so it must follow copy_position: 5 held, of which 2 from
      // today, gives 3.
      ds.set_value("YdPosition", Value(int64_t{rec.Position - rec.TodayPosition}));
      auto multiple = data_.VolumeMultiples.find(instrument);
      // Fills CashIn with the cost per unit when the record brings none: a cost of 700000 for 2
      // lots with a multiplier of 5 gives 70000. The tests on volume and multiplier also keep the
      // divisions from dividing by zero. The multiplier is known only after ApplyInstruments has
      // seen the instrument; until then the copied value stays.
      if (rec.Position > 0 && rec.CashIn <= 0.0001 && multiple != data_.VolumeMultiples.end() &&
          multiple->second > 0) {
        ds.set_value("CashIn", Value(rec.PositionCost / rec.Position / multiple->second));
      }
      ds.post();
    }
  });
  queue.clear();
  // The positions let go of an instrument once no position row of it is left.
  for (const std::string& instrument : released) {
    bool held = false;
    // Both tables are searched, because the hold is shared: a row in mdPosition2 keeps an
    // instrument whose last row in mdPosition has just gone.
    for (const char* name : {"mdPosition", "mdPosition2"}) {
      Dataset& positions = data_.ds(name);
      const int f = positions.field_index("InstrumentID");
      for (const auto& row : positions.all_records()) {
        const auto* id = std::get_if<std::string>(&row[static_cast<size_t>(f)]);
        // The cells hold UTF-8 while released holds the record's bytes, hence the conversion
        // before comparing.
        held |= id && *id == gbk_to_utf8(instrument);
      }
    }
    if (!held) data_.ReleasePositionInstrument(instrument);
  }
}

void TFrmDataMonitor::ApplyFunds(std::map<std::string, CThostFtdcTradingAccountField>& funds,
                                 const char* dataset) {
  if (funds.empty()) return;
  Dataset& ds = data_.ds(dataset);
  apply_batch(ds, CursorRule::kStay, [&] {
    for (const auto& [account, rec] : funds) {
      // An entry without an account is skipped; the pass goes on.
      if (account.empty()) continue;
      // An account has one row per currency, so the currency is part of the key.
      if (ds.locate({"AccountID", "CurrencyID"},
                    {Value(text(rec.AccountID)), Value(text(rec.CurrencyID))})) {
        ds.edit();
      } else {
        ds.append();
      }
      copy_funds(ds, rec);
      double equity_static = rec.PreBalance;
      double equity_dynamic = rec.Balance;
      // A SettlementID of -1 takes PreBalance and Balance as they are; otherwise both figures are
      // worked out. PreBalance 1000, Withdraw 100 and Deposit 300, the rest 0, give a static
      // equity of 1200; CloseProfit 50, PositionProfit -20 and Commission 5 then give a dynamic
      // equity of 1225.
      if (rec.SettlementID != -1) {
        equity_static = rec.PreBalance - rec.PreCredit - rec.PreMortgage + rec.Mortgage -
                        rec.Withdraw + rec.Deposit;
        equity_dynamic = equity_static + rec.CloseProfit + rec.PositionProfit - rec.Commission;
      }
      ds.set_value("EquityStatic", Value(equity_static));
      ds.set_value("EquityDynamic", Value(equity_dynamic));
      // Margin as a percentage of dynamic equity: 245 of 1225 gives 20. With equity at or near
      // zero, or negative, the ratio has no meaning and the column is not set.
      if (equity_dynamic > 0.001)
        ds.set_value("RiskDegree", Value(rec.CurrMargin * 100 / equity_dynamic));
      ds.post();
    }
  });
  funds.clear();
}

void TFrmDataMonitor::ApplyInstruments() {
  if (instruments_.empty()) return;
  Dataset& ds = data_.ds("mdInstrument");
  apply_batch(ds, CursorRule::kRemembered, [&] {
    for (const CThostFtdcInstrumentField& rec : instruments_) {
      const std::string id = monitor_bytes(rec.InstrumentID);
      // An instrument already in the table is skipped entirely, so its row, price tick and
      // multiplier keep the values of its first record.
      if (ds.find("InstrumentID", {Value(gbk_to_utf8(id))}) != 0) continue;
      ds.append();
      // Stored as a whole number of ten-thousandths, so 0.5 becomes 5000; digits beyond the fourth
      // decimal are lost.
      data_.PriceTicks[id] = static_cast<int>(std::trunc(rec.PriceTick * 10000));
      data_.VolumeMultiples[id] = rec.VolumeMultiple;
      copy_instrument(ds, rec);
      ds.post();
    }
  });
  instruments_.clear();
}

// Asks the listener only; records already sorted into the queues here are not part of the number.
size_t TFrmDataMonitor::PendingRecords() const { return listener_ ? listener_->Pending() : 0; }

// LatestQuotes is set before UpdateBoardRow is called, so the callback already finds the new quote
// there. The callback is optional, and it must not add to quotes_, which is being walked.
void TFrmDataMonitor::ApplicationIdle() {
  for (const auto& [id, quote] : quotes_) {
    data_.LatestQuotes[id] = quote;
    if (UpdateBoardRow) UpdateBoardRow(quote);
  }
  quotes_.clear();
  // Passing false leaves the choice to the frame rule: the records may be written now or held
  // until the frame ends.
  WriteTradingRecords(false);
  ApplyInstruments();
}

// Funds are left out, since they are written by their own timer and must not start a frame.
bool TFrmDataMonitor::TradingRecordsWaiting() const {
  for (const Group* g : {&order_group_, &sample_group_}) {
    if (!g->orders.empty() || !g->positions.empty() || !g->trades.empty()) return true;
  }
  return false;
}

// Writes all waiting orders, positions and trades at most once per frame, unless the records
// settle sooner. With frame_ended true it writes at once; with false it writes only if the last
// write lies at least a frame back, and otherwise starts the frame timer.
void TFrmDataMonitor::WriteTradingRecords(bool frame_ended) {
  if (!TradingRecordsWaiting()) return;
  const uint64_t now = clock_now_ms();
  if (!frame_ended) {
    if (trading_frame_.isActive()) return;  // the frame's end writes them
    const uint64_t frame = static_cast<uint64_t>(scaled_ms(kTradingFrameMs));
    // A clock that went back (a test's) counts as a quiet frame.
    if (trading_written_ && now >= last_trading_write_ms_ && now - last_trading_write_ms_ < frame) {
      trading_frame_.start(static_cast<int>(frame - (now - last_trading_write_ms_)));
      // The settle timer runs beside the frame, so a short burst is written soon after it stops
      // and need not wait for the frame's end.
      if (!trading_settle_.isActive()) trading_settle_.start(scaled_ms(kTradingSettleMs));
      return;
    }
  }
  // Both timers are stopped whichever of them led here, or the other would fire for records
  // already written. The next frame is started only when new records come within its time.
  trading_frame_.stop();
  trading_settle_.stop();
  trading_written_ = true;
  last_trading_write_ms_ = now;
  ApplyOrders(order_group_.orders, "mdOrder");
  ApplyOrders(sample_group_.orders, "mdOrder2");
  ApplyPositions(order_group_.positions, "mdPosition");
  ApplyPositions(sample_group_.positions, "mdPosition2");
  ApplyTrades(order_group_.trades, "mdTrade");
  ApplyTrades(sample_group_.trades, "mdTrade2");
}

// Runs on its own period, apart from the trading frame; a group without new answers is left as it
// is by ApplyFunds.
void TFrmDataMonitor::FundsTimer() {
  ApplyFunds(order_group_.funds, "mdTradingAccount");
  ApplyFunds(sample_group_.funds, "mdTradingAccount2");
}
