/*
 * Builds the program's windows around one data module and takes them down again. The constructor
 * fills the table of view factories; CreateDataModule must come before the dispatcher, the login
 * dialog and the main window, which do nothing without it. The dialog and the main window receive
 * host structures of callbacks that lead back to the data module. Windows without a parent are
 * tracked in tickets_, and FreeForms deletes them before the objects they were built on.
 */
#include "terminal/app/terminal_program_parts.h"

#include <QApplication>
#include <QEventLoop>
#include <algorithm>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "terminal/accounts/account_list_view.h"
#include "terminal/accounts/bank_transfer_view.h"
#include "terminal/accounts/settlement_view.h"
#include "terminal/app/final_save.h"
#include "terminal/app/main_window.h"
#include "terminal/app/start_problems.h"
#include "terminal/app/terminal_units.h"
#include "terminal/copytrading/contract_pair_view.h"
#include "terminal/copytrading/copy_trading_view.h"
#include "terminal/settings/config_view.h"
#include "terminal/settings/instrument_list_view.h"
#include "terminal/settings/log_window.h"
#include "terminal/settings/login_dialog.h"
#include "terminal/settings/restrictions_view.h"
#include "terminal/settings/server_list_view.h"
#include "terminal/settings/server_set_view.h"
#include "terminal/trading/funds_grid_view.h"
#include "terminal/trading/market_board_controller.h"
#include "terminal/trading/market_board_view.h"
#include "terminal/trading/order_grid_view.h"
#include "terminal/trading/order_ticket_view.h"
#include "terminal/trading/position_grid_view.h"
#include "terminal/trading/quick_order_view.h"
#include "terminal/trading/trade_grid_view.h"
#include "terminal/widgets/prompts.h"

// Registering needs neither the data module nor the dispatcher: the factories capture this and
// read data_ and dispatcher_ only when a view is made.
TerminalProgramParts::TerminalProgramParts(TerminalUnits& units, Prompts& prompts)
    : units_(units), prompts_(prompts) {
  RegisterViews();
}

TerminalProgramParts::~TerminalProgramParts() { FreeForms(); }

