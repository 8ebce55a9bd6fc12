/*
 * Turns quotes into board cells. UpdateRow finds or appends the instrument's row, works out the
 * price change, the traded volume and the bold marks against the stored quote, and then stores the
 * new one. rows_ and row_of_ must agree: the map holds each instrument's index in the vector, so a
 * removal has to renumber the rows behind it. Changes to existing rows wait in a range that
 * MarkDirty widens and FlushChanges sends, while insertions and removals are announced at once.
 * data() answers from the stored row alone.
 */
#include "terminal/trading/market_board_model.h"

#include <QFont>
#include <cstring>

#include "common/gbk.h"
#include "terminal/data/price_text.h"
#include "terminal/data/value_helpers.h"
#include "terminal/widgets/colors.h"

namespace terminal {

// The entries follow the order of BoardColumn, because headerData indexes this array with the
// column number. A new column needs its enum value, its entry here and kBoardColumnCount changed
// together, and a case in Text, without which its cells stay empty.
const std::array<BoardColumnSpec, kBoardColumnCount> kBoardColumns = {{
    {"tlcInstrumentID", "合约"},      {"tlcLastPrice", "最新价"},
    {"tlcChangePer", "涨幅"},         {"tlcChange", "涨跌"},
    {"tlcBidPrice1", "买价"},         {"tlcBidVolume1", "买量"},
    {"tlcAskPrice1", "卖价"},         {"tlcAskVolume1", "卖量"},
    {"tlcCurrVol", "现量"},           {"tlcVolume", "成交量"},
    {"tlcOpenInterest", "持仓"},      {"tlcUpperLimitPrice", "涨停"},
    {"tlcLowerLimitPrice", "跌停"},   {"tlcOpenPrice", "今开"},
    {"tlcSettlementPrice", "结算价"}, {"tlcPreSettlementPrice", "昨结"},
    {"tlcHighestPrice", "最高"},      {"tlcLowestPrice", "最低"},
    {"tlcPreClosePrice", "昨收"},     {"tlcTurnover", "成交金额"},
    {"tlcExchangeID", "交易所"},      {"tlcUpdateTime", "更新时间"},
}};

namespace {

// The board's colours (0x00BBGGRR numbers of the terminal's tables).
constexpr uint32_t kAbove = 255;                // red: above the previous settlement
constexpr uint32_t kBelow = 32768;              // green: below it
constexpr uint32_t kInstrumentText = 32896;     // olive
constexpr uint32_t kInstrumentBack = 0xF0FBFF;  // cream
// With red in the lowest byte, 14540287 is 0xDDDDFF: full red, with green and blue at 0xDD. In the
// same way 14548957 is 0xDDFFDD, full green.
constexpr uint32_t kBidBack = 14540287;         // light red
constexpr uint32_t kAskBack = 14548957;         // light green

template <size_t N>
std::string board_bytes(const char (&field)[N]) {
  // strnlen stops at the end of the array, so a field that fills all its bytes without a
  // terminating zero is still read within bounds.
  return std::string(field, strnlen(field, N));
}

// For display only: the row map is keyed by the unconverted bytes.
template <size_t N>
QString board_text_of(const char (&field)[N]) {
  return QString::fromStdString(gbk_to_utf8(board_bytes(field)));
}

// Red above the previous settlement, green below, none when equal or either has no value.
QVariant price_colour(double value, double pre_settlement) {
  // The empty result makes the delegate use the palette's text colour. With a settlement of 4000,
  // a price of 4010 gives red and 3990 green.
  if (!HasValue(value) || !HasValue(pre_settlement) || FloatEqual(value, pre_settlement)) return {};
  return color_from_bgr(value > pre_settlement ? kAbove : kBelow);
}

// A value that appears or disappears counts as a difference; two missing values do not.
bool differs(double now, double before) {
  if (HasValue(now) != HasValue(before)) return true;
  return HasValue(now) && !FloatEqual(now, before);
}

}  // namespace

MarketBoardModel::MarketBoardModel(QObject* parent) : QAbstractTableModel(parent) {
  // One shot per batch: the timer rests while nothing waits, and MarkDirty starts it again with
  // the next change.
  frame_.setSingleShot(true);
  frame_.setInterval(kFrameMs);
  connect(&frame_, &QTimer::timeout, this, &MarketBoardModel::FlushChanges);
}

int MarketBoardModel::UpdateRow(const CThostFtdcDepthMarketDataField& quote, double tick) {
  const std::string id = board_bytes(quote.InstrumentID);
  auto found = row_of_.find(id);
  const bool first = found == row_of_.end();
  int r = 0;
  if (first) {
    r = static_cast<int>(rows_.size());
    // Qt needs the insertion announced before rows_ grows. endInsertRows follows only after the
    // quote is written, so a view reading the row on that signal finds it filled in.
    beginInsertRows({}, r, r);
    rows_.emplace_back();
    rows_.back().instrument = id;
    row_of_.emplace(id, r);
  } else {
    r = found->second;
  }
  Row& row = rows_[static_cast<size_t>(r)];
  // The previous values are copied because the row is overwritten below, while the traded volume
  // and the bold marks still compare against them.
  const CThostFtdcDepthMarketDataField before = row.quote;
  const double change_before = row.change;
  const bool had_change = row.has_change;

  row.decimals = PriceDecimals(tick);
  if (!HasValue(quote.LastPrice)) {
    row.has_change = false;
  } else if (HasValue(quote.PreSettlementPrice) && quote.PreSettlementPrice > 0.001) {
    // A last price of 4050 over a settlement of 4000 gives a change of 50 and 1.25 percent. The
    // lower limit of 0.001 keeps a zero settlement out of the division.
    row.has_change = true;
    row.change = quote.LastPrice - quote.PreSettlementPrice;
    row.change_per = row.change * 100 / quote.PreSettlementPrice;
  }
  // The traded volume since the previous quote; a first quote, or one whose volume is
  // not above the last, leaves the cell as it is.
  if (!first && before.Volume > 0 && before.Volume < quote.Volume) {
    row.has_curr_vol = true;
    // Volume is a running total, so 1200 followed by 1215 shows 15.
    row.curr_vol = quote.Volume - before.Volume;
  }
  row.quote = quote;
  // The marks are worked out anew with each quote: bold lasts until the instrument's next quote,
  // not for a set time. A first quote has no predecessor and marks last, bid and ask.
  row.bold[kMarkLast] = first || differs(quote.LastPrice, before.LastPrice);
  row.bold[kMarkBid] = first || differs(quote.BidPrice1, before.BidPrice1);
  row.bold[kMarkAsk] = first || differs(quote.AskPrice1, before.AskPrice1);
  // has_change is required even for a first quote, since the cell is empty without it.
  row.bold[kMarkChange] =
      row.has_change && (!had_change || first || !FloatEqual(row.change, change_before));

  // A new row is already announced by its insertion; only a change to an existing row waits for
  // the frame.
  if (first) {
    endInsertRows();
  } else {
    MarkDirty(r);
  }
  return r;
}

bool MarketBoardModel::RemoveRow(const std::string& instrument) {
  const auto found = row_of_.find(instrument);
  if (found == row_of_.end()) return false;
  const int r = found->second;
  beginRemoveRows({}, r, r);
  rows_.erase(rows_.begin() + r);
  row_of_.erase(found);
  // The rows behind the removed one have moved up in the vector. After row 2 is removed, the
  // instrument at 5 is at 4, and without the new index its next quote would land in another
  // instrument's row.
  for (auto& [id, index] : row_of_) {
    if (index > r) --index;
  }
  if (dirty_first_ >= 0) {
    // Keep the waiting range over the rows that remain.
    dirty_first_ = std::min(dirty_first_, std::max(0, static_cast<int>(rows_.size()) - 1));
    dirty_last_ = std::min(dirty_last_, static_cast<int>(rows_.size()) - 1);
    if (dirty_last_ < dirty_first_) dirty_first_ = dirty_last_ = -1;
  }
  endRemoveRows();
  return true;
}

int MarketBoardModel::RowOf(const std::string& instrument) const {
  const auto found = row_of_.find(instrument);
  return found == row_of_.end() ? -1 : found->second;
}

std::string MarketBoardModel::InstrumentAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  return rows_[static_cast<size_t>(row)].instrument;
}

