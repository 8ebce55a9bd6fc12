// Orders written into the terminal's order table as the dispatcher writes them: 10,000
// records, half updates of orders already in the table and half new orders, each found by
// its key (BrokerOrderSeq, InvestorID), edited or appended, and posted, with the table's
// indexes, its newest-first order and a table model attached (every post reaches the
// model as a row insert or change). Once into a table of 1,000 orders, once into one of
// 50,000. The figure is the large table, its baseline the small one: the time per record
// must stay within 2x, so no step scans the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "bench/bench_compare.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/data/field_catalogue.h"

namespace {

using corvane::bench::Better;
using terminal::Dataset;
using terminal::Value;

constexpr int kWrites = 10000;
const char* const kInvestors[] = {"900001", "900002", "900003"};

std::string time_text(int second) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", 9 + second / 3600 % 14, second / 60 % 60,
                second % 60);
  return buf;
}

std::vector<Value> order(const Dataset& ds, int seq) {
  std::vector<Value> v(static_cast<size_t>(ds.field_count()));
  auto set = [&](const char* f, Value value) {
    v[static_cast<size_t>(ds.field_index(f))] = std::move(value);
  };
  set("BrokerID", "9999");
  set("InvestorID", kInvestors[seq % 3]);
  set("InstrumentID", seq % 2 ? "rb2505" : "m2509");
  set("OrderRef", std::to_string(seq));
  set("Direction", seq % 2 ? "0" : "1");
  set("CombOffsetFlag", "0");
  set("LimitPrice", 3500.0 + seq % 50);
  set("VolumeTotalOriginal", int64_t{1 + seq % 5});
  set("InsertTime", time_text(seq / 4));
  set("OrderStatus", "3");
  set("BrokerOrderSeq", int64_t{seq});
  return v;
}

void keyed_writes(benchmark::State& state, int rows) {
  auto ds = terminal::make_catalogue_dataset("mdOrder");
  ds->add_index("key", {"BrokerOrderSeq", "InvestorID"}, true);
  ds->add_index("BrokerOrderSeq", {"BrokerOrderSeq"});
  ds->add_index("InsertTime", {"InsertTime"});
  ds->add_index("InvestorID", {"InvestorID"});
  ds->set_sort({{"InsertTime", true}});
  std::vector<std::vector<Value>> records;
  for (int seq = 1; seq <= rows; ++seq) records.push_back(order(*ds, seq));
  ds->load_records(std::move(records));
  terminal::DatasetTableModel model(*ds, "dsOrder");

  std::mt19937 random(7);
  int next_seq = rows + 1;
  const int status = ds->field_index("OrderStatus");
  const int traded = ds->field_index("VolumeTraded");
  const int update_time = ds->field_index("UpdateTime");
  for (auto _ : state) {
    for (int i = 0; i < kWrites; ++i) {
      bool update = i % 2 == 0;
      int seq = update ? 1 + static_cast<int>(random() % static_cast<unsigned>(rows)) : next_seq++;
      if (ds->locate({"BrokerOrderSeq", "InvestorID"}, {int64_t{seq}, kInvestors[seq % 3]})) {
        ds->edit();
        ds->set_value(status, "0");
        ds->set_value(traded, int64_t{1});
        ds->set_value(update_time, time_text(seq / 4 + 1));
      } else {
        ds->append();
        std::vector<Value> v = order(*ds, seq);
        for (int f = 0; f < ds->field_count(); ++f) {
          if (!terminal::is_null(v[static_cast<size_t>(f)]))
            ds->set_value(f, v[static_cast<size_t>(f)]);
        }
      }
      if (!ds->post()) state.SkipWithError("post refused");
    }
  }
  state.SetItemsProcessed(state.iterations() * kWrites);
  state.counters["rows_after"] = ds->record_count();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("KeyedWritesInto1000Orders", keyed_writes, 1000)
      ->Iterations(1)
      ->Repetitions(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("KeyedWritesInto50000Orders", keyed_writes, 50000)
      ->Iterations(1)
      ->Repetitions(5)
      ->Unit(benchmark::kMillisecond);
  return corvane::bench::run_and_compare(
      argc, argv,
      {{"order table writes per record, 50,000 rows against 1,000", "KeyedWritesInto50000Orders",
        "KeyedWritesInto1000Orders", "real_time", Better::kLower, 2.0}});
}
