// CCTPReporter's caches and the callbacks that keep them: the position answer turned into
// an aggregated snapshot (average open price in CashIn), the order book, the order and
// trade returns with their follow-up queries and the trade sound, and the trading-account
// answer. All callbacks run on the API's thread.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "adapters/ctp/ctp_reporter.h"
#include "adapters/ctp/instrument_cache.h"
#include "adapters/ctp/product_text.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/sound_player.h"

using ctp_text::copy_between;
using ctp_text::field_int;
using ctp_text::field_text;
using ctp_text::log_text;
using ctp_text::product_of;

namespace {

// The sound played for every trade return, in the working folder.
constexpr const char* kTradeSound = "trade.wav";

// Finished order statuses: all traded, part traded and not queueing, cancelled.
bool is_finished(char status) { return status != 0 && std::strchr("025", status) != nullptr; }

// A snapshot entry of a position that the last answer no longer holds: every quantity
// zero, only what names the position kept.
CThostFtdcInvestorPositionField zero_quantities(const CThostFtdcInvestorPositionField& entry) {
  CThostFtdcInvestorPositionField zero{};
  std::memcpy(zero.InstrumentID, entry.InstrumentID, sizeof zero.InstrumentID);
  std::memcpy(zero.BrokerID, entry.BrokerID, sizeof zero.BrokerID);
  std::memcpy(zero.InvestorID, entry.InvestorID, sizeof zero.InvestorID);
  zero.PosiDirection = entry.PosiDirection;
  zero.HedgeFlag = entry.HedgeFlag;
  zero.PositionDate = entry.PositionDate;
  return zero;
}

}  // namespace

// ---- the caches ----

void CCTPReporter::OnNewSession(bool new_trading_day) {
  {
    std::lock_guard<std::recursive_mutex> lock(position_mutex_);
    positions_seen_.clear();
    if (new_trading_day) open_trades_.clear();
  }
  if (!new_trading_day) return;
  {
    std::lock_guard<std::recursive_mutex> lock(order_book_mutex_);
    order_book_.clear();
  }
  std::lock_guard<std::mutex> lock(order_ref_mutex_);
  sent_request_ids_.clear();
}

void CCTPReporter::NotePositionQuery(int rid) {
  // Enough for every query that can still be waiting for its answer; the oldest go first.
  constexpr size_t kMaxPending = 256;
  std::lock_guard<std::recursive_mutex> lock(position_mutex_);
  position_queries_[rid] = open_trades_seen_;
  while (position_queries_.size() > kMaxPending) position_queries_.erase(position_queries_.begin());
}

void CCTPReporter::NoteOpenTrade(const CThostFtdcTradeField& trade) {
  if (trade.OffsetFlag != ctp::kOffsetOpen || trade.Volume <= 0) return;
  std::string key = field_text(trade.ExchangeID);
  key += '|';
  key += field_text(trade.TradeID);
  key += '|';
  key += trade.Direction;
  std::lock_guard<std::recursive_mutex> lock(position_mutex_);
  // A trade without an id cannot be told from a replay: each one counts (counting too
  // much only holds back an open until the next position answer).
  if (trade.TradeID[0] == 0) {
    key += '#';
    key += std::to_string(open_trades_seen_ + 1);
  }
  if (open_trades_.count(key) != 0) return;  // replayed
  OpenTrade counted;
  counted.product = product_of(field_text(trade.InstrumentID));
  counted.direction = trade.Direction;
  counted.hedge_flag = trade.HedgeFlag;
  counted.volume = trade.Volume;
  counted.seq = ++open_trades_seen_;
  open_trades_.emplace(std::move(key), std::move(counted));
}

