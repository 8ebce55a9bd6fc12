// CYSReporter's callbacks: the trade API's connection events, answers and pushes become
// CTP records posted with Respond. API threads, one callback at a time. Records are
// posted after every table lock is released.
#include <cstdio>
#include <cstring>
#include <optional>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/yswp/ys_reporter.h"
#include "adapters/yswp/yswp_convert.h"
#include "adapters/yswp/yswp_tables.h"
#include "api/esunny/es_record_io.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/log.h"
#include "common/text_helpers.h"

using ctp_text::field_text;
using ESForeign::get_text;

namespace {

// Pause between two reconnect requests, before scaled_ms is applied. A stop or a successful
// connect ends it early.
constexpr int kRetrySeconds = 5;

// fmt must take a string and then an int, in that order. A result longer than 255 bytes is cut by
// snprintf.
std::string format(const char* fmt, const std::string& account, int code) {
  char text[256];
  snprintf(text, sizeof text, fmt, account.c_str(), code);
  return text;
}

}  // namespace

// Takes the text as UTF-8 and converts it to GBK here, so callers must not pass text that is GBK
// already. A null payload forces the length to 0.
void CYSReporter::Post(uint32_t rt, bool last, uint32_t rid, const void* payload, int length,
                       int code, const std::string& text) {
  CThostFtdcRspInfoField error{};
  error.ErrorID = code;
  copy_field(error.ErrorMsg, utf8_to_gbk(text).c_str());
  Respond(rt, last, rid, payload, payload ? length : 0, &error);
}

// Lets a callback ask for something without calling the API itself: the request is built as a
// packet and goes through the same queue as a caller's request. The body must fit behind
// kCpackBodyOffset, as the copy does not check its size.
void CYSReporter::QueueOwn(uint32_t rt, const void* body, size_t size, uint32_t rid, int serial) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  pack.rid = rid;
  copy_field(pack.account, Account().c_str());
  if (body) std::memcpy(reinterpret_cast<char*>(&pack) + kCpackBodyOffset, body, size);
  // Written after the body copy, so that the copy cannot replace the marker a caller such as
  // OnConnect passes.
  pack.body.lserial0 = serial;
  if (skeleton::Fut_Request(&pack) != 0) print_log("[%s] RT=%u not queued", Account().c_str(), rt);
}

// True means the damage is logged and the caller must drop the record. A query callback still has
// to post its last answer then, or the receiver would wait for an end that does not come.
template <class Record>
bool CYSReporter::Damaged(const Record& record, const char* callback) {
  const std::string damage = yswp::Damage(record);
  if (damage.empty()) return false;
  print_log("RT: %s: a damaged record, not posted: %s", callback, damage.c_str());
  return true;
}

// ---- connection ----

bool CYSReporter::FromCurrentConnection(uint32_t* rid) {
  // While replacing_ is set, an event counts as the old connection's and is dropped. Otherwise a
  // late disconnect would clear the login state and start the retry thread in the middle of a new
  // connect. The request id is filled in either way.
  std::lock_guard<std::mutex> lock(connection_mutex_);
  *rid = last_rid_.load();
  if (!replacing_) return true;
  print_log("%s: an event of a replaced connection, not posted", Account().c_str());
  return false;
}