// Only the first change of a batch starts the timer. Restarting it for later ones would put the
// frame off for as long as quotes keep coming. Changes to rows 3, 7 and 1 make one range of 1 to
// 7, which also repaints the unchanged rows between them.
void MarketBoardModel::MarkDirty(int row) {
  if (dirty_first_ < 0) {
    dirty_first_ = dirty_last_ = row;
    frame_.start();
    return;
  }
  dirty_first_ = std::min(dirty_first_, row);
  dirty_last_ = std::max(dirty_last_, row);
}

void MarketBoardModel::FlushChanges() {
  // Needed for a direct call, which may come before the timer has fired.
  frame_.stop();
  if (dirty_first_ < 0) return;
  const int first = dirty_first_;
  const int last = dirty_last_;
  // Cleared before the signal, so that a change made by a receiver opens a new range and starts
  // the timer again.
  dirty_first_ = dirty_last_ = -1;
  emit dataChanged(index(first, 0), index(last, kBoardColumnCount - 1));
}

int MarketBoardModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MarketBoardModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kBoardColumnCount;
}

// Prices use the decimals stored with the row's latest quote, and the change uses them too, so it
// lines up with the last price. Derived cells stay empty until their flag says there is a value.
QString MarketBoardModel::Text(const Row& row, BoardColumn column) const {
  const CThostFtdcDepthMarketDataField& q = row.quote;
  auto price = [&](double v) { return PriceText(v, row.decimals); };
  auto whole = [](int v) { return QString::number(v); };
  switch (column) {
    case BoardColumn::kInstrumentID:
      return board_text_of(q.InstrumentID);
    case BoardColumn::kLastPrice:
      return price(q.LastPrice);
    case BoardColumn::kChangePer:
      return row.has_change ? QString::asprintf("%.2f%%", row.change_per) : QString();
    case BoardColumn::kChange:
      return row.has_change ? price(row.change) : QString();
    case BoardColumn::kBidPrice1:
      return price(q.BidPrice1);
    case BoardColumn::kBidVolume1:
      return whole(q.BidVolume1);
    case BoardColumn::kAskPrice1:
      return price(q.AskPrice1);
    case BoardColumn::kAskVolume1:
      return whole(q.AskVolume1);
    case BoardColumn::kCurrVol:
      return row.has_curr_vol ? whole(row.curr_vol) : QString();
    case BoardColumn::kVolume:
      return whole(q.Volume);
    case BoardColumn::kOpenInterest:
      return HasValue(q.OpenInterest) ? QString::asprintf("%.0f", q.OpenInterest)
                                      : QStringLiteral("-");
    case BoardColumn::kUpperLimitPrice:
      return price(q.UpperLimitPrice);
    case BoardColumn::kLowerLimitPrice:
      return price(q.LowerLimitPrice);
    case BoardColumn::kOpenPrice:
      return price(q.OpenPrice);
    case BoardColumn::kSettlementPrice:
      return price(q.SettlementPrice);
    case BoardColumn::kPreSettlementPrice:
      return price(q.PreSettlementPrice);
    case BoardColumn::kHighestPrice:
      return price(q.HighestPrice);
    case BoardColumn::kLowestPrice:
      return price(q.LowestPrice);
    case BoardColumn::kPreClosePrice:
      return price(q.PreClosePrice);
    case BoardColumn::kTurnover:
      return price(q.Turnover);
    case BoardColumn::kExchangeID:
      return board_text_of(q.ExchangeID);
    case BoardColumn::kUpdateTime:
      return board_text_of(q.UpdateTime);
  }
  return {};
}

