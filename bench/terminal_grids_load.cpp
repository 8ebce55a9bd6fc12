// The order, trade and position grids under a burst: 2000 order returns, 2000 trade
// returns and 300 position records of 10 accounts, evenly within one second from a
// library thread into the bridge's callback, through the dispatcher into mdOrder, mdTrade
// and mdPosition, with the order accounts' order grid ("挂单" on), trade grid and position
// grid (footer on) shown offscreen at 1280x800.
// - figure: the GUI thread's busy ms over the run (to the last row shown; its CPU ms
//   beside it) and the time from the last record's callback to the last row in the grids.
// - baseline: the same records handed to the callback on the GUI thread all at once, so
//   the dispatcher writes them into the datasets as one batch: its busy ms and the time
//   from the first record to the last row in the grids.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/gui_busy_meter.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "terminal/bridge/fut_rsp_manager.h"
#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "terminal/trading/order_grid_view.h"
#include "terminal/trading/position_grid_view.h"
#include "terminal/trading/trade_grid_view.h"
#include "terminal/widgets/prompts.h"

namespace {

using corvane::bench::BusyMeter;
using corvane::bench::NowNs;

constexpr int kAccounts = 10;
constexpr int kOrders = 2000;
constexpr int kTrades = 2000;
constexpr int kPositions = 300;       // 10 accounts x 15 instruments x 2 directions
constexpr char kStatuses[] = "3105";  // '3' and '1' are working: half the orders show

class SilentPrompts : public Prompts {
 public:
  void Information(const QString&, const QString&) override {}
  void Warning(const QString&, const QString&) override {}
  void Error(const QString&, const QString&) override {}
  bool Question(const QString&, const QString&) override { return true; }
  bool RetryOrGiveUp(QWidget*, const QString&, const QString&) override { return false; }
};

LibraryLink QuietLink() {
  LibraryLink link;
  link.Fut_Request = [](st_cpack*) { return 0; };
  static std::atomic<int> next_id{1};
  link.Fut_GetNextRequestID = [] { return next_id.fetch_add(1); };
  return link;
}

std::string Account(int i) { return std::to_string(80001 + i % kAccounts); }
std::string Instrument(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "rb27%02d", i % 15);
  return id;
}

// The burst's records in sending order: orders, trades and positions interleaved.
std::vector<st_cpack> Burst() {
  std::vector<st_cpack> records;
  const int total = kOrders + kTrades + kPositions;
  records.reserve(total);
  int order = 0, trade = 0, position = 0;
  for (int k = 0; k < total; ++k) {
    st_cpack r;
    clear_cpack(r);
    r.rec_count = 1;
    r.success = 1;
    const int slot = k % 43;  // 20 orders, 20 trades and 3 positions in every 43 records
    if (slot < 20 && order < kOrders) {
      CThostFtdcOrderField o{};
      copy_field(o.BrokerID, "9999");
      copy_field(o.InvestorID, Account(order).c_str());
      copy_field(o.UserID, Account(order).c_str());
      copy_field(o.InstrumentID, Instrument(order).c_str());
      copy_field(o.ExchangeID, "SHFE");
      copy_field(o.InsertDate, "20261217");
      copy_field(o.InsertTime, "09:30:00");
      o.BrokerOrderSeq = order + 1;
      o.Direction = order % 2 ? '1' : '0';
      o.CombOffsetFlag[0] = '0';
      o.CombHedgeFlag[0] = '1';
      o.LimitPrice = 3500 + order % 50;
      o.VolumeTotalOriginal = 2;
      o.OrderStatus = kStatuses[order % 4];
      r.rt = TID_OnRtnOrder;
      put_body(r, o);
      ++order;
    } else if (slot < 40 && trade < kTrades) {
      CThostFtdcTradeField t{};
      copy_field(t.BrokerID, "9999");
      copy_field(t.InvestorID, Account(trade).c_str());
      copy_field(t.UserID, Account(trade).c_str());
      copy_field(t.InstrumentID, Instrument(trade).c_str());
      copy_field(t.ExchangeID, "SHFE");
      std::snprintf(t.TradeID, sizeof t.TradeID, "%12d", trade + 1);
      std::snprintf(t.OrderSysID, sizeof t.OrderSysID, "%12d", trade + 1);
      copy_field(t.TradeDate, "20261217");
      copy_field(t.TradeTime, "09:30:00");
      t.BrokerOrderSeq = trade + 1;
      t.Direction = trade % 2 ? '1' : '0';
      t.OffsetFlag = '0';
      t.HedgeFlag = '1';
      t.Price = 3500 + trade % 50;
      t.Volume = 1;
      r.rt = TID_OnRtnTrade;
      put_body(r, t);
      ++trade;
    } else if (position < kPositions) {
      CThostFtdcInvestorPositionField p{};
      copy_field(p.BrokerID, "9999");
      copy_field(p.InvestorID, Account(position / 30).c_str());
      copy_field(p.InstrumentID, Instrument(position / 2).c_str());
      p.PosiDirection = position % 2 ? '3' : '2';
      p.PositionDate = '1';
      p.HedgeFlag = '1';
      p.Position = 1 + position % 5;
      p.TodayPosition = p.Position;
      p.PositionProfit = (position % 7 - 3) * 100.0;
      p.PositionCost = 35000.0 * p.Position;
      r.rt = TID_ReqQryInvestorPosition;
      put_body(r, p);
      ++position;
    } else {
      continue;
    }
    records.push_back(r);
  }
  return records;
}