// After the connection is announced there are three ways on: a login that was waiting is sent;
// failing that, the reporter logs in by itself if relogin_ is set; otherwise nothing is queued and
// the caller's login is awaited.
void CYSReporter::OnConnect() {
  uint32_t rid = 0;
  if (!FromCurrentConnection(&rid)) return;
  login_sent_.store(false);  // a new connection: nobody has logged in on it
  std::optional<st_cpack> waiting;
  {
    // The flag is set and the waiting login taken under one lock. Code that holds login_mutex_
    // while it finds connected_ false and parks a login can thus rely on this step to pick it up.
    std::lock_guard<std::mutex> lock(login_mutex_);
    connected_.store(true);
    waiting.swap(pending_login_);
  }
  // Wakes RetryLoop out of its pause. Its wait condition reads connected_, so the flag has to be
  // set before this call.
  retry_cv_.notify_all();
  const std::string account = Account();
  Post(TID_OnFrontConnected, true, rid, nullptr, 0);
  print_log("%s连接已成功。", account.c_str());
  if (waiting) {
    // The caller's login that came before the connection: it goes out now, under its own
    // request id, through ReporterThread (no callback calls the API). It stands for the
    // reporter's own login again as well.
    print_log("%s登录: login RID=%u goes out on the new connection", account.c_str(), waiting->rid);
    if (skeleton::Fut_Request(&*waiting) != 0)
      print_log("[%s] RT=%u not queued", account.c_str(), TID_ReqUserLogin);
    // The packet carries the caller's login, so this copy is cleared whether or not it could be
    // queued.
    std::memset(&*waiting, 0, sizeof(st_cpack));
    return;
  }
  // Set by OnRspLogin after an accepted login, so a reporter without one does not log in by itself
  // here.
  if (!relogin_.load()) return;
  CThostFtdcReqUserLoginField login{};
  {
    // The lock covers only the copying of user and password; the request is queued after its
    // release.
    std::lock_guard<std::mutex> lock(state_mutex_);
    copy_field(login.UserID, user_id_.c_str());
    copy_field(login.Password, password_.c_str());
  }
  // Request id 0 and kReporterOwn mark this login as the reporter's, not as a caller's request.
  QueueOwn(TID_ReqUserLogin, &login, sizeof login, 0, kReporterOwn);
  std::memset(&login, 0, sizeof login);
  print_log("%s重新登录。", account.c_str());
}

void CYSReporter::OnDisconnect(int reason) {
  uint32_t rid = 0;
  if (!FromCurrentConnection(&rid)) return;  // the connect that replaced it goes on
  // exchange returns the previous value, so a second disconnect with no connect in between posts
  // nothing. It still reaches StartRetry, which makes sure that a retry loop is running.
  const bool was_connected = connected_.exchange(false);
  SetLoggedIn(false);
  login_sent_.store(false);
  if (was_connected) {
    // Said at once: the terminal and the engine must not take the account as logged in.
    const std::string account = Account();
    const char connected = 0;
    // A reason of 0 would read as "no error", so it is posted as -1, while the text still says
    // reason=0. A reason of 3 is posted as 3. The payload is a single byte with the value 0.
    Post(TID_OnFrontDisconnected, true, rid, &connected, 1, reason != 0 ? reason : -1,
         format("%s连接已断开。reason=%d", account, reason));
  }
  StartRetry();
}

// Keeps at most one retry loop running: a call during a running loop, or after StopRetry, does
// nothing.
void CYSReporter::StartRetry() {
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(retry_mutex_);
    if (retry_running_ || retry_stop_) return;
    // The ended thread is moved out first, because assigning to a std::thread that is still
    // joinable terminates the program.
    finished = std::move(retry_thread_);
    retry_running_ = true;
    // The new thread starts by taking retry_mutex_, so it waits until this block is left.
    retry_thread_ = std::thread([this] { RetryLoop(); });
  }
  if (finished.joinable()) finished.join();  // it ended its loop already
}

bool CYSReporter::Retrying() {
  std::lock_guard<std::mutex> lock(retry_mutex_);
  return retry_running_;
}

// Ends the retry for good as far as StartRetry is concerned, which checks retry_stop_ before it
// creates a thread. A second call finds no thread to join and returns.
void CYSReporter::StopRetry() {
  std::thread running;
  {
    std::lock_guard<std::mutex> lock(retry_mutex_);
    retry_stop_ = true;
    running = std::move(retry_thread_);
  }
  retry_cv_.notify_all();
  // Joined without the lock: the loop needs retry_mutex_ to see the stop flag and finish, so
  // joining under it would deadlock.
  if (running.joinable()) running.join();
}

