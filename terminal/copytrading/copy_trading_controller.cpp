/*
 * Turns the account and link tables into requests for the copy-trading engine and derives the
 * page's button and edit states from the same tables. A start sends one parameter pack per link
 * and then one start pack per account; a stop sends its pack first and then clears int0, the
 * running mark of the links. Walks over the links run with the master detached and put the cursor
 * back afterwards. The requests share the one buffer request_, so each is cleared before it is
 * filled, and successful starts and stops end in Recompute.
 */
#include "terminal/copytrading/copy_trading_controller.h"

#include <set>
#include <vector>

#include "common/gbk.h"
#include "common/log.h"
#include "copytrade/follow_link.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/library_link.h"
#include "terminal/bridge/request_id.h"
#include "terminal/data/data_module.h"
#include "terminal/data/dataset.h"
#include "terminal/data/stored_table.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {

constexpr const char* kSetFailed = "设置策略参数失败！";
constexpr const char* kStartFailed = "启动策略失败！";
constexpr const char* kLinkStartFailed = "开始策略失败！";
constexpr const char* kStopFailed = "停止策略失败！";
constexpr const char* kNothingStarted = "启动失败，请检查参数设置！";

int32_t as_i32(const Dataset& d, std::string_view field) {
  return static_cast<int32_t>(d.as_int(field));
}

// The engine keeps a link only when it yields a volume: fixed lots above 0 or a ratio
// above its smallest. The refusal for the current link, or empty when it hedges.
QString link_hedging_refusal(const Dataset& gd) {
  // Either value is enough: vol 1 with volrate 0 passes. The ratio test is strict, so vol 0 with
  // volrate equal to kMinFollowRatio is refused.
  if (gd.as_int("vol") > 0 || gd.as_double("volrate") > kMinFollowRatio) return {};
  return QStringLiteral(
             "跟单账号%1跟踪样本账号%2的倍数为%3、固定手数为%4，不会对冲任何成交，"
             "请设置倍数或固定手数！")
      .arg(QString::fromStdString(gd.as_string("accountID")),
           QString::fromStdString(gd.as_string("follow_accountid")))
      .arg(gd.as_double("volrate"))
      .arg(gd.as_int("vol"));
}

}  // namespace

CopyTradingController::CopyTradingController(TdmData& data, const LibraryLink& link,
                                             Prompts& prompts, bool check_position)
    : data_(data), link_(link), prompts_(prompts), check_position_(check_position) {
  // Gives editing_ its first values, which already reads both tables, so data must hold them by
  // now.
  Recompute();
}

Dataset& CopyTradingController::accounts() { return data_.ds("mdAccountInfo"); }
Dataset& CopyTradingController::links() { return data_.ds("mdGD"); }

// Ends an edit still open in the table, so the code that follows reads stored values and may move
// the cursor. An edit the table will not post is dropped.
void CopyTradingController::PostPending(Dataset& d) {
  if (d.state() == Dataset::State::kBrowse) return;
  if (!d.post()) d.cancel();
}

std::string CopyTradingController::FocusedAccount() {
  Dataset& list = accounts();
  return list.is_empty() ? std::string() : list.as_string("accno");
}

// An engine without the request entry gives -1, so callers handle it like a refusal: anything but
// 0 means the request was not accepted.
int CopyTradingController::Send(st_cpack& pack) {
  if (!link_.STGF_Request) return -1;
  return link_.STGF_Request(&pack);
}

void CopyTradingController::Refused(const char* message) {
  prompts_.Warning(QStringLiteral("提示"), QString::fromUtf8(message));
}

// Prepares a single, complete request (success 1, more 0). Callers add the account and link names
// afterwards, because the clear here would wipe them. The rid comes from Tradehub's counter
// through TRequestID although the pack goes to Followcore.
void CopyTradingController::FillLinkHead(st_cpack& pack, uint32_t rt) {
  clear_cpack(pack);
  pack.rt = rt;
  pack.rid = static_cast<uint32_t>(TRequestID(link_).Next());
  pack.success = 1;
  pack.more = 0;
  put_gbk(pack.body.vsvarstr1, data_.FirstAccountKey());
}

