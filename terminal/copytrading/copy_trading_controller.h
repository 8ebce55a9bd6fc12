// CopyTradingController: copy trading as the user runs it. Each order account
// (mdAccountInfo) has its links (mdGD rows, the detail of the focused account): which
// sample account it follows and how. The controller sends them to the engine (900200),
// starts (900201) and stops (900202) following for all accounts, one account or one
// link, and says which columns and buttons of the view may be used.
//
// Every request goes through STGF_Request; a non-zero result is a refusal (the engine
// refuses a record its full queue cannot take): its message is shown and the sequence
// stops there. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "gateway/st_cpack.h"

class Prompts;
class TdmData;
struct LibraryLink;

namespace terminal {

class Dataset;

// What the view lets the user do now (UpdateEditing and UpdateOperationButtons).
struct CopyTradingEditing {
  bool start_button_enabled = true;  // "开始跟单"; the hidden check box follows it
  bool stop_button_enabled = false;  // "停止跟单"
  bool start_column_editable = true;
  bool account_button_visible = false;
  bool account_button_stops = false;  // caption "停止" (green), else "开始" (red)
  bool detail_editable = true;        // the link columns and the navigator
  bool operation_usable = false;      // the links' "操作" column
  bool row_start_enabled = false;     // "启动"
  bool row_stop_enabled = false;      // "停止"

  bool operator==(const CopyTradingEditing&) const = default;
};

class CopyTradingController : public QObject {
  Q_OBJECT

 public:
  // data, link and prompts must outlive the controller. check_position: the CHECKPOS
  // option, sent with every start.
  CopyTradingController(TdmData& data, const LibraryLink& link, Prompts& prompts,
                        bool check_position);

  bool following() const { return following_; }
  Dataset& accounts();
  Dataset& links();

  // "开始跟单" (account empty) or the start of one order account: the 900200 of every
  // link concerned, then the 900201 of every account started. Links of order accounts no
  // longer in the list are deleted first. false (after its message) when nothing was sent
  // or the engine refused a record.
  bool StartFollowing(const std::string& account = {});
  // "停止跟单" (account empty: every instance) or the stop of one order account.
  bool StopFollowing(const std::string& account = {});

  // The focused account's button, while following is on: "开始" starts it when it is not
  // started, "停止" stops it when it is.
  void StartFocusedAccount();
  void StopFocusedAccount();
  // The focused link's buttons, while following is on: "启动" a stopped link, "停止" a
  // running one; anything else does nothing.
  void StartFocusedLink();
  void StopFocusedLink();

  // The current editing state, and its recomputation after a focus change.
  const CopyTradingEditing& editing() const { return editing_; }
  void UpdateEditing();
  void UpdateOperationButtons();

  // "保存(&S)": writes the links (every account's).
  bool SaveGD();
  // What closing the view writes: the engine's settings and details tables.
  bool SaveOnClose();

 signals:
  void editing_changed();

 private:
  void Recompute();
  void FillLinkHead(st_cpack& pack, uint32_t rt);
  int Send(st_cpack& pack);
  void Refused(const char* message);
  void PostPending(Dataset& d);
  std::string FocusedAccount();

  TdmData& data_;
  const LibraryLink& link_;
  Prompts& prompts_;
  const bool check_position_;
  bool following_ = false;
  CopyTradingEditing editing_;
  st_cpack request_{};  // every request is built here, all zero first
};

}  // namespace terminal