void CCTPReporter::SubmitFollowUp(uint32_t rt) {
  std::lock_guard<std::mutex> lock(followup_mutex_);
  uint32_t& last = rt == TID_ReqQryTradingAccount ? followup_funds_rid_ : followup_positions_rid_;
  const std::string account = Account();
  if (last != 0 && skeleton::query_queue().Any([&](const st_cpack& queued) {
        return queued.rid == last && queued.rt == rt &&
               std::string_view(queued.account, strnlen(queued.account, sizeof queued.account)) ==
                   account;
      }))
    return;  // the one queued before still waits and will see this return too
  if (rt == TID_ReqQryTradingAccount) {
    CThostFtdcQryTradingAccountField query{};
    copy_field(query.BrokerID, BrokerId().c_str());
    copy_field(query.InvestorID, account.c_str());
    last = SubmitQuery(rt, query);
  } else {
    CThostFtdcQryInvestorPositionField query{};
    copy_field(query.BrokerID, BrokerId().c_str());
    copy_field(query.InvestorID, account.c_str());
    last = SubmitQuery(rt, query);
  }
}

std::string CCTPReporter::PositionKey(const CThostFtdcInvestorPositionField& position) {
  std::string key = field_text(position.InvestorID);
  key += '-';
  key += field_text(position.InstrumentID);
  key += '-';
  // No date (0) adds no character: a NUL in the key would end it for every reader and
  // let the long, short and hedge keys of an instrument collapse into one.
  if (position.PositionDate != 0) key += position.PositionDate;
  key += '-';
  key += position.PosiDirection;
  key += '-';
  key += position.HedgeFlag;
  return key;
}

std::map<std::string, CThostFtdcInvestorPositionField> CCTPReporter::PositionSnapshot() const {
  std::lock_guard<std::recursive_mutex> lock(position_mutex_);
  return snapshot_;
}

std::map<int, CThostFtdcOrderField> CCTPReporter::OrderBook() const {
  std::lock_guard<std::recursive_mutex> lock(order_book_mutex_);
  return order_book_;
}

// ---- positions ----

void CCTPReporter::OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* investor_position,
                                            CThostFtdcRspInfoField* rsp_info, int request_id,
                                            bool is_last) {
  const std::string account = Account();
  std::string first_seen;  // the instrument of a position seen for the first time
  struct Posting {
    std::string key;
    CThostFtdcInvestorPositionField entry;
  };
  std::vector<Posting> postings;
  bool error_only = false;
  {
    std::lock_guard<std::recursive_mutex> lock(position_mutex_);
    if (investor_position) {
      CThostFtdcInvestorPositionField record = *investor_position;
      if (build_.differences.wr_positions) copy_field(record.InvestorID, account.c_str());
      if (record.PositionDate == 0 && !build_.differences.keep_position_date_zero)
        record.PositionDate = ctp::kPositionDateToday;
      const std::string key = PositionKey(record);
      // Records of one key within an answer add up their lots and cost; the other fields
      // stay those of the first record.
      auto [it, added] = position_answer_.emplace(key, record);
      if (!added) {
        it->second.Position += record.Position;
        it->second.PositionCost += record.PositionCost;
      }
      if (positions_seen_.emplace(key, record).second) first_seen = field_text(record.InstrumentID);
      print_log("[%s]%s PD=%c D=%c %d %d %d %.2f", log_text(record.InvestorID).c_str(),
                log_text(record.InstrumentID).c_str(), record.PositionDate, record.PosiDirection,
                record.Position, record.YdPosition, record.TodayPosition, record.PositionCost);
    }

    // An answer that brings nothing but an error (the query was refused, not answered)
    // says nothing about the positions: the snapshot stays, only the error is posted.
    error_only = is_last && position_answer_.empty() && rsp_info && rsp_info->ErrorID != 0;
    if (is_last) {
      auto query = position_queries_.find(request_id);
      if (query != position_queries_.end()) {
        // The broker answered as things stood when the query went out: every opening
        // trade counted before then is in this answer's positions.
        if (!error_only) {
          for (auto it = open_trades_.begin(); it != open_trades_.end();)
            it = it->second.seq <= query->second ? open_trades_.erase(it) : std::next(it);
        }
        position_queries_.erase(query);
      }
    }
    if (is_last && !error_only) {
      // Every position held before is reported again, with zero quantities unless this
      // answer holds it; one that this answer lacks is reported so once and then
      // forgotten, so a closed position does not come back with every later answer.
      std::vector<std::string> gone;
      for (auto& [key, entry] : snapshot_) {
        entry = zero_quantities(entry);
        if (position_answer_.count(key) == 0) gone.push_back(key);
      }
      for (auto& [key, record] : position_answer_) {
        const int multiple = instrument_cache().GetVolumeMultiple(field_text(record.InstrumentID));
        const double lots = static_cast<double>(multiple) * record.Position;
        // CashIn carries the average open price in every position record posted.
        if (lots > 0) record.CashIn = record.PositionCost / lots;
        snapshot_[key] = record;
      }
      position_answer_.clear();
      postings.reserve(snapshot_.size());
      for (const auto& [key, entry] : snapshot_) postings.push_back({key, entry});
      for (const std::string& key : gone) snapshot_.erase(key);
    }
  }

  if (!first_seen.empty()) {
    // Quotes for every instrument the account holds: a subscription for the market-data
    // handler.
    skeleton::submit_quote_subscription(account, first_seen);
  }

  const auto rid = static_cast<uint32_t>(request_id);
  if (error_only) {
    Respond(TID_ReqQryInvestorPosition, true, rid, nullptr, sizeof(CThostFtdcInvestorPositionField),
            rsp_info);
    return;
  }
  for (size_t i = 0; i < postings.size(); ++i) {
    CThostFtdcInvestorPositionField& entry = postings[i].entry;
    print_log("[%s]%s PD=%c D=%c p=%d yp=%d tp=%d %.2f 持仓均价=%0.2f[SUM]",
              gbk_to_utf8(postings[i].key).c_str(), log_text(entry.InstrumentID).c_str(),
              entry.PositionDate, entry.PosiDirection, entry.Position, entry.YdPosition,
              entry.TodayPosition, entry.PositionCost, entry.CashIn);
    if (build_.differences.wr_positions) {
      // This back end reports today's lots in Position: the posted copy carries the
      // whole position, the snapshot (and so the open limit) keeps what came.
      print_log("Position=%d|YdPosition=%d|TodayPosition=%d", entry.Position, entry.YdPosition,
                entry.TodayPosition);
      entry.TodayPosition = entry.Position;
      entry.Position = entry.Position + entry.YdPosition;
    }
    Respond(TID_ReqQryInvestorPosition, i + 1 == postings.size(), rid, &entry, sizeof entry,
            rsp_info);
  }
}

