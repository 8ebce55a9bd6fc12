// PositionGridController: the positions of one account group (kind 0: the order
// accounts' mdPosition, kind 1: the sample accounts' mdPosition2 without Commission; the
// floating window shows the order accounts), the close at the market price (kind 0's
// docked grid only) and the reverse (never shown), and the details of the focused
// position: focusing a position asks the broker for its account's details of its
// instrument (600030), which the dispatcher writes into mdPositionDetail.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <string_view>

#include "terminal/data/dataset.h"
#include "terminal/widgets/cell_style.h"

class Prompts;
class TdmData;

namespace terminal {

class DatasetTableModel;

// The fields whose sums the position grid shows under its rows, in column order; the
// first three as whole numbers.
inline constexpr const char* kPositionFooterFields[] = {"Position", "YdPosition", "TodayPosition",
                                                        "PositionProfit", "Commission"};
// The footer's text of a sum of one of those fields; "-" for a sum without a value.
QString position_footer_text(std::string_view field, double sum);

// PosiDirection: short ('3') blue on light green, every other direction red on light
// red; PositionProfit: on light red, negative green on light green, zero or more red.
CellStyle position_cell_style(std::string_view field, const Value& value);

class PositionGridController : public QObject {
  Q_OBJECT

 public:
  PositionGridController(TdmData& data, Prompts& prompts, int kind, bool floating = false);
  ~PositionGridController() override;

  int kind() const { return kind_; }
  bool floating() const { return floating_; }
  Dataset& positions();
  // The grid's data source: the visible columns in order, then every other field hidden.
  DatasetTableModel& model() { return *model_; }
  // The details' data source (mdPositionDetail, every account's).
  DatasetTableModel& details_model() { return *details_model_; }

  // "市价平仓(&X)" and "查询(&Q)" show in the order accounts' docked grid only.
  bool has_close() const { return kind_ == 0 && !floating_; }

  // "PosiDirection InstrumentID Position HedgeFlag" as the grid shows them.
  QString RowDescription(int source_row) const;
  // The whole position of the row at the latest quote (its bid for a long position, its
  // ask for a short one); a refusal shows "平仓失败：" and the row description.
  void Close(int source_row);
  // The same, then an opening order the same way; a refusal shows "反手开仓失败：".
  void Reverse(int source_row);

  // The focused position: when its account or instrument differ from the last focused
  // one's, that pair's old detail rows go and 600030 is sent for it (the answer holds
  // every lot of the pair). -1: none.
  void FocusRow(int source_row);
  const std::string& focused_account() const { return focused_account_; }
  const std::string& focused_instrument() const { return focused_instrument_; }
  // Whether a detail row is a lot of the focused position: its account and instrument,
  // its side (a long position's lots were bought, a short one's sold), its hedge flag,
  // and for a row of earlier days' lots ("昨仓") those opened before the lot's trading day,
  // for a row of today's lots alone those opened on it.
  bool DetailShown(int detail_row) const;

 signals:
  void focus_changed();

 private:
  void CloseOrReverse(int source_row, bool reverse);

  TdmData& data_;
  Prompts& prompts_;
  const int kind_;
  const bool floating_;
  std::unique_ptr<DatasetTableModel> model_;
  std::unique_ptr<DatasetTableModel> details_model_;
  std::string focused_account_;
  std::string focused_instrument_;
  // What else the focused position row says of its lots.
  struct LotsOf {
    std::string direction;  // "0" bought, "1" sold; empty: either (a net position)
    std::string hedge;
    enum class Days { kAny, kEarlier, kToday } days = Days::kAny;
    bool operator==(const LotsOf&) const = default;
  };
  LotsOf focused_lots_;
};

}  // namespace terminal