// Starts all ticked accounts when account is empty, else just that one, ticked or not. The steps
// are ordered: drop links without an account, check the links to be started, send the parameters,
// then send the starts. Returns false after showing a message; true means every start pack was
// accepted.
bool CopyTradingController::StartFollowing(const std::string& account) {
  // Which order accounts exist and which are ticked to start. Exact numbers, not a
  // search in a joined text ("01" is no part of "001").
  Dataset& list = accounts();
  // A tick the user has just set may still be an open edit; posting it first lets it count below.
  PostPending(list);
  std::set<std::string> all;
  std::set<std::string> started;
  std::vector<std::string> in_order;
  const int accno_field = list.field_index("accno");
  const int start_field = list.field_index("start");
  for (int row = 0; row < list.record_count(); ++row) {
    // A cell that holds no string reads as an empty number, and below a start cell that holds no
    // bool reads as not ticked.
    const auto* accno = std::get_if<std::string>(&list.value_at(row, accno_field));
    const std::string number = accno ? *accno : std::string();
    all.insert(number);
    in_order.push_back(number);
    const auto* start = std::get_if<bool>(&list.value_at(row, start_field));
    if (start && *start) started.insert(number);
  }

  Dataset& gd = links();
  PostPending(gd);
  // The focused link stays focused (the walk below moves the cursor).
  const Bookmark focused_link = gd.bookmark();
  // The walks below compare owners themselves and must reach the links of all accounts, not just
  // the focused one's.
  gd.detach_master();
  gd.first();
  while (!gd.is_empty() && !gd.eof()) {
    // Links whose order account is no longer listed are removed, for any account, even when a
    // single one is being started.
    if (all.count(gd.as_string("accountID")) == 0) {
      gd.remove();  // the cursor moves to the next row
    } else {
      gd.next();
    }
  }

  // A link to be started that would hedge nothing refuses the whole start, before
  // anything is sent.
  for (gd.first(); !gd.is_empty() && !gd.eof(); gd.next()) {
    const std::string owner = gd.as_string("accountID");
    if (!account.empty() && owner != account) continue;
    // Skips links that are not ticked or whose account is not starting. With account "01", a
    // ticked link of "01" is checked even if "01" is not in started; with account empty, only the
    // owners in started are.
    if (!gd.as_bool("gd") || (started.count(owner) == 0 && owner != account)) continue;
    if (const QString refusal = link_hedging_refusal(gd); !refusal.isEmpty()) {
      prompts_.Warning(QStringLiteral("提示"), refusal);
      gd.attach_master();
      // The focused link may be among those removed above; then the first row takes the focus.
      if (!gd.goto_bookmark(focused_link)) gd.first();
      return false;
    }
  }

  // Each order account's first 900200 of this sequence carries success 1, so the engine
  // drops whatever links an instance kept from an earlier start before taking the new ones.
  int handled = 0;
  std::set<std::string> first_sent;
  for (gd.first(); !gd.is_empty() && !gd.eof(); gd.next()) {
    const std::string owner = gd.as_string("accountID");
    if (!account.empty() && owner != account) continue;
    // Sets int0 before the pack is built, because lwithdraw_flag below is read from it. Links that
    // fail this test are still sent, with the int0 they already hold.
    if (gd.as_bool("gd") && (started.count(owner) != 0 || owner == account)) {
      gd.edit();
      gd.set_value("int0", Value(int64_t{1}));
      gd.post();
    }
    clear_cpack(request_);
    request_.rt = TID_GDSetParam;
    request_.rid = static_cast<uint32_t>(TRequestID(link_).Next());
    // insert reports true only for an owner not seen before: links owned by 01, 01, 02 go out with
    // success 1, 0, 1.
    request_.success = first_sent.insert(owner).second ? 1 : 0;
    request_.more = 1;
    st_cpack_body& b = request_.body;
    put_gbk(b.sname, owner);
    put_gbk(b.sname2, gd.as_string("follow_accountid"));
    b.lsafe_level = as_i32(gd, "direction");
    b.lwithdraw_flag = as_i32(gd, "int0");
    b.lvol0 = as_i32(gd, "vol");
    b.damt0 = gd.as_double("volrate");
    b.lvol1 = as_i32(gd, "O_gdtype");
    b.lvol2 = as_i32(gd, "O_tickoff");
    b.lvol3 = as_i32(gd, "O_canceltime");
    b.lvol4 = as_i32(gd, "int1");
    b.lvol6 = as_i32(gd, "C_gdtype");
    b.lvol7 = as_i32(gd, "C_tickoff");
    b.lvol8 = as_i32(gd, "C_canceltime");
    b.lvol9 = as_i32(gd, "int2");
    // Texts become codes here: "市价" gives 1 and any other price text 0. For the sides below, "只跟多"
    // gives 1, "只跟空" gives 2 and anything else 0, so an unset field limits nothing.
    b.lvol10 = gd.as_string("str1") == "市价" ? 1 : 0;
    b.lvol11 = as_i32(gd, "int3");
    b.lvol12 = as_i32(gd, "int4");
    const std::string sides = gd.as_string("str0");
    b.lbank_acc_type2 = sides == "只跟多" ? 1 : sides == "只跟空" ? 2 : 0;
    b.lbank_acc_type = 1;
    b.lsafe_level2 = check_position_ ? 1 : 0;
    put_gbk(b.vsvarstr1, data_.FirstAccountKey());
    put_gbk(b.vsvarstr2, gd.as_string("instrument"));
    put_gbk(b.vsvarstr3, gd.as_string("str4"));
    // A link without an account number is passed over instead of failing the start. The first
    // refusal ends the sequence, before any start pack has gone out.
    if (b.sname[0] != '\0' && Send(request_) != 0) {
      Refused(kSetFailed);
      gd.attach_master();
      if (!gd.goto_bookmark(focused_link)) gd.first();
      return false;
    }
    ++handled;
  }
  gd.attach_master();
  if (!gd.goto_bookmark(focused_link)) gd.first();
  // No link belonged to the accounts asked for, so there is nothing to start and no start pack is
  // sent.
  if (handled == 0) {
    Refused(kNothingStarted);
    return false;
  }

  // Starts follow the table's row order, after all parameters are in. With rows 01 (ticked), 02
  // and 03 (ticked), an empty account starts 01 and 03, while account "02" starts 02 alone.
  for (const std::string& accno : in_order) {
    if (!(account.empty() ? started.count(accno) != 0 : accno == account)) continue;
    clear_cpack(request_);
    request_.rt = TID_GDStart;
    request_.rid = static_cast<uint32_t>(TRequestID(link_).Next());
    request_.success = 1;
    request_.more = 0;
    put_gbk(request_.body.sname, accno);
    request_.body.lsafe_level2 = check_position_ ? 1 : 0;
    if (Send(request_) != 0) {
      Refused(kStartFailed);
      return false;
    }
  }
  // Only a start of all accounts switches the page into following; starting one account leaves the
  // mode as it was.
  if (account.empty()) following_ = true;
  Recompute();
  return true;
}

