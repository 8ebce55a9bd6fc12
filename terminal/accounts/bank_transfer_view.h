// BankTransferView: the transfer window "银期转账" (TFrmBankTrans), created once by the
// main window and shown modally. Account and bank account drop-downs, the masked fund and
// bank passwords, the amount, the four buttons ("银行转期货" red, "期货转银行" green), the
// labels "银行余额" and "期货可取" in red, and the transfer log of the chosen account.
// Showing it runs "查询转账流水". What the buttons do is the BankTransferController's.
//
// GUI thread only.
#pragma once

#include <QDialog>

#include "terminal/accounts/bank_transfer_controller.h"
#include "terminal/widgets/prompts.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace terminal {

class DatasetTableModel;

class BankTransferView : public QDialog {
  Q_OBJECT

 public:
  // data, link and prompts must outlive the window.
  BankTransferView(TdmData& data, const LibraryLink& link, Prompts& prompts,
                   QWidget* parent = nullptr);
  ~BankTransferView() override;

  BankTransferController& controller() { return controller_; }
  // The log grid's rows: the chosen account's transfers.
  QSortFilterProxyModel* log_rows() const { return log_proxy_; }

  void btnBank2FutClick();
  void btnFut2BankClick();
  void btnQueryBankClick();
  void btnQueryLogClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillAccounts();
  void FillBanks();
  void ShowAmounts();
  void Transfer(BankTransferController::Direction direction);

  TdmData& data_;
  WindowPrompts prompts_;
  BankTransferController controller_;
  QComboBox* cb_account_ = nullptr;
  QComboBox* cb_bank_ = nullptr;
  QLineEdit* edt_pass_ = nullptr;
  QLineEdit* edt_bank_pass_ = nullptr;
  QDoubleSpinBox* edt_amount_ = nullptr;
  QLabel* bank_amt_ = nullptr;
  QLabel* withdraw_quota_ = nullptr;
  DatasetTableModel* log_model_ = nullptr;
  QSortFilterProxyModel* log_proxy_ = nullptr;
  QTableView* log_grid_ = nullptr;
};

}  // namespace terminal