// Asks for a connect, pauses, and repeats until connected_ is true or a stop is requested. The
// connect runs elsewhere, through the queue, and its success shows here only as connected_.
void CYSReporter::RetryLoop() {
  std::unique_lock<std::mutex> lock(retry_mutex_);
  while (!retry_stop_ && !connected_.load()) {
    // Released while the request is built and queued, so that StartRetry, StopRetry and Retrying
    // are not held up and state_mutex_ is not taken inside this lock.
    lock.unlock();
    std::string front;
    {
      std::lock_guard<std::mutex> state(state_mutex_);
      front = front_;
    }
    print_log("%s连接已断开，开始重新连接。", Account().c_str());
    st_cpack pack;
    clear_cpack(pack);
    pack.rt = TID_Connect;
    copy_field(pack.account, Account().c_str());
    copy_field(pack.body.vsvarstr0, front.c_str());
    // Marks the connect as the reporter's own, as OnConnect does for its login.
    pack.body.lserial0 = kReporterOwn;
    skeleton::Fut_Request(&pack);
    lock.lock();
    retry_cv_.wait_for(lock, std::chrono::milliseconds(scaled_ms(kRetrySeconds * 1000)),
                       [this] { return retry_stop_ || connected_.load(); });
  }
  // The lock has been held since the loop's last test. A disconnect at this moment is therefore
  // either seen by that test, which keeps the loop going, or finds the flag false in StartRetry
  // and starts a new thread.
  retry_running_ = false;
}

void CYSReporter::OnRspLogin(int err_code, int /*request_id*/) {
  uint32_t rid = 0;
  if (!FromCurrentConnection(&rid)) return;
  const std::string account = Account();
  CThostFtdcRspUserLoginField login{};  // this back end's answer carries nothing
  if (err_code != 0) {
    login_sent_.store(false);  // a refused login leaves room for the next
    Post(TID_ReqUserLogin, true, rid, &login, sizeof login, err_code,
         format("%s登录失败。errCode=%d", account, err_code));
    return;
  }
  SetLoggedIn(true);
  // From now on OnConnect may log in by itself with the stored user and password. A refused login
  // does not set this.
  relogin_.store(true);
  Post(TID_ReqUserLogin, true, rid, &login, sizeof login);
  print_log("%s已登录成功。", account.c_str());
}

// Posts a further login answer under the same type as OnRspLogin, so a complete login yields two
// answers, each marked as last. The instruments are requested only when the initialisation
// succeeded.
void CYSReporter::OnInitFinished(int err_code) {
  uint32_t rid = 0;
  if (!FromCurrentConnection(&rid)) return;
  const std::string account = Account();
  CThostFtdcRspUserLoginField login{};
  if (err_code != 0) {
    Post(TID_ReqUserLogin, true, rid, &login, sizeof login, err_code,
         format("%sInitFinished失败。errCode=%d", account, err_code));
    return;
  }
  Post(TID_ReqUserLogin, true, rid, &login, sizeof login);
  print_log("%sInitFinished成功。", account.c_str());
  // The instruments are asked through the query queue, never on this thread.
  QueueOwn(TID_ReqQryInstrument, nullptr, 0,
           static_cast<uint32_t>(skeleton::Fut_GetNextRequestID()));
}

// ---- orders ----

void CYSReporter::OnRspOrderInsert(const ESForeign::TEsOrderInsertRspField* rsp, int err_code,
                                   int request_id) {
  if (!rsp) return;
  const auto answer = ESForeign::load_record<ESForeign::TEsOrderInsertRspField>(rsp);
  const std::string user = UserId();
  // A refusal is passed on before the damage check, so that the sender learns of it even when the
  // returned order fields are damaged.
  if (err_code != 0) {
    CThostFtdcInputOrderField order = yswp::ToInputOrder(answer.OrderField);
    // The user id comes from the reporter, not from the record, as in the other order and trade
    // callbacks.
    copy_field(order.UserID, user.c_str());
    print_log("RT: OnRspOrderInsert error:%s %s %0.3f %d %c %s", order.InvestorID,
              order.InstrumentID, order.LimitPrice, order.VolumeTotalOriginal, order.Direction,
              order.CombOffsetFlag);
    char text[64];
    snprintf(text, sizeof text, "委托错误。errCode=%d", err_code);
    Post(TID_OnErrRtnOrderInsert, true, static_cast<uint32_t>(request_id), &order, sizeof order,
         err_code, text);
    return;
  }
  if (Damaged(answer, "OnRspOrderInsert")) return;
  CThostFtdcOrderField order = yswp::ToOrder(answer);
  copy_field(order.UserID, user.c_str());
  // Stored before the order is posted, so that a receiver who reacts at once finds it in the
  // table.
  yswp::store_order_answer(answer);
  print_log("RT:%u  OnRspOrderInsert succ[%s]:%s %d %s %s %0.3f %d %c %s %c %s",
            static_cast<unsigned>(request_id), order.InvestorID, order.InstrumentID,
            order.BrokerOrderSeq, order.InsertDate, order.InsertTime, order.LimitPrice,
            order.VolumeTotalOriginal, order.Direction, order.CombOffsetFlag, order.OrderStatus,
            order.UserID);
  Post(TID_OnRtnOrder, true, static_cast<uint32_t>(request_id), &order, sizeof order);
}

