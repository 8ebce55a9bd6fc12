// AccountListController: one account list of the terminal (kind 0: the order accounts of
// mdAccountInfo, kind 1: the sample accounts of mdAccountInfo2). It checks that no
// account stands in both lists, logs the selected accounts in through Fut_Request and
// follows each account through its login states from the answers its listener takes:
//
//   0 "未登录"   connect sent (or disconnected)
//   1 "正在登录" front connected, authenticate/login on the way
//   2 "登录失败" refused, or a request that could not be sent (errmsg says why)
//   3 "登录成功" logged in
//
// A row in state 3 keeps it through the answers to requests the adapter repeats on its
// own after a reconnection (a second authenticate, a login refused as a duplicate); only
// a disconnection takes it back to 0 and starts a new connect. Until that reconnection
// ends logged in, the row keeps trying: a further loss, a failed connect or a refused
// 600005 that is not the answer to the list's own login (an adapter says the lost
// session's login failed) brings a new connect after the reconnect interval; a refusal
// of the list's own login ends it in state 2.
//
// GUI thread only. Records arrive through the bridge as RtnDataEvents.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gateway/st_cpack.h"
#include "terminal/bridge/library_link.h"

class Prompts;
class TdmData;
class TFutRspManager;
class TRtnDataCommand;

namespace terminal {

class Dataset;

// The hint the list's bar shows.
inline constexpr const char* kAccountListHint =
    "点最下方+-符号增减账号；填写[资金账号]、[密码]后请按回车键；开始交易前请确保已经登录所有账号";

class AccountListController : public QObject {
  Q_OBJECT

 public:
  // kind 0: order accounts, 1: sample accounts. data, link and prompts must outlive the
  // controller; its listener registers with bridge (none when null).
  AccountListController(TdmData& data, const LibraryLink& link, Prompts& prompts, int kind,
                        TFutRspManager* bridge);
  ~AccountListController() override;

  int kind() const { return kind_; }
  // The list this controller edits.
  Dataset& accounts();

  // "登录选中账号": checks both lists and logs every selected row in. An account number
  // found in the other list shows a message and changes and sends nothing. Otherwise
  // (kind 0) the order-account set is rebuilt and at most one selected row keeps
  // loginmd; each selected row is connected, or put in state 2 naming what it lacks.
  void LoginSelected();
  // "全部选中" / "全不选".
  void SelectAll(bool selected);
  // "保存(&S)": writes both lists; false when a file could not be written.
  bool SaveLists();

  // Acts on one answer (the listener's records come here).
  void HandleRecord(const st_cpack& record);

 protected:
  bool event(QEvent* e) override;

 private:
  struct ServerEntry;

  // Sends the connect (and, for the market-data row, the market-data connect) for the
  // current row of the list.
  void LoginAccount();
  // The row's server entry with its texts opened; nullopt (row in state 2) when the row
  // lacks a field, names no entry or holds a secret that does not open.
  std::optional<ServerEntry> ResolveEntry(std::string* why);
  void SendAuthenticate(const ServerEntry& entry);
  void SendLogin(const ServerEntry& entry);
  void SendMdLogin(const ServerEntry& entry);
  // Fresh rid, then Fut_Request; a refusal puts the current row in state 2.
  bool Send(st_cpack& pack, const char* what);
  // The current row (account) lost its session again, or its new connect failed, while
  // it reconnects: one new connect after the reconnect interval.
  void RetryLater(const std::string& account);
  // The timer's connect of a row still reconnecting.
  void Retry(const std::string& account);
  // Edits and posts the current row.
  void SetRow(int status, const std::string& errmsg);
  void SetFailed(const std::string& errmsg) { SetRow(2, errmsg); }

  TdmData& data_;
  const LibraryLink& link_;
  Prompts& prompts_;
  const int kind_;
  st_cpack request_{};
  uint32_t last_rid_ = 0;  // of the last request sent
  std::unique_ptr<TRtnDataCommand> listener_;
  // Rows reconnecting after a lost session, by account.
  struct Reconnection {
    uint32_t login_rid = 0;      // the list's login on the way, 0 before it is sent
    bool retry_pending = false;  // a connect waits for the interval
  };
  std::map<std::string, Reconnection> reconnecting_;
};

}  // namespace terminal