// Except for TFrmContractPair and TFrmConfig, the factories dereference data_ without a check, so
// views may be made only between CreateDataModule and FreeForms. A factory that gets a parent
// hands the widget to it; one that ignores its parent must pass the widget to KeepTicket, or
// nothing here would delete it.
void TerminalProgramParts::RegisterViews() {
  views_.Register(QStringLiteral("TFrmMsgDlg"), [this](int, QWidget* parent) -> QWidget* {
    return new terminal::TFrmMsgDlg(prompts_, &data_->data_source("mdApplog"), parent);
  });
  views_.Register(QStringLiteral("TFrmAccountInfo"), [this](int kind, QWidget* parent) -> QWidget* {
    return new terminal::AccountListView(*data_, units_.link(), prompts_, kind,
                                         TFutRspManager::Instance(), parent);
  });
  views_.Register(QStringLiteral("TFrmTradingAccount"),
                  [this](int kind, QWidget* parent) -> QWidget* {
                    return new terminal::FundsGridView(*data_, prompts_, kind, parent);
                  });
  views_.Register(QStringLiteral("TFrmSettlement"), [this](int, QWidget* parent) -> QWidget* {
    return new terminal::SettlementView(*data_, units_.link(), prompts_, parent);
  });
  views_.Register(QStringLiteral("TFrmBankTrans"), [this](int, QWidget* parent) -> QWidget* {
    return new terminal::BankTransferView(*data_, units_.link(), prompts_, parent);
  });
  views_.Register(QStringLiteral("TFrmInstrument"), [this](int, QWidget* parent) -> QWidget* {
    return new terminal::InstrumentListView(*data_, units_.link(), prompts_, parent);
  });
  views_.Register(QStringLiteral("TFrmParamInstrument"), [this](int, QWidget* parent) -> QWidget* {
    return new terminal::RestrictionsView(*data_, prompts_, parent);
  });
  views_.Register(QStringLiteral("TFrmMD"), [this](int, QWidget* parent) -> QWidget* {
    // The controller has to exist before the board, which takes it by reference, so it starts
    // without a parent and is given the board as its parent afterwards.
    auto* controller = new terminal::MarketBoardController(*data_, dispatcher_.get(), prompts_);
    auto* board = new terminal::MarketBoardView(*controller, parent);
    controller->setParent(board);  // freed after the board's widgets
    // The table is asked at the time of the call, so a TFrmQOrder entry added or replaced after
    // the board was made still counts.
    controller->can_open_ladder = [this] { return views_.Has(QStringLiteral("TFrmQOrder")); };
    controller->open_ladder = [this](const std::string&) {
      QWidget* ladder = views_.Make(QStringLiteral("TFrmQOrder"), 0, nullptr);
      if (!ladder) return;
      ladder->show();
      ladder->raise();
    };
    controller->open_ticket = [this](const std::string& instrument) {
      OpenOrderTicket(instrument);
    };
    return board;
  });
  views_.Register(QStringLiteral("TFrmStgGD"), [this](int, QWidget* parent) -> QWidget* {
    return new terminal::CopyTradingView(*data_, units_.link(), prompts_,
                                         units_.options().check_position, parent);
  });
  views_.Register(QStringLiteral("TFrmContractPair"), [this](int, QWidget* parent) -> QWidget* {
    return new terminal::ContractPairView(prompts_, parent);
  });
  // The embedded grids pass false and keep the kind and parent they are given. Their floating
  // counterparts below pass true, fix the kind at 0 and ignore the parent.
  views_.Register(QStringLiteral("TFrmOrder"), [this](int kind, QWidget* parent) -> QWidget* {
    return new terminal::OrderGridView(*data_, prompts_, kind, false, parent);
  });
  views_.Register(QStringLiteral("TFrmTrade"), [this](int kind, QWidget* parent) -> QWidget* {
    return new terminal::TradeGridView(*data_, prompts_, kind, false, parent);
  });
  views_.Register(QStringLiteral("TFrmPosition"), [this](int kind, QWidget* parent) -> QWidget* {
    return new terminal::PositionGridView(*data_, prompts_, kind, false, parent);
  });
  // The floating grids have no owner, like the tickets, and are freed with them.
  views_.Register(QStringLiteral("TFrmOrder2"), [this](int, QWidget*) -> QWidget* {
    auto* window = new terminal::OrderGridView(*data_, prompts_, 0, true);
    KeepTicket(window);
    return window;
  });
  views_.Register(QStringLiteral("TFrmTrade2"), [this](int, QWidget*) -> QWidget* {
    auto* window = new terminal::TradeGridView(*data_, prompts_, 0, true);
    KeepTicket(window);
    return window;
  });
  views_.Register(QStringLiteral("TFrmPosition2"), [this](int, QWidget*) -> QWidget* {
    auto* window = new terminal::PositionGridView(*data_, prompts_, 0, true);
    KeepTicket(window);
    return window;
  });
  // Makes a ticket without an instrument and leaves showing it to the caller of Make;
  // OpenOrderTicket shows its ticket itself.
  views_.Register(QStringLiteral("TFrmBook"), [this](int, QWidget*) -> QWidget* {
    auto* ticket = new terminal::OrderTicketView(*data_, prompts_);
    KeepTicket(ticket);
    return ticket;
  });
  views_.Register(QStringLiteral("TFrmServer"), [this](int, QWidget* parent) -> QWidget* {
    return new terminal::TFrmServer(*data_, units_.link(), units_.options(), prompts_, parent);
  });
  views_.Register(QStringLiteral("TFrmConfig"), [this](int, QWidget* parent) -> QWidget* {
    return new terminal::TFrmConfig(units_.link(), units_.options(), prompts_, parent);
  });
  // Ladders are parentless tool windows like tickets: kept in the same list, freed with it.
  views_.Register(QStringLiteral("TFrmQOrder"), [this](int, QWidget*) -> QWidget* {
    auto* ladder = new terminal::QuickOrderView(*data_, units_.options());
    KeepTicket(ladder);
    return ladder;
  });
}

// Records a window that has no parent so that FreeForms can delete it. A window deleted earlier
// turns its QPointer null, and each call first sweeps such entries out; otherwise the list would
// grow with every ticket opened during a long run.
void TerminalProgramParts::KeepTicket(QWidget* ticket) {
  tickets_.erase(std::remove(tickets_.begin(), tickets_.end(), nullptr), tickets_.end());
  tickets_.emplace_back(ticket);
}

// Makes the ticket directly, because ViewFactories::Make has no argument for an instrument.
// Replacing the TFrmBook entry therefore does not change the tickets opened from the market board.
QWidget* TerminalProgramParts::OpenOrderTicket(const std::string& instrument) {
  auto* ticket =
      new terminal::OrderTicketView(*data_, prompts_, QString::fromStdString(instrument));
  KeepTicket(ticket);
  ticket->show();
  return ticket;
}

void TerminalProgramParts::SetApplicationTitle(const std::string& title) {
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(title));
}

// Call it after TerminalUnits::Initialise, which binds the libraries to the link and resets the
// options passed here. The problems are told as soon as the module is constructed, so a yes to a
// new key reaches it before this returns.
void TerminalProgramParts::CreateDataModule() {
  data_ = std::make_unique<TdmData>(units_.program_dir(), units_.link(), units_.options());
  TellStartProblems(*data_, prompts_);
}

// Needs data_ to be set. FreeForms checks that first, and the main window exists only with a data
// module.
std::vector<std::string> TerminalProgramParts::SaveAllFailures() {
  std::vector<std::string> failed;
  data_->SaveAll(&failed);
  return failed;
}