void CYSReporter::OnRspOrderAction(const ESForeign::TEsOrderActionRspField* rsp, int err_code,
                                   int request_id) {
  if (!rsp) return;
  const auto answer = ESForeign::load_record<ESForeign::TEsOrderActionRspField>(rsp);
  // A failed cancel is reported with just the client number, the request id and the user; the
  // other fields stay zero.
  if (err_code != 0) {
    CThostFtdcOrderActionField action{};
    copy_field(action.InvestorID, get_text(answer.ClientNo).c_str());
    action.RequestID = request_id;
    copy_field(action.UserID, UserId().c_str());
    char text[64];
    snprintf(text, sizeof text, "撤单错误。errCode=%d", err_code);
    Post(TID_OnErrRtnOrderAction, true, static_cast<uint32_t>(request_id), &action, sizeof action,
         err_code, text);
    return;
  }
  // An accepted cancel ends the request without an order record. The state of an order is posted
  // by OnRtnOrderState.
  Post(TID_ReqOrderAction, true, static_cast<uint32_t>(request_id), nullptr, 0);
}

void CYSReporter::OnRspQryOrder(const ESForeign::TEsOrderDataNoticeField* rsp, bool is_last,
                                int err_code, int request_id) {
  if (!rsp || err_code != 0) return;
  const auto info = ESForeign::load_record<ESForeign::TEsOrderDataNoticeField>(rsp);
  if (Damaged(info, "OnRspQryOrder")) {
    // The answer still ends: its last record goes out without payload.
    if (is_last) Post(TID_ReqQryOrder, true, static_cast<uint32_t>(request_id), nullptr, 0);
    return;
  }
  CThostFtdcOrderField order = yswp::ToOrder(info);
  copy_field(order.UserID, UserId().c_str());
  // OrderAnswerOf brings the notice into the form OnRspOrderInsert stores, so the order table
  // receives one kind of record from answers, queries and pushes.
  yswp::store_order_answer(yswp::OrderAnswerOf(info));
  Post(TID_ReqQryOrder, is_last, static_cast<uint32_t>(request_id), &order, sizeof order);
}

void CYSReporter::OnRtnOrderState(const ESForeign::TEsOrderStateNoticeField* rtn) {
  if (!rtn) return;
  const auto state = ESForeign::load_record<ESForeign::TEsOrderStateNoticeField>(rtn);
  if (Damaged(state, "OnRtnOrderState")) return;
  CThostFtdcOrderField order = yswp::ToOrder(state);
  copy_field(order.UserID, UserId().c_str());
  yswp::store_order_answer(yswp::OrderAnswerOf(state));
  // A push answers no particular request, so it goes out under the id held in last_rid_.
  const uint32_t rid = last_rid_.load();
  print_log("RT:%u  OnRtnOrderState succ[%s]:%s %d %s %s %0.3f %d %c %s %c %s", rid,
            order.InvestorID, order.InstrumentID, order.BrokerOrderSeq, order.InsertDate,
            order.InsertTime, order.LimitPrice, order.VolumeTotalOriginal, order.Direction,
            order.CombOffsetFlag, order.OrderStatus, order.UserID);
  Post(TID_OnRtnOrder, true, rid, &order, sizeof order);
}