// An empty account stops everything. The links' marks are cleared only after the engine has
// accepted the stop, so a refusal leaves the tables and following_ unchanged.
bool CopyTradingController::StopFollowing(const std::string& account) {
  FillLinkHead(request_, TID_GDStop);
  put_gbk(request_.body.sname, account);
  if (Send(request_) != 0) {
    Refused(kStopFailed);
    return false;
  }
  Dataset& gd = links();
  PostPending(gd);
  const Bookmark focused_link = gd.bookmark();
  // Remembered so that the master is attached again only if it was before the walk.
  const bool attached = gd.master_attached();
  gd.detach_master();
  for (gd.first(); !gd.is_empty() && !gd.eof(); gd.next()) {
    if (!account.empty() && gd.as_string("accountID") != account) continue;
    // Links not running are left alone, which saves an edit and a post for each.
    if (gd.as_int("int0") == 0) continue;
    gd.edit();
    gd.set_value("int0", Value(int64_t{0}));
    gd.post();
  }
  if (attached) gd.attach_master();
  if (!gd.goto_bookmark(focused_link)) gd.first();
  if (account.empty()) following_ = false;
  Recompute();
  return true;
}

void CopyTradingController::StartFocusedAccount() {
  // Single accounts are switched only while following is on; before that, the start column is
  // simply edited.
  if (!following_) return;
  Dataset& list = accounts();
  PostPending(list);
  if (!list.is_empty() && !list.as_bool("start")) {
    const std::string accno = FocusedAccount();
    // The number was copied because the row is looked up afresh after the start. The tick is set
    // only when the start succeeded and the account is still found.
    if (StartFollowing(accno) && list.locate("accno", Value(accno))) {
      list.edit();
      list.set_value("start", Value(true));
      list.post();
    }
  }
  UpdateEditing();
}