// Volumes take the colour of the price beside them. Both change columns follow the last price's
// comparison with the settlement, so the three cells agree.
QVariant MarketBoardModel::Foreground(const Row& row, BoardColumn column) const {
  const CThostFtdcDepthMarketDataField& q = row.quote;
  const double pre = q.PreSettlementPrice;
  switch (column) {
    case BoardColumn::kInstrumentID:
      return color_from_bgr(kInstrumentText);
    case BoardColumn::kLastPrice:
    case BoardColumn::kChange:
    case BoardColumn::kChangePer:
      return price_colour(q.LastPrice, pre);
    case BoardColumn::kBidPrice1:
    case BoardColumn::kBidVolume1:
      return price_colour(q.BidPrice1, pre);
    case BoardColumn::kAskPrice1:
    case BoardColumn::kAskVolume1:
      return price_colour(q.AskPrice1, pre);
    case BoardColumn::kOpenPrice:
      return price_colour(q.OpenPrice, pre);
    case BoardColumn::kHighestPrice:
      return price_colour(q.HighestPrice, pre);
    case BoardColumn::kLowestPrice:
      return price_colour(q.LowestPrice, pre);
    default:
      return {};
  }
}

// Of the two change columns only the absolute one is marked; the percentage stays in normal
// weight.
bool MarketBoardModel::Bold(const Row& row, BoardColumn column) const {
  switch (column) {
    case BoardColumn::kInstrumentID:
      return true;
    case BoardColumn::kLastPrice:
      return row.bold[kMarkLast];
    case BoardColumn::kBidPrice1:
      return row.bold[kMarkBid];
    case BoardColumn::kAskPrice1:
      return row.bold[kMarkAsk];
    case BoardColumn::kChange:
      return row.bold[kMarkChange];
    default:
      return false;
  }
}

QVariant MarketBoardModel::data(const QModelIndex& index, int role) const {
  // The row is checked against rows_ because an index kept by a caller may be older than a
  // removal.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  const auto column = static_cast<BoardColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      return Text(row, column);
    case Qt::ForegroundRole:
      return Foreground(row, column);
    case Qt::FontRole: {
      QFont font;
      font.setBold(Bold(row, column));
      return font;
    }
    case Qt::BackgroundRole:
      switch (column) {
        case BoardColumn::kInstrumentID:
          return color_from_bgr(kInstrumentBack);
        case BoardColumn::kBidPrice1:
        case BoardColumn::kBidVolume1:
          return color_from_bgr(kBidBack);
        case BoardColumn::kAskPrice1:
        case BoardColumn::kAskVolume1:
          return color_from_bgr(kAskBack);
        default:
          return {};
      }
    case Qt::TextAlignmentRole:
      return static_cast<int>(
          Qt::AlignVCenter |
          (column == BoardColumn::kInstrumentID ? Qt::AlignLeft : Qt::AlignRight));
    case kInstrumentRole:
      return board_text_of(row.quote.InstrumentID);
    default:
      return {};
  }
}

QVariant MarketBoardModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kBoardColumnCount)
    return {};
  return QString::fromUtf8(kBoardColumns[static_cast<size_t>(section)].caption);
}

}  // namespace terminal
