// SettlementController: what the settlement window does, without widgets. It queries
// the settlement statement of one account and trading day (600028), collects the
// answer's pieces and shows the statement once the last piece arrived, and confirms the
// statement (600014). Its bridge listener keeps 600014 and 600028 only.
//
// The account is one of the logged-in accounts (LoggedInAccounts); BrokerID, InvestorID
// and the confirmation's date come from that account's login answer.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gateway/st_cpack.h"
#include "terminal/accounts/logged_in_accounts.h"
#include "terminal/bridge/request_id.h"
#include "terminal/bridge/rtn_data_command.h"

class Prompts;
class TdmData;
struct LibraryLink;

namespace terminal {

class SettlementController : public QObject {
  Q_OBJECT

 public:
  // data, link and prompts must outlive the controller; bridge: the listener's bridge
  // (the process's by default).
  SettlementController(TdmData& data, const LibraryLink& link, Prompts& prompts,
                       TFutRspManager* bridge = TFutRspManager::Instance(),
                       QObject* parent = nullptr);
  ~SettlementController() override;

  // The accounts to choose from, read again; the chosen one stays when it is still there,
  // else the first.
  const std::vector<LoggedInAccount>& ReloadAccounts();
  const std::vector<LoggedInAccount>& accounts() const { return accounts_; }
  // Chooses accounts()[index]; false when out of range.
  bool ChooseAccount(int index);
  int chosen() const { return chosen_; }

  // Queries the statement of a trading day ("yyyymmdd"; empty: the broker's current one)
  // for the chosen account: the text is emptied, the pieces dropped, and 600028 goes out
  // with a fresh request id. Without an account, or when Fut_Request refuses the record,
  // an error box says so and false is returned.
  bool QueryDay(const std::string& trading_day);
  // Confirms the chosen account's statement of its login's trading day (600014).
  bool Confirm();

  // Acts on one record: a 600028 answer of the last query adds its piece (or, with an
  // error, replaces the text by the broker's message); the answer with the confirmation's
  // request id asks the window to close. Anything else is ignored.
  void HandleRecord(const st_cpack& record);

  // The statement shown (UTF-8 from the broker's GBK, converted once, after the last
  // piece).
  const QString& text() const { return text_; }
  int query_id() const { return query_id_; }
  int confirm_id() const { return confirm_id_; }

 signals:
  void text_changed(const QString& text);
  void close_requested();

 protected:
  bool event(QEvent* e) override;

 private:
  const LoggedInAccount* Account();
  void SetText(const QString& text);

  TdmData& data_;
  const LibraryLink& link_;
  Prompts& prompts_;
  TRequestID request_id_;
  std::vector<LoggedInAccount> accounts_;
  int chosen_ = -1;
  int query_id_ = -1;
  int confirm_id_ = 0;
  // SequenceNo -> Content bytes (GBK, possibly cut inside a character); pieces with the
  // same number keep their arrival order.
  std::multimap<int, std::string> pieces_;
  QString text_;
  std::unique_ptr<TRtnDataCommand> listener_;
};

}  // namespace terminal