void CopyTradingController::StopFocusedAccount() {
  if (!following_) return;
  Dataset& list = accounts();
  PostPending(list);
  if (!list.is_empty() && list.as_bool("start")) {
    const std::string accno = FocusedAccount();
    // Unticked before the stop is sent, so the Recompute inside StopFollowing already sees the
    // account as stopped.
    list.edit();
    list.set_value("start", Value(false));
    list.post();
    StopFollowing(accno);
  }
  UpdateEditing();
}

void CopyTradingController::StartFocusedLink() {
  Dataset& gd = links();
  PostPending(gd);
  // Acts only on a focused link that is not running, so a second click sends nothing.
  if (!following_ || gd.is_empty() || gd.as_int("int0") != 0) return;
  if (const QString refusal = link_hedging_refusal(gd); !refusal.isEmpty()) {
    prompts_.Warning(QStringLiteral("提示"), refusal);
    return;
  }
  FillLinkHead(request_, TID_GDStart);
  put_gbk(request_.body.sname, FocusedAccount());
  // Without a service login the pack names only the order account and leaves sname2 empty.
  if (data_.ServiceLoggedIn) put_gbk(request_.body.sname2, gd.as_string("follow_accountid"));
  request_.body.lsafe_level2 = check_position_ ? 1 : 0;
  if (Send(request_) != 0) {
    Refused(kLinkStartFailed);
    return;
  }
  gd.edit();
  gd.set_value("int0", Value(int64_t{1}));
  gd.post();
  UpdateOperationButtons();
}

void CopyTradingController::StopFocusedLink() {
  Dataset& gd = links();
  PostPending(gd);
  // The counterpart of StartFocusedLink: only a link marked as running is stopped, and its mark is
  // cleared once the engine has accepted.
  if (!following_ || gd.is_empty() || gd.as_int("int0") != 1) return;
  FillLinkHead(request_, TID_GDStop);
  put_gbk(request_.body.sname, FocusedAccount());
  put_gbk(request_.body.sname2, gd.as_string("follow_accountid"));
  if (Send(request_) != 0) {
    Refused(kStopFailed);
    return;
  }
  gd.edit();
  gd.set_value("int0", Value(int64_t{0}));
  gd.post();
  UpdateOperationButtons();
}

void CopyTradingController::UpdateEditing() { Recompute(); }
void CopyTradingController::UpdateOperationButtons() { Recompute(); }

// Builds the whole state anew from following_, the focused account's tick and the focused link's
// int0, so no flag depends on the previous state. It must run after any of these changes.
void CopyTradingController::Recompute() {
  CopyTradingEditing e;
  e.start_button_enabled = !following_;
  e.stop_button_enabled = following_;
  e.start_column_editable = !following_;
  Dataset& list = accounts();
  const bool started = !list.is_empty() && list.as_bool("start");
  if (started) {
    // Details are locked only for a ticked account while following; an unticked account stays
    // editable, but its link operations are not usable.
    e.detail_editable = !following_;
    e.operation_usable = true;
  } else {
    e.detail_editable = true;
    e.operation_usable = false;
  }
  e.account_button_visible = following_;
  e.account_button_stops = started;
  Dataset& gd = links();
  if (following_ && !gd.is_empty()) {
    const bool running = gd.as_int("int0") == 1;
    e.row_start_enabled = !running;
    e.row_stop_enabled = running;
  } else if (following_) {
    e.row_start_enabled = true;  // no focused row: the action finds nothing to start
  }
  // Stored before the signal, so a slot that reads the state back gets the new one. The signal
  // goes out even when nothing changed.
  editing_ = e;
  emit editing_changed();
}

bool CopyTradingController::SaveGD() {
  // Posts an open edit first, so the row being typed is part of what is saved.
  PostPending(links());
  return data_.SaveLinks();
}

bool CopyTradingController::SaveOnClose() {
  bool ok = true;
  const std::pair<const char*, const char*> tables[] = {
      {"mdStgFutPara", data_files::kStgFutPara},
      {"mdStgFutDetail", data_files::kStgFutDetail},
  };
  // A table that fails is logged and the loop goes on, so one failure does not cost the other
  // table its save; the result is true only when both were written.
  for (const auto& [name, file] : tables) {
    std::string error;
    if (!save_stored_table(data_.ds(name), data_.DataDir + file, &error)) {
      data_.AppLog(kLogLevelError, std::string("保存") + name + "失败: " + error);
      ok = false;
    }
  }
  return ok;
}

}  // namespace terminal
