// MarketBoardModel: the market board's rows, one per instrument, in the order their first
// quotes came. A quote changes its row in place; rows are found by a hash of the
// instrument. Views learn of changes once per frame: changed rows are collected and one
// dataChanged over their range goes out when the 40 ms frame timer fires (or at
// FlushChanges), never a reset, so selection and scrolling stay.
//
// What a cell shows (its text, colour, weight, background and alignment) is answered by
// data(); the board's delegate only paints it.
//
// GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QTimer>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/ctp/ctp_fields.h"

namespace terminal {

// The board's columns, in display order.
enum class BoardColumn {
  kInstrumentID,
  kLastPrice,
  kChangePer,
  kChange,
  kBidPrice1,
  kBidVolume1,
  kAskPrice1,
  kAskVolume1,
  kCurrVol,
  kVolume,
  kOpenInterest,
  kUpperLimitPrice,
  kLowerLimitPrice,
  kOpenPrice,
  kSettlementPrice,
  kPreSettlementPrice,
  kHighestPrice,
  kLowestPrice,
  kPreClosePrice,
  kTurnover,
  kExchangeID,
  kUpdateTime,
};
constexpr int kBoardColumnCount = 22;

struct BoardColumnSpec {
  const char* name;     // "tlcLastPrice"
  const char* caption;  // "最新价"
};
extern const std::array<BoardColumnSpec, kBoardColumnCount> kBoardColumns;

class MarketBoardModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The instrument's id (UTF-8) of a row, under this role.
  static constexpr int kInstrumentRole = Qt::UserRole + 1;
  // The frame: changes reach the views at most this often.
  static constexpr int kFrameMs = 40;

  explicit MarketBoardModel(QObject* parent = nullptr);

  // Writes a quote into its instrument's row (adding the row for a first quote); tick is
  // the instrument's price tick (0: none). Returns the row.
  int UpdateRow(const CThostFtdcDepthMarketDataField& quote, double tick);
  // Removes the instrument's row; false when it has none.
  bool RemoveRow(const std::string& instrument);
  // The row of an instrument (GBK bytes as the quote carries it); -1 when none.
  int RowOf(const std::string& instrument) const;
  std::string InstrumentAt(int row) const;
  // Sends the changes collected since the last frame now.
  void FlushChanges();
  // Rows changed since the last frame (waiting for the next one).
  bool ChangesPending() const { return dirty_first_ >= 0; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  // The columns marked bold while their value differs from the previous quote's.
  enum Marked { kMarkLast, kMarkBid, kMarkAsk, kMarkChange, kMarkCount };

  struct Row {
    std::string instrument;  // GBK bytes, the hash's key
    CThostFtdcDepthMarketDataField quote{};
    int decimals = -1;
    bool has_change = false;  // the change columns have a value
    double change = 0;
    double change_per = 0;
    bool has_curr_vol = false;
    int curr_vol = 0;
    std::array<bool, kMarkCount> bold{};
  };

  QString Text(const Row& row, BoardColumn column) const;
  QVariant Foreground(const Row& row, BoardColumn column) const;
  bool Bold(const Row& row, BoardColumn column) const;
  void MarkDirty(int row);

  std::vector<Row> rows_;
  std::unordered_map<std::string, int> row_of_;
  int dirty_first_ = -1;
  int dirty_last_ = -1;
  QTimer frame_;
};

}  // namespace terminal