// ---- orders ----

bool CCTPReporter::AdaptOrder(CThostFtdcOrderField* order, bool is_return) {
  const CtpDifferences& d = build_.differences;
  if (d.wr_record_ids) {
    copy_field(order->ClearingPartID, "WR");
    copy_between(order->UserID, order->InvestorID);
    copy_field(order->InvestorID, Account().c_str());
  }
  if (d.order_investor_from_user) copy_between(order->InvestorID, order->UserID);
  if (order->BrokerOrderSeq == 0) {
    if (d.order_seq == CtpDifferences::OrderSeq::kFromIsAutoSuspend)
      order->BrokerOrderSeq = order->IsAutoSuspend;
    else if (d.order_seq == CtpDifferences::OrderSeq::kFromOrderSysId)
      order->BrokerOrderSeq = field_int(order->OrderSysID);
  }
  if (is_return && d.order_ref_from_request_id) order->RequestID = ReturnedRequestId(*order);
  if (d.request_id_from_order_ref) order->RequestID = field_int(order->OrderRef);
  // A back end that leaves the key empty would put every order under 0.
  return d.order_seq == CtpDifferences::OrderSeq::kAsSent || order->BrokerOrderSeq != 0;
}

int CCTPReporter::ReturnedRequestId(const CThostFtdcOrderField& order) {
  const int order_ref = field_int(order.OrderRef);
  std::lock_guard<std::mutex> lock(order_ref_mutex_);
  auto sent = sent_request_ids_.find({order.FrontID, order.SessionID, order_ref});
  if (sent != sent_request_ids_.end()) return sent->second;
  // Not sent by this adapter today (another terminal's order): the reference less the
  // present MaxOrderRef, the only clue there is.
  return static_cast<int>(static_cast<int64_t>(order_ref) - max_order_ref_);
}

