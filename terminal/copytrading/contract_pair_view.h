// ContractPairView ("TFrmContractPair", page "合约转换"): the contract map of copy trading
// as plain text, one "样本合约=下单合约" pair per line. Loaded at creation; "保存(&S)" and
// closing the view write it (a refused save says why and keeps the text).
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "terminal/widgets/base_grid.h"

class QPlainTextEdit;
class Prompts;

namespace terminal {

class ContractPairController;

class ContractPairView : public TFrmBaseGrid {
  Q_OBJECT

 public:
  // path: the map's file; by default the program's "dat/contractpair.dat".
  explicit ContractPairView(Prompts& prompts, QWidget* parent = nullptr,
                            const std::string& path = {});
  // Writes the text, as closing the view does (not when the file could not be read).
  ~ContractPairView() override;

  QPlainTextEdit* editor() const { return editor_; }
  ContractPairController& controller() { return *controller_; }

  // The base grid's save: SavePairs.
  void export_grid(QTableView* grid) override;
  // Writes the editor's lines; a refusal or failure is shown. true when written.
  bool SavePairs();

 private:
  std::unique_ptr<ContractPairController> controller_;
  QPlainTextEdit* editor_ = nullptr;
  bool loaded_ = false;  // a file that could not be read is not replaced on close
};

}  // namespace terminal