// Receives the same record type as OnRspQryOrder, but posts it as an order push under last_rid_
// and not as part of a query's answer.
void CYSReporter::OnRtnOrderInfo(const ESForeign::TEsOrderDataNoticeField* rtn) {
  if (!rtn) return;
  const auto info = ESForeign::load_record<ESForeign::TEsOrderDataNoticeField>(rtn);
  if (Damaged(info, "OnRtnOrderInfo")) return;
  CThostFtdcOrderField order = yswp::ToOrder(info);
  copy_field(order.UserID, UserId().c_str());
  yswp::store_order_answer(yswp::OrderAnswerOf(info));
  const uint32_t rid = last_rid_.load();
  print_log("RT:%u  OnRtnOrderInfo succ[%s]:%s %d %s %s %0.3f %d %c %s %c %s", rid,
            order.InvestorID, order.InstrumentID, order.BrokerOrderSeq, order.InsertDate,
            order.InsertTime, order.LimitPrice, order.VolumeTotalOriginal, order.Direction,
            order.CombOffsetFlag, order.OrderStatus, order.UserID);
  Post(TID_OnRtnOrder, true, rid, &order, sizeof order);
}

// ---- fills ----

bool CYSReporter::FirstFill(const ESForeign::TEsMatchInfoNoticeField& match) {
  const int match_no = match.MatchNo;  // a packed field is read by value
  std::lock_guard<std::mutex> lock(fill_mutex_);
  // insert tells whether the pair is new. If match 7 of client "A1" comes through OnRtnMatchInfo
  // and again through OnRtnMatchState, the first call gives true and the second false, so it is
  // posted once. Match 7 of client "A2" is a fill of its own.
  return fills_seen_.insert({get_text(match.ClientNo), match_no}).second;
}

// The caller must have put the record through Damaged and FirstFill, as neither is repeated here.
// slot only names the callback in the log.
void CYSReporter::PostTrade(const ESForeign::TEsMatchInfoNoticeField& match, const char* slot) {
  print_log("RT: %s Receive %s, Order:%d, Trade:%d", slot, get_text(match.ClientNo).c_str(),
            match.OrderNo, match.MatchNo);
  CThostFtdcTradeField trade = yswp::ToTrade(match);
  copy_field(trade.UserID, UserId().c_str());
  const uint32_t rid = last_rid_.load();
  Post(TID_OnRtnTrade, true, rid, &trade, sizeof trade);
  print_log("RT:%u  OnRtnMatchState succ[%s]:%s %d %s %s %0.3f %d %c %c %s", rid, trade.InvestorID,
            trade.InstrumentID, trade.BrokerOrderSeq, trade.TradeDate, trade.TradeTime, trade.Price,
            trade.Volume, trade.Direction, trade.OffsetFlag, trade.TradeID);
}

void CYSReporter::OnRtnMatchState(const ESForeign::TEsMatchInfoNoticeField* rtn) {
  if (!rtn) return;
  const auto match = ESForeign::load_record<ESForeign::TEsMatchInfoNoticeField>(rtn);
  // The damage check comes first, so that a damaged record does not use up its match number and
  // cause a good copy to be dropped as a repeat.
  if (Damaged(match, "OnRtnMatchState") || !FirstFill(match))
    return;  // posted already, from the day's replay
  PostTrade(match, "OnRtnMatchState");
  // This account's positions, whoever's client number the fill carries.
  CThostFtdcQryInvestorPositionField query{};
  const std::string account = Account();
  copy_field(query.InvestorID, account.c_str());
  copy_field(query.InstrumentID, yswp::ToTrade(match).InstrumentID);
  // A fresh request id keeps this position answer apart from the answers to callers' own queries.
  QueueOwn(TID_ReqQryInvestorPosition, &query, sizeof query,
           static_cast<uint32_t>(skeleton::Fut_GetNextRequestID()));
}

void CYSReporter::OnRtnMatchInfo(const ESForeign::TEsMatchInfoNoticeField* rtn) {
  if (!rtn) return;
  const auto match = ESForeign::load_record<ESForeign::TEsMatchInfoNoticeField>(rtn);
  if (Damaged(match, "OnRtnMatchInfo") || !FirstFill(match)) return;
  // Posts the fill only; the position query that follows a fill is made in OnRtnMatchState.
  PostTrade(match, "OnRtnMatchInfo");
}