// The data module, the dispatcher and the three grids shown; Done() is true once every
// row is in its grid, and done_ns the time that was first seen.
struct Grids {
  corvane::bench::BenchFolder folder;
  LibraryLink link = QuietLink();
  TIniOptions options;
  SilentPrompts prompts;
  std::unique_ptr<TdmData> dm;
  std::unique_ptr<TFrmDataMonitor> monitor;
  std::unique_ptr<terminal::OrderGridView> orders;
  std::unique_ptr<terminal::TradeGridView> trades;
  std::unique_ptr<terminal::PositionGridView> positions;
  int64_t done_ns = 0;
  QEventLoop* running = nullptr;  // RunUntilDone's loop while it runs

  Grids() {
    folder.enter();
    dm = std::make_unique<TdmData>(folder.path(), link, options);
    for (int i = 0; i < kAccounts; ++i) dm->OrderAccounts.insert(Account(i));
    monitor = std::make_unique<TFrmDataMonitor>(*dm);
    st_cpack login;
    clear_cpack(login);
    login.rt = TID_SvcLogin;
    login.success = 1;
    login.rec_count = 1;
    FutRspCallback(&login);
    while (!dm->ServiceLoggedIn) QCoreApplication::processEvents();
    orders = std::make_unique<terminal::OrderGridView>(*dm, prompts, 0);
    trades = std::make_unique<terminal::TradeGridView>(*dm, prompts, 0);
    positions = std::make_unique<terminal::PositionGridView>(*dm, prompts, 0);
    orders->filter_button(1)->click();  // "挂单"
    for (QWidget* w : {static_cast<QWidget*>(orders.get()), static_cast<QWidget*>(trades.get()),
                       static_cast<QWidget*>(positions.get())}) {
      w->resize(1280, 800);
      w->show();
    }
    for (QSortFilterProxyModel* shown : {orders->proxy(), trades->proxy(), positions->proxy()}) {
      auto check = [this] {
        if (done_ns != 0 || !Done()) return;
        done_ns = NowNs();
        if (running != nullptr) running->quit();
      };
      QObject::connect(shown, &QAbstractItemModel::rowsInserted, check);
      QObject::connect(shown, &QAbstractItemModel::modelReset, check);
      QObject::connect(shown, &QAbstractItemModel::layoutChanged, check);
    }
    QCoreApplication::processEvents();
  }
  ~Grids() {
    positions.reset();
    trades.reset();
    orders.reset();
    monitor.reset();
    dm.reset();
  }
  bool Done() const {
    return orders->proxy()->rowCount() == kOrders / 2 && trades->proxy()->rowCount() == kTrades &&
           positions->proxy()->rowCount() == kPositions;
  }
  // Runs the event loop until every row is shown. No timer of its own: the GUI thread
  // wakes for the records and the grids' own work only.
  void RunUntilDone() {
    if (done_ns != 0) return;
    QEventLoop loop;
    running = &loop;
    loop.exec();
    running = nullptr;
  }
};

void BM_GridsBurstWithinASecond(benchmark::State& state) {
  const std::vector<st_cpack> burst = Burst();
  for (auto _ : state) {
    Grids grids;
    BusyMeter meter;
    std::atomic<int64_t> last_sent{0};
    const int64_t start = NowNs();
    meter.Start();
    std::thread source([&] {
      const int64_t spacing = 1000000000LL / static_cast<int64_t>(burst.size());
      const auto begin = std::chrono::steady_clock::now();
      for (size_t k = 0; k < burst.size(); ++k) {
        std::this_thread::sleep_until(begin +
                                      std::chrono::nanoseconds(spacing * static_cast<int64_t>(k)));
        st_cpack record = burst[k];
        FutRspCallback(&record);
      }
      last_sent = NowNs();
    });
    grids.RunUntilDone();
    double cpu = 0;
    const int64_t window = grids.done_ns - start;
    const double busy_per_s = meter.Stop(window, &cpu);
    source.join();
    const double seconds = static_cast<double>(window) / 1e9;
    state.counters["busy_ms"] = busy_per_s * seconds;
    state.counters["cpu_ms"] = cpu * seconds;
    state.counters["last_row_ms"] = static_cast<double>(grids.done_ns - last_sent.load()) / 1e6;
  }
}

void BM_GridsOneBatch(benchmark::State& state) {
  const std::vector<st_cpack> burst = Burst();
  for (auto _ : state) {
    Grids grids;
    BusyMeter meter;
    const int64_t start = NowNs();
    meter.Start();
    for (const st_cpack& r : burst) {
      st_cpack record = r;
      FutRspCallback(&record);
    }
    grids.RunUntilDone();
    double cpu = 0;
    const int64_t window = grids.done_ns - start;
    const double busy_per_s = meter.Stop(window, &cpu);
    const double seconds = static_cast<double>(window) / 1e9;
    state.counters["busy_ms"] = busy_per_s * seconds;
    state.counters["cpu_ms"] = cpu * seconds;
    state.counters["last_row_ms"] = static_cast<double>(window) / 1e6;
  }
}

BENCHMARK(BM_GridsOneBatch)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridsBurstWithinASecond)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