// Without a data module dispatcher_ stays null, as the dispatcher takes a reference to the module.
void TerminalProgramParts::CreateDispatcher() {
  if (data_) dispatcher_ = std::make_unique<TFrmDataMonitor>(*data_);
}

// Runs the dialog modally and returns true only when it was accepted; a missing data module counts
// as a refused login. The dialog is given callbacks instead of the data module, and both it and
// the host live on this stack frame until exec() returns.
bool TerminalProgramParts::RunLoginDialog() {
  if (!data_) return false;
  terminal::LoginHost host;
  host.start_apis = [this] { data_->StartApis(); };
  host.store_login_error = [this](int error_id, const std::string& message_gbk) {
    // The whole record is cleared first, so nothing of an earlier login error remains beside the
    // new number and text.
    data_->TradeLoginErr = {};
    data_->TradeLoginErr.ErrorID = error_id;
    copy_field(data_->TradeLoginErr.ErrorMsg, message_gbk.c_str());
  };
  host.server_names = [this] {
    QStringList names;
    terminal::Dataset& servers = data_->ds("mdServer");
    // The walk moves the dataset's own cursor, so the current row is remembered and restored.
    // Without that, merely listing the names would leave mdServer past its last row for its other
    // users.
    const terminal::Bookmark kept = servers.bookmark_at(servers.row());
    for (servers.first(); !servers.eof(); servers.next()) {
      names << QString::fromStdString(
          servers.format_value(servers.field_index("servername"), servers.value("servername")));
    }
    servers.goto_bookmark(kept);
    return names;
  };
  host.run_server_settings = [this]() -> std::optional<QString> {
    // Made at the first request and then reused, also by a later login dialog. It works on the
    // module's mdServer source, which is why FreeForms drops it before the data module.
    if (!server_set_) {
      server_set_ =
          std::make_unique<terminal::TFrmServerSet>(data_->data_source("mdServer"), prompts_);
    }
    return server_set_->run();
  };
  terminal::TFrmLogin dialog(host, units_.link(), units_.options(), prompts_,
                             TFutRspManager::Instance());
  return dialog.exec() == QDialog::Accepted;
}

// Shows the main window and stays here until it is closed. The window object outlives this call
// and is freed by FreeForms, so the shutdown steps in between can still run with it.
void TerminalProgramParts::RunMainWindow() {
  if (!data_) return;
  terminal::MainWindowHost host;
  host.service_logged_in = [this] { return data_->ServiceLoggedIn; };
  host.empty_accounts_for_run = [this] { data_->EmptyAccountsForRun(); };
  host.query_servers = [this] { data_->QueryServers(); };
  host.save_all = [this] { return SaveAllFailures(); };
  host.stop_saving = [this] { data_->StopSaving(); };
  // Each call takes one text off the queue, and nullopt means it is empty, so calling until
  // nullopt drains it.
  host.take_status_text = [this]() -> std::optional<QString> {
    std::string text;
    if (!data_->StatusTexts.Pop(&text)) return std::nullopt;
    return QString::fromStdString(text);
  };
  host.applog = &data_->data_source("mdApplog");
  main_window_ = std::make_unique<terminal::TFrmMain>(host, views_, units_.options(), prompts_);
  QEventLoop loop;
  QObject::connect(main_window_.get(), &terminal::TFrmMain::closed, &loop, &QEventLoop::quit);
  main_window_->show();
  if (on_main_window_shown) on_main_window_shown(*main_window_);
  // The callback may already have closed the window. quit() has no effect on a loop that is not
  // yet running, so entering the loop then would wait for a closed signal that has already passed.
  if (main_window_->isVisible()) loop.exec();
}

// Like StopApis, does nothing when no data module was made or FreeForms has already run.
void TerminalProgramParts::SendServiceLogout() {
  if (data_) data_->SendServiceLogout();
}

void TerminalProgramParts::StopApis() {
  if (data_) data_->StopApis();
}

// The main window first; the data module goes last, after the last save (failures named
// in a box until written or given up; its destructor then saves nothing more).
void TerminalProgramParts::FreeForms() {
  // A QPointer whose window is already gone yields nullptr, and deleting that does nothing. These
  // windows go first because they were built on references to the data module.
  for (QPointer<QWidget>& ticket : tickets_) delete ticket.data();
  tickets_.clear();
  main_window_.reset();
  server_set_.reset();
  dispatcher_.reset();
  // FreeForms may run twice, since the destructor calls it too; the second time data_ is null and
  // the save is skipped. It is also skipped when the main window's stop_saving callback has
  // already ended saving.
  if (data_ && !data_->SavingStopped()) {
    SaveUntilWrittenOrGivenUp([this] { return SaveAllFailures(); }, prompts_, nullptr);
    data_->StopSaving();
  }
  data_.reset();
}