void CYSReporter::OnRspQryMatch(const ESForeign::TEsMatchInfoNoticeField* rsp, bool is_last,
                                int request_id) {
  if (!rsp) return;
  const auto match = ESForeign::load_record<ESForeign::TEsMatchInfoNoticeField>(rsp);
  if (Damaged(match, "OnRspQryMatch")) {
    // The answer still ends: its last record goes out without payload.
    if (is_last) Post(TID_ReqQryTrade, true, static_cast<uint32_t>(request_id), nullptr, 0);
    return;
  }
  // FirstFill is left out on purpose of the query: its answer has to list fills that were already
  // pushed, and reading them here does not mark them as seen.
  CThostFtdcTradeField trade = yswp::ToTrade(match);
  copy_field(trade.UserID, UserId().c_str());
  Post(TID_ReqQryTrade, is_last, static_cast<uint32_t>(request_id), &trade, sizeof trade);
}

// ---- money and holds ----

void CYSReporter::OnRspQryMoney(const ESForeign::TEsMoneyQryRspField* rsp, bool is_last,
                                int request_id) {
  if (!rsp) return;
  const auto m = ESForeign::load_record<ESForeign::TEsMoneyQryRspField>(rsp);
  if (Damaged(m, "OnRspQryMoney") || m.TMoney < 0.0001) return;
  print_log(
      "ClientNo=%s|CashIn=%0.2f|CashOut=%0.2f|FrozenDeposit=%0.2f|FrozenFee=%0.2f|Deposit=%0.2f|"
      "Fee=%0.2f|CoverProfit=%0.2f|FloatProfit=%0.2f|TAvailable=%0.2f|TCanCashOut=%0.2f|",
      get_text(m.ClientNo).c_str(), static_cast<double>(m.CashIn), static_cast<double>(m.CashOut),
      static_cast<double>(m.FrozenDeposit), static_cast<double>(m.FrozenFee),
      static_cast<double>(m.Deposit), static_cast<double>(m.Fee),
      static_cast<double>(m.CoverProfit), static_cast<double>(m.FloatProfit),
      static_cast<double>(m.TAvailable), static_cast<double>(m.TCanCashOut));
  CThostFtdcTradingAccountField account = yswp::ToAccount(m);
  account.SettlementID = -1;
  // Replaces whatever ToAccount put here. With 800 available and a deposit of 200 the balance is
  // 1000; the frozen deposit and fee are not added.
  account.Balance = m.TAvailable + m.Deposit;
  account.PreBalance = m.PreBalance;
  Post(TID_ReqQryTradingAccount, is_last, static_cast<uint32_t>(request_id), &account,
       sizeof account);
}