void CCTPReporter::OnRspQryOrder(CThostFtdcOrderField* order, CThostFtdcRspInfoField* rsp_info,
                                 int request_id, bool is_last) {
  const auto rid = static_cast<uint32_t>(request_id);
  if (!order) {
    Respond(TID_ReqQryOrder, is_last, rid, nullptr, sizeof(CThostFtdcOrderField), rsp_info);
    return;
  }
  CThostFtdcOrderField record = *order;
  if (!AdaptOrder(&record, false)) {
    // A record without a key is dropped, but the answer still ends: its consumers wait
    // for the last record.
    if (is_last)
      Respond(TID_ReqQryOrder, true, rid, nullptr, sizeof(CThostFtdcOrderField), rsp_info);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(order_book_mutex_);
    order_book_[record.BrokerOrderSeq] = record;
  }
  Respond(TID_ReqQryOrder, is_last, rid, &record, sizeof record, rsp_info);
}

void CCTPReporter::OnRtnOrder(CThostFtdcOrderField* order) {
  if (!order || order->InstrumentID[0] == 0) return;
  CThostFtdcOrderField record = *order;
  if (!AdaptOrder(&record, true)) return;
  const CtpDifferences& d = build_.differences;
  char trading_day[sizeof record.TradingDay] = {};
  if (d.returns_take_login_trading_day) {
    std::lock_guard<std::mutex> lock(session_mutex_);
    std::memcpy(trading_day, saved_login_answer_.TradingDay, sizeof trading_day);
  }
  bool first_sight = false;
  {
    std::lock_guard<std::recursive_mutex> lock(order_book_mutex_);
    auto it = order_book_.find(record.BrokerOrderSeq);
    first_sight = it == order_book_.end();
    // A working state that arrives after the order finished does not bring it back.
    if (!is_finished(record.OrderStatus) && it != order_book_.end() &&
        is_finished(it->second.OrderStatus))
      record = it->second;
    if (trading_day[0] != 0) copy_between(record.TradingDay, trading_day);
    order_book_[record.BrokerOrderSeq] = record;
  }
  // Delivered outside the order-book lock: ReporterThread reads the book for the open
  // limit and must not wait for the receivers. The API's thread is the only writer, so
  // the order of the posts stands.
  if (d.order_first_sight_unknown && first_sight &&
      record.OrderStatus != ctp::kOrderStatusCanceled &&
      record.OrderStatus != ctp::kOrderStatusUnknown) {
    // Receivers of this back end learn of a new order through an 'a' first.
    CThostFtdcOrderField unknown = record;
    unknown.OrderStatus = ctp::kOrderStatusUnknown;
    Respond(TID_OnRtnOrder, true, 0, &unknown, sizeof unknown, nullptr);
  }
  Respond(TID_OnRtnOrder, true, 0, &record, sizeof record, nullptr);
  print_log(
      "RT:%u  OnRtnOrder[%s|%s|%s]:%s|BrokerOrderSeq=%d|%s|%s|%0.3f|%d|d=%c|of=%s|%c|%s|"
      "OrderSubmitStatus=%c|",
      static_cast<unsigned>(TID_OnRtnOrder), log_text(record.InvestorID).c_str(),
      log_text(record.TraderID).c_str(), log_text(record.OrderRef).c_str(),
      log_text(record.BrokerID).c_str(), record.BrokerOrderSeq, log_text(record.OrderSysID).c_str(),
      log_text(record.InstrumentID).c_str(), record.LimitPrice, record.VolumeTotalOriginal,
      record.Direction, log_text(record.CombOffsetFlag).c_str(), record.OrderStatus,
      log_text(record.StatusMsg).c_str(), record.OrderSubmitStatus);

  if (d.followups_on_filled_orders_only) {
    // Funds and positions follow an order that is all traded, and nothing else.
    if (record.OrderStatus == ctp::kOrderStatusAllTraded) {
      SubmitFollowUp(TID_ReqQryTradingAccount);
      SubmitFollowUp(TID_ReqQryInvestorPosition);
    }
    return;
  }
  // Funds follow every order return (one query for a burst of returns).
  SubmitFollowUp(TID_ReqQryTradingAccount);
}

