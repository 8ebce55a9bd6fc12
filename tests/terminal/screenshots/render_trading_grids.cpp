// Sample orders, trades, positions and position details for the pictures of the order,
// trade and position grids, and the floating order and position windows.
#include <QApplication>
#include <QDir>
#include <QTableView>
#include <cstdio>
#include <string>

#include "terminal/data/data_module.h"
#include "terminal/trading/order_grid_view.h"
#include "terminal/trading/position_grid_view.h"
#include "terminal/widgets/column_fit.h"
#include "terminal/widgets/prompts.h"

namespace {

using terminal::Value;

// Writes sample orders, trades, positions and position details into the datasets and photographs
// the two floating windows that show them. The order and position rows have to be filled before
// the windows are rendered, while the details are added during rendering, after a position is
// selected. Saving does not show a window; the caller shows it and processes events first, and the
// column widths are then fitted just before the grab. The sample figures agree across the
// datasets, so a changed price or volume has to be carried through to the others.
bool save_window(QWidget* widget, const QDir& folder, const QString& name) {
  // The columns fit the rows just written now, not a moment later.
  for (QTableView* view : widget->findChildren<QTableView*>()) {
    // Looks at direct children alone, so a fitter belonging to a widget nested inside the table is
    // not taken for the table's own. A table without one keeps its widths.
    auto* fitter =
        view->findChild<terminal::ColumnFitter*>(QString(), Qt::FindDirectChildrenOnly);
    if (fitter != nullptr) fitter->fit_now();
  }
  const QString path = folder.filePath(name + QStringLiteral(".png"));
  if (!widget->grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// Writes to the dataset's current row, so it belongs between append() and post().
void put(terminal::Dataset& ds, const char* field, Value v) { ds.set_value(field, std::move(v)); }

}  // namespace

// Adds the orders, with a trade for those that traded, and then the positions. Names ending in 2
// hold the rows of the followed account 000101, the others those of the order accounts.
void fill_trading_rows(TdmData& data) {
  struct Order {
    const char* dataset;
    const char* account;
    int seq;
    const char* time;
    const char* instrument;
    const char* exchange;
    const char* direction;
    const char* offset;
    double price;
    int volume;
    int traded;
    const char* status;
    const char* message;
  };
  // Directions, offsets and the numeric statuses are CTP codes: direction "0" buys and "1" sells;
  // status "0" is fully traded, "1" partly traded and still queued, "3" queued without a trade,
  // "5" cancelled.
  const Order orders[] = {
      {"mdOrder", "000201", 1, "09:01:12", "rb2701", "SHFE", "0", "0", 3505, 2, 2, "0", "全部成交"},
      {"mdOrder", "000201", 2, "09:05:40", "m2701", "DCE", "1", "0", 2815, 5, 2, "1", "部分成交"},
      {"mdOrder", "000201", 3, "09:12:03", "cu2701", "SHFE", "0", "0", 71100, 1, 0, "3", "已报入"},
      {"mdOrder", "000201", 4, "09:20:55", "rb2701", "SHFE", "1", "3", 3530, 1, 0, "5", "已撤单"},
      {"mdOrder", "000202", 5, "09:25:31", "SR701", "CZCE", "0", "0", 5400, 3, 0, "x",
       "CTP:资金不足"},
      {"mdOrder2", "000101", 1, "09:01:10", "rb2701", "SHFE", "0", "0", 3504, 10, 10, "0",
       "全部成交"},
      {"mdOrder2", "000101", 2, "09:05:38", "m2701", "DCE", "1", "0", 2815, 20, 8, "1", "部分成交"},
  };
  for (const Order& o : orders) {
    terminal::Dataset& ds = data.ds(o.dataset);
    ds.append();
    put(ds, "BrokerID", Value("9999"));
    put(ds, "InvestorID", Value(o.account));
    put(ds, "UserID", Value(o.account));
    put(ds, "BrokerOrderSeq", Value(int64_t{o.seq}));
    put(ds, "InsertDate", Value("20260302"));
    put(ds, "TradingDay", Value("20260302"));
    put(ds, "InsertTime", Value(o.time));
    put(ds, "InstrumentID", Value(o.instrument));
    put(ds, "ExchangeID", Value(o.exchange));
    put(ds, "Direction", Value(o.direction));
    put(ds, "CombOffsetFlag", Value(o.offset));
    put(ds, "CombHedgeFlag", Value("1"));
    put(ds, "LimitPrice", Value(o.price));
    put(ds, "VolumeTotalOriginal", Value(int64_t{o.volume}));
    put(ds, "VolumeTraded", Value(int64_t{o.traded}));
    // What is left of the order: 5 lots with 2 traded leave 3. The cancelled order keeps its
    // untraded lot here.
    put(ds, "VolumeTotal", Value(int64_t{o.volume - o.traded}));
    put(ds, "OrderStatus", Value(o.status));
    put(ds, "StatusMsg", Value(o.message));
    // Padded on the left with blanks, as exchanges send these ids. The number comes from the
    // sequence, 100201 for order 1, and the trade below repeats it so that the two can be matched.
    put(ds, "OrderSysID", Value("      " + std::to_string(100200 + o.seq)));
    put(ds, "RequestID", Value(int64_t{1000 + o.seq}));
    ds.post();
    // An order with nothing traded gets no trade row; its own row is already posted by now.
    if (o.traded == 0) continue;
    // The std::string makes this compare the text; two plain char pointers would be compared by
    // address.
    terminal::Dataset& trades =
        data.ds(o.dataset == std::string("mdOrder") ? "mdTrade" : "mdTrade2");
    trades.append();
    put(trades, "BrokerID", Value("9999"));
    put(trades, "InvestorID", Value(o.account));
    put(trades, "UserID", Value(o.account));
    put(trades, "BrokerOrderSeq", Value(int64_t{o.seq}));
    put(trades, "TradeID", Value("    " + std::to_string(5000 + o.seq)));
    put(trades, "OrderSysID", Value("      " + std::to_string(100200 + o.seq)));
    put(trades, "TradeDate", Value("20260302"));
    put(trades, "TradingDay", Value("20260302"));
    put(trades, "TradeTime", Value(o.time));
    put(trades, "InstrumentID", Value(o.instrument));
    put(trades, "ExchangeID", Value(o.exchange));
    put(trades, "Direction", Value(o.direction));
    put(trades, "OffsetFlag", Value(o.offset));
    put(trades, "HedgeFlag", Value("1"));
    put(trades, "Price", Value(o.price));
    // The whole traded volume goes into a single trade at the order's limit price, so order 2
    // yields one trade of 2 lots at 2815.
    put(trades, "Volume", Value(int64_t{o.traded}));
    trades.post();
  }

  struct Position {
    const char* dataset;
    const char* account;
    const char* instrument;
    const char* direction;
    const char* date;
    int position;
    int today;
    double average;
    double profit;
    double commission;
    double margin;
  };
  // In CTP's codes direction "2" is long and "3" short, date "1" is today's part and "2" the
  // earlier part. Margins are price × volume × 10 × 0.1, for example 3505 × 2 × 10 × 0.1 = 7010.
  // The rb2701 profits are reckoned from 3512: (3512 - 3480) × 3 × 10 = 960.
  const Position positions[] = {
      {"mdPosition", "000201", "rb2701", "2", "1", 2, 2, 3505, 140, 2.1, 7010},
      {"mdPosition", "000201", "rb2701", "2", "2", 3, 0, 3480, 960, 0, 10440},
      {"mdPosition", "000201", "m2701", "3", "1", 2, 2, 2815, -100, 3.0, 5630},
      {"mdPosition2", "000101", "rb2701", "2", "1", 10, 10, 3504, 800, 10.5, 35040},
      {"mdPosition2", "000101", "m2701", "3", "1", 8, 8, 2815, -400, 12, 22520},
  };
  for (const Position& p : positions) {
    terminal::Dataset& ds = data.ds(p.dataset);
    ds.append();
    put(ds, "BrokerID", Value("9999"));
    put(ds, "InvestorID", Value(p.account));
    put(ds, "InstrumentID", Value(p.instrument));
    put(ds, "PosiDirection", Value(p.direction));
    put(ds, "PositionDate", Value(p.date));
    put(ds, "HedgeFlag", Value("1"));
    put(ds, "Position", Value(int64_t{p.position}));
    put(ds, "TodayPosition", Value(int64_t{p.today}));
    // The earlier lots are the remainder: 3 - 0 = 3 for the second row, 2 - 2 = 0 for the first.
    put(ds, "YdPosition", Value(int64_t{p.position - p.today}));
    put(ds, "CashIn", Value(p.average));
    put(ds, "PositionProfit", Value(p.profit));
    put(ds, "Commission", Value(p.commission));
    put(ds, "UseMargin", Value(p.margin));
    put(ds, "PreSettlementPrice", Value(p.average - 12));
    put(ds, "TradingDay", Value("20260302"));
    // The date has to be part of the key: the two rb2701 rows of 000201 differ in nothing else and
    // become 000201rb270121 and 000201rb270122.
    put(ds, "key", Value(std::string(p.account) + p.instrument + p.direction + p.date));
    ds.post();
  }
}

// The broker's answer to the focused rb2701 positions' detail query (trading day
// 20260302: one lot of today, two of earlier days).
void fill_position_details(TdmData& data) {
  struct Detail {
    const char* trade;
    const char* opened;
    int volume;
    double price;
  };
  // These add up to the two rb2701 rows of 000201. The first is today's 2 lots at 3505, with the
  // trade id of order 1. The others make the 3 earlier lots, whose average is (3470 + 2 × 3485) /
  // 3 = 3480.
  const Detail details[] = {{"    5001", "20260302", 2, 3505},
                            {"    4811", "20260227", 1, 3470},
                            {"    4790", "20260226", 2, 3485}};
  terminal::Dataset& ds = data.ds("mdPositionDetail");
  for (const Detail& d : details) {
    ds.append();
    put(ds, "BrokerID", Value("9999"));
    put(ds, "InvestorID", Value("000201"));
    put(ds, "InstrumentID", Value("rb2701"));
    put(ds, "ExchangeID", Value("SHFE"));
    put(ds, "TradeID", Value(d.trade));
    put(ds, "OpenDate", Value(d.opened));
    put(ds, "TradingDay", Value("20260302"));
    put(ds, "Direction", Value("0"));
    put(ds, "HedgeFlag", Value("1"));
    put(ds, "Volume", Value(int64_t{d.volume}));
    put(ds, "OpenPrice", Value(d.price));
    put(ds, "Margin", Value(d.price * d.volume * 10 * 0.1));
    // Measured from the lot's own opening price: (3512 - 3505) × 2 × 10 = 140. The two older lots
    // give 420 and 540, together the 960 of their position row.
    put(ds, "PositionProfitByTrade", Value((3512 - d.price) * d.volume * 10));
    // Measured from 3498 for all lots, so it depends on the volume alone: 14 × 2 × 10 = 280. The
    // 10.0 turns the integer product into a double, like the other amounts.
    put(ds, "PositionProfitByDate", Value((3512 - 3498) * d.volume * 10.0));
    ds.post();
  }
}

bool render_trading_windows(TdmData& data, Prompts& prompts, const QDir& folder) {
  bool ok = true;
  {
    terminal::OrderGridView orders(data, prompts, 0, true);
    orders.resize(1100, 300);
    orders.show();
    // save_window grabs without showing, so the window must have handled its show and layout
    // events by now.
    QApplication::processEvents();
    ok &= save_window(&orders, folder, QStringLiteral("order_window"));
  }
  {
    terminal::PositionGridView positions(data, prompts, 0, true);
    positions.resize(1100, 420);
    positions.show();
    positions.grid()->selectRow(1);  // rb2701's earlier lots: the answer follows
    fill_position_details(data);
    // Lets the window take up the new detail rows before the columns are fitted and the picture is
    // taken.
    QApplication::processEvents();
    ok &= save_window(&positions, folder, QStringLiteral("position_window"));
  }
  return ok;
}