void CYSReporter::OnRspQryHold(const ESForeign::TEsHoldQryRspField* rsp, bool is_last,
                               int request_id) {
  // Hold records gather in pending_ until the last one arrives. Then the totals in positions_ are
  // rebuilt, copied to answer and posted once the lock is released. A null last record, as for an
  // account without holds, still runs the rebuild, so earlier positions are reported as zero.
  std::vector<CThostFtdcInvestorPositionField> answer;
  {
    std::lock_guard<std::mutex> lock(position_mutex_);
    if (rsp) {
      const auto hold = ESForeign::load_record<ESForeign::TEsHoldQryRspField>(rsp);
      CThostFtdcInvestorPositionField p = yswp::ToPosition(hold);
      // A record without an investor id or with damage is left out, but the step for the last
      // record below still runs.
      if (p.InvestorID[0] != '\0' && !Damaged(hold, "OnRspQryHold")) pending_.push_back(p);
    }
    if (!is_last) return;
    // Known positions are zeroed, not erased: one that was closed since the last query no longer
    // appears in the answer, and the receiver must be told that it is now 0. Only the fields that
    // identify it are kept.
    for (auto& [key, entry] : positions_) {
      CThostFtdcInvestorPositionField zero{};
      copy_field(zero.InstrumentID, entry.InstrumentID);
      copy_field(zero.BrokerID, entry.BrokerID);
      copy_field(zero.InvestorID, entry.InvestorID);
      zero.PosiDirection = entry.PosiDirection;
      zero.HedgeFlag = entry.HedgeFlag;
      zero.PositionDate = entry.PositionDate;
      entry = zero;
    }
    for (const CThostFtdcInvestorPositionField& p : pending_) {
      // One entry for each investor, instrument and direction, so a long and a short position in
      // one contract stay apart.
      const std::string key = field_text(p.InvestorID) + "_" + field_text(p.InstrumentID) + "_" +
                              std::string(1, p.PosiDirection);
      auto it = positions_.find(key);
      if (it == positions_.end()) {
        positions_[key] = p;
        continue;
      }
      // Records with the same key are added up. If the last query left 4 lots and this one brings
      // 2 and 3, the entry goes from 4 to 0 in the loop above and then to 2 and 5.
      it->second.Position += p.Position;
      it->second.PositionCost += p.PositionCost;
      it->second.PositionProfit += p.PositionProfit;
      it->second.UseMargin += p.UseMargin;
    }
    // Emptied for the next query, whose records would otherwise be added to these.
    pending_.clear();
    for (const auto& [key, entry] : positions_) answer.push_back(entry);
  }
  for (size_t i = 0; i < answer.size(); ++i) {
    CThostFtdcInvestorPositionField p = answer[i];
    const int multiple = yswp::GetVolumeMultiple(field_text(p.InstrumentID));
    // Applied to the copy and not to positions_, so a stored amount is not multiplied again: a
    // cost of 150 with a multiple of 100 is posted as 15000 while the table keeps 150.
    p.PositionCost *= multiple;
    p.PositionProfit *= multiple;
    // The last flag is worked out from the copied list, not taken from the API: with 3 entries it
    // is set at i = 2.
    Post(TID_ReqQryInvestorPosition, i + 1 == answer.size(), static_cast<uint32_t>(request_id), &p,
         sizeof p);
  }
}

// ---- reference data ----

void CYSReporter::OnRspQryCommodity(const ESForeign::TEsCommodityQryRspField* rsp, bool /*is_last*/,
                                    int /*request_id*/) {
  if (!rsp) return;
  const auto c = ESForeign::load_record<ESForeign::TEsCommodityQryRspField>(rsp);
  if (c.CommodityType != ESForeign::kCommodityFutures || Damaged(c, "OnRspQryCommodity")) return;
  // Stored before the waiting subscriptions are released, because the quote handler looks this
  // product up when they reach it and would make them pending again without it.
  yswp::store_product(yswp::ToProduct(c));
  // Subscriptions that waited for this commodity go to the quote handler now.
  for (const auto& [text, owner] : yswp::release_pending(get_text(c.CommodityNo)))
    skeleton::submit_quote_subscription(owner.empty() ? Account() : owner, text);
}

void CYSReporter::OnRspQryContract(const ESForeign::TEsContractQryRspField* rsp, bool /*is_last*/,
                                   int request_id) {
  if (!rsp) return;
  const auto c = ESForeign::load_record<ESForeign::TEsContractQryRspField>(rsp);
  CThostFtdcInstrumentField instrument = yswp::ToInstrument(c);
  CThostFtdcProductField product{};
  // Exchange, multiple and tick come from the commodity's product, so a contract whose commodity
  // is not stored yet is dropped. The commodities therefore have to arrive before their contracts.
  if (!yswp::find_product(get_text(c.CommodityNo), &product)) return;
  copy_field(instrument.ExchangeID, product.ExchangeID);
  instrument.VolumeMultiple = product.VolumeMultiple;
  instrument.PriceTick = product.PriceTick;
  // Stored for every exchange that gets this far; the exchange list below decides only whether the
  // instrument is posted.
  yswp::store_instrument(instrument);
  const std::string exchange = field_text(instrument.ExchangeID);
  // A text search in the configured list: with "NYMEX,CBOT" an instrument of CBOT is posted, while
  // one of LME is kept in the table only.
  if (yswp::exchange_settings().exchange_list.find(exchange) == std::string::npos) return;
  // Each contract goes out as an answer marked last; the API's own last flag is not used.
  Post(TID_ReqQryInstrument, true, static_cast<uint32_t>(request_id), &instrument,
       sizeof instrument);
}
