/*
 * Sends the statement query and the confirmation for the chosen account, and turns the answers
 * into one text or a request to close. Both requests follow one path: fill the CTP field, take a
 * fresh request id, pack both into an st_cpack and hand it to Fut_Request. Answers arrive later as
 * events: event() takes a record from the listener and HandleRecord matches it by request id
 * against query_id_ or confirm_id_. Pieces gather in pieces_ until the last record, when the text
 * is replaced and announced.
 */
#include "terminal/accounts/settlement_controller.h"

#include <cstring>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/library_link.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/data_module.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {

// A field filled to its last byte has no terminating null, so the length is bounded by the array
// size.
template <size_t N>
std::string bytes(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace

SettlementController::SettlementController(TdmData& data, const LibraryLink& link, Prompts& prompts,
                                           TFutRspManager* bridge, QObject* parent)
    : QObject(parent), data_(data), link_(link), prompts_(prompts), request_id_(link) {
  listener_ = std::make_unique<TRtnDataCommand>(
      this, std::vector<uint32_t>{TID_ReqSettlementInfoConfirm, TID_ReqQrySettlementInfo}, bridge);
  ReloadAccounts();
}

// The listener goes first, while the members that event() and HandleRecord use still exist.
SettlementController::~SettlementController() { listener_.reset(); }

const std::vector<LoggedInAccount>& SettlementController::ReloadAccounts() {
  // Copied, not referenced: Account() points into accounts_, which the next statement replaces.
  const std::string kept = Account() ? Account()->account : std::string();
  accounts_ = LoggedInAccounts(data_);
  chosen_ = accounts_.empty() ? -1 : 0;
  // The choice follows the account number, not the position: if the second of two accounts was
  // chosen and is now first, chosen_ becomes 0.
  for (size_t i = 0; i < accounts_.size(); ++i)
    if (accounts_[i].account == kept) chosen_ = static_cast<int>(i);
  return accounts_;
}

bool SettlementController::ChooseAccount(int index) {
  if (index < 0 || index >= static_cast<int>(accounts_.size())) return false;
  chosen_ = index;
  return true;
}

const LoggedInAccount* SettlementController::Account() {
  if (chosen_ < 0 || chosen_ >= static_cast<int>(accounts_.size())) return nullptr;
  return &accounts_[static_cast<size_t>(chosen_)];
}

bool SettlementController::QueryDay(const std::string& trading_day) {
  SetText(QString());
  pieces_.clear();
  const LoggedInAccount* account = Account();
  if (!account) {
    prompts_.Error(QStringLiteral("错误"), QStringLiteral("请先登录并选择资金账号！"));
    return false;
  }
  CThostFtdcQrySettlementInfoField field{};
  copy_field(field.BrokerID, account->login.BrokerID);
  copy_field(field.InvestorID, account->account.c_str());
  // Without a day TradingDay stays zeroed from the initialisation.
  if (!trading_day.empty()) copy_field(field.TradingDay, trading_day.c_str());
  // Replacing the id before sending makes late answers to an earlier query fail the match in
  // HandleRecord, so they can't mix into this statement.
  query_id_ = request_id_.Next();
  st_cpack record;
  clear_cpack(record);
  record.rt = TID_ReqQrySettlementInfo;
  record.rid = static_cast<uint32_t>(query_id_);
  put_body(record, field);
  copy_field(record.account, account->account.c_str());
  if (const int result = link_.Fut_Request(&record); result != 0) {
    prompts_.Error(QStringLiteral("错误"),
                   QStringLiteral("结算单查询请求未能发送！ErrID=%1").arg(result));
    return false;
  }
  return true;
}

bool SettlementController::Confirm() {
  const LoggedInAccount* account = Account();
  if (!account) {
    prompts_.Error(QStringLiteral("错误"), QStringLiteral("请先登录并选择资金账号！"));
    return false;
  }
  CThostFtdcSettlementInfoConfirmField field{};
  copy_field(field.BrokerID, account->login.BrokerID);
  copy_field(field.InvestorID, account->account.c_str());
  copy_field(field.ConfirmDate, account->login.TradingDay);
  confirm_id_ = request_id_.Next();
  st_cpack record;
  clear_cpack(record);
  record.rt = TID_ReqSettlementInfoConfirm;
  record.rid = static_cast<uint32_t>(confirm_id_);
  put_body(record, field);
  copy_field(record.account, account->account.c_str());
  if (const int result = link_.Fut_Request(&record); result != 0) {
    prompts_.Error(QStringLiteral("错误"),
                   QStringLiteral("确认结算单请求未能发送！ErrID=%1").arg(result));
    return false;
  }
  return true;
}

void SettlementController::HandleRecord(const st_cpack& record) {
  const int rid = static_cast<int>(record.rid);
  // query_id_ is -1 before the first query; the sign test keeps a record whose rid casts to -1
  // from matching it.
  if (rid == query_id_ && query_id_ >= 0 && record.rt == TID_ReqQrySettlementInfo) {
    if (record.error_id != 0) {
      pieces_.clear();
      SetText(QString::fromStdString(gbk_to_utf8(bytes(record.body.vsmess))));
      return;
    }
    // An answer without a record has no piece to add, but still reaches the test below and can end
    // the query.
    if (record.rec_count != 0) {
      CThostFtdcSettlementInfoField piece;
      get_body(record, &piece);
      pieces_.emplace(piece.SequenceNo, bytes(piece.Content));
    }
    if (record.more == 0) {
      // The pieces are cut by byte count, inside characters too: joined first, converted
      // once.
      std::string whole;
      // The map yields ascending SequenceNo, so pieces arriving as 2, 1, 3 are joined as 1, 2, 3.
      for (const auto& [sequence, content] : pieces_) whole += content;
      pieces_.clear();
      SetText(text_ + QString::fromStdString(gbk_to_utf8(whole)));
    }
    return;
  }
  // confirm_id_ is 0 until a confirmation is made, so a record with rid 0 must not count as its
  // answer.
  if (rid != 0 && rid == confirm_id_) emit close_requested();
}

void SettlementController::SetText(const QString& text) {
  text_ = text;
  emit text_changed(text_);
}

bool SettlementController::event(QEvent* e) {
  if (e->type() == rtn_data_event_type()) {
    st_cpack record;
    if (listener_ && listener_->Take(&record)) HandleRecord(record);
    return true;
  }
  return QObject::event(e);
}

}  // namespace terminal