// ---- trades ----

void CCTPReporter::AdaptTrade(CThostFtdcTradeField* trade) {
  if (build_.differences.wr_record_ids) {
    copy_field(trade->ClearingPartID, "WR");
    copy_between(trade->UserID, trade->InvestorID);
    copy_field(trade->InvestorID, Account().c_str());
  }
  if (trade->BrokerOrderSeq == 0) trade->BrokerOrderSeq = field_int(trade->OrderSysID);
}

void CCTPReporter::OnRspQryTrade(CThostFtdcTradeField* trade, CThostFtdcRspInfoField* rsp_info,
                                 int request_id, bool is_last) {
  CThostFtdcTradeField record{};
  if (trade) {
    record = *trade;
    AdaptTrade(&record);
  }
  Respond(TID_ReqQryTrade, is_last, static_cast<uint32_t>(request_id), trade ? &record : nullptr,
          sizeof record, rsp_info);
}

void CCTPReporter::OnRtnTrade(CThostFtdcTradeField* trade) {
  if (!trade || trade->InstrumentID[0] == 0) return;
  CThostFtdcTradeField record = *trade;
  AdaptTrade(&record);
  if (record.BrokerOrderSeq == 0) record.BrokerOrderSeq = field_int(record.OrderRef);
  if (build_.differences.returns_take_login_trading_day) {
    std::lock_guard<std::mutex> lock(session_mutex_);
    if (saved_login_answer_.TradingDay[0] != 0)
      copy_between(record.TradingDay, saved_login_answer_.TradingDay);
  }
  // Counted for the open limit before anyone hears of the trade.
  NoteOpenTrade(record);
  Respond(TID_OnRtnTrade, true, 0, &record, sizeof record, nullptr);

  // Positions follow every trade return (one query for a burst of trades).
  if (build_.differences.trade_followup) SubmitFollowUp(TID_ReqQryInvestorPosition);

  PlayTradeSound();
  print_log("RT:%u  OnRtnTrade[%s|%s|%s]:%s|%d|%s|%s|%0.3f|%d|d=%c|of=%c",
            static_cast<unsigned>(TID_OnRtnTrade), log_text(record.InvestorID).c_str(),
            log_text(record.TraderID).c_str(), log_text(record.OrderRef).c_str(),
            log_text(record.BrokerID).c_str(), record.BrokerOrderSeq,
            log_text(record.OrderSysID).c_str(), log_text(record.InstrumentID).c_str(),
            record.Price, record.Volume, record.Direction, record.OffsetFlag);
}

void CCTPReporter::PlayTradeSound() {
  std::error_code error;
  // A missing file is skipped without a word; where there is no sound device the player
  // plays nothing.
  if (std::filesystem::exists(kTradeSound, error)) play_sound(kTradeSound);
}

// ---- funds ----

void CCTPReporter::OnRspQryTradingAccount(CThostFtdcTradingAccountField* trading_account,
                                          CThostFtdcRspInfoField* rsp_info, int request_id,
                                          bool is_last) {
  if (!trading_account) {
    // A refused query still ends with its error, so the caller hears the refusal.
    if (rsp_info && rsp_info->ErrorID != 0)
      Respond(TID_ReqQryTradingAccount, true, static_cast<uint32_t>(request_id), nullptr, 0,
              rsp_info);
    return;
  }
  CThostFtdcTradingAccountField record = *trading_account;
  const CtpDifferences& d = build_.differences;
  if (d.account_id_always || record.AccountID[0] == 0)
    copy_field(record.AccountID, Account().c_str());
  if (d.clear_currency_id) std::memset(record.CurrencyID, 0, sizeof record.CurrencyID);
  if (d.account_answer_always_last) is_last = true;
  Respond(TID_ReqQryTradingAccount, is_last, static_cast<uint32_t>(request_id), &record,
          sizeof record, rsp_info);
}
