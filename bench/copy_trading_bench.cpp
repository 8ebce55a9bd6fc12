// "开始跟单" over many links: 50 order accounts with 10 links each (500 links).
// - figure: CopyTradingController::StartFollowing over the data module's mdAccountInfo and
//   mdGD (the orphan check, the run states written, every 900200 filled from its row, then
//   the 50 900201), into an STGF_Request that copies each record.
// - baseline: the same 550 records filled by the same field assignments from plain structs
//   holding the rows' values, into the same STGF_Request.
// Time per start (real_time); the user waits for it with the view frozen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "common/gbk.h"
#include "gateway/type_codes.h"
#include "terminal/copytrading/copy_trading_controller.h"
#include "terminal/data/data_module.h"
#include "terminal/widgets/prompts.h"

namespace {

using terminal::Dataset;
using terminal::Value;

// 50 accounts with 10 links make 500 parameter records, plus one start record per account: 550.
constexpr int kAccounts = 50;
constexpr int kLinksPerAccount = 10;

// Answers in place of dialogs, so nothing waits for input: questions get yes, and an offer to
// retry is declined, which ends the attempt.
class SilentPrompts : public Prompts {
 public:
  void Information(const QString&, const QString&) override {}
  void Warning(const QString&, const QString&) override {}
  void Error(const QString&, const QString&) override {}
  bool Question(const QString&, const QString&) override { return true; }
  bool RetryOrGiveUp(QWidget*, const QString&, const QString&) override { return false; }
};

// The records of the current start, shared by both benchmarks through QuietLink's STGF_Request.
// Each iteration clears it first; clear() keeps the capacity, so the reserved space serves every
// iteration.
std::vector<st_cpack>& sent() {
  static std::vector<st_cpack> records;
  return records;
}

// A link whose requests succeed without a library behind them. The request id counter is static,
// so ids keep growing across the links made here instead of starting again at 1.
LibraryLink QuietLink() {
  LibraryLink link;
  link.Fut_Request = [](st_cpack*) { return 0; };
  link.Fut_GetNextRequestID = [] {
    static int next = 1;
    return next++;
  };
  link.STGF_Request = [](st_cpack* pack) {
    // Copied by value: the baseline refills one st_cpack for every record, so a stored pointer
    // would show the last record everywhere.
    sent().push_back(*pack);
    return 0;
  };
  return link;
}

// A prefix digit and five digits: numbered('8', 7) is "800007". Accounts begin with 8 and samples
// with 9, so the two sets cannot overlap, while each account follows the same ten samples,
// "900000" to "900009".
std::string numbered(char first, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%05d", first, n);
  return text;
}
std::string account_name(int a) { return numbered('8', a); }
std::string sample_name(int l) { return numbered('9', l); }

// The values of one link as plain fields: what the baseline fills its records from.
struct PlainLink {
  // The baseline fills this by position, so the order of the fields must match its initialiser:
  // six strings, thirteen ints, then the ratio.
  std::string account, sample, sides, price_mode, instruments, excluded;
  int direction, run_state, vol, open_mode, open_ticks, open_interval, open_reorder, close_mode,
      close_ticks, close_interval, close_reorder, open_limit, close_limit;
  double ratio;
};

void BM_StartFollowingFiveHundredLinks(benchmark::State& state) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp ? tmp : "/tmp") + "/corvane_copy_trading_bench_XXXXXX";
  if (!mkdtemp(folder.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  // Added after mkdtemp, whose template has to end in the X's.
  folder += "/";
  LibraryLink link = QuietLink();
  TIniOptions options;
  SilentPrompts prompts;
  {
    // The inner scope destroys the controller and then the data module before the folder they were
    // given is deleted.
    TdmData data(folder, link, options);
    Dataset& accounts = data.ds("mdAccountInfo");
    Dataset& links = data.ds("mdGD");
    for (int a = 0; a < kAccounts; ++a) {
      accounts.append();
      accounts.set_value("accno", Value(account_name(a)));
      accounts.post();
      // The links are appended while their account is the row last posted. Just the sample and the
      // instruments are set; the other columns stay as the dataset makes them.
      for (int l = 0; l < kLinksPerAccount; ++l) {
        links.append();
        links.set_value("follow_accountid", Value(sample_name(l)));
        links.set_value("instrument", Value("rb,m,IF"));
        links.post();
      }
    }
    terminal::CopyTradingController controller(data, link, prompts, false);
    // Room for twice the 550 records of a start, so that growing the vector does not enter the
    // timing.
    sent().reserve((kAccounts * kLinksPerAccount + kAccounts) * 2);
    for (auto _ : state) {
      sent().clear();
      if (!controller.StartFollowing()) state.SkipWithError("start refused");
      // Stopping is needed so that the next iteration starts from a stopped state, but it is not
      // part of what the user waits for, so the clock is halted around it.
      state.PauseTiming();
      controller.StopFollowing();
      state.ResumeTiming();
    }
    // Read after the last StopFollowing, which ran since the last clear, hence the one taken off.
    // The number to hold it against is the baseline's own counter, 550.
    state.counters["records"] = static_cast<double>(sent().size() - 1);
    data.EmptyAccountsForRun();
  }
  std::string remove = "rm -rf '" + folder + "'";
  if (std::system(remove.c_str()) != 0) state.SkipWithError("cannot remove the folder");
}

void BM_PlainStartRecords(benchmark::State& state) {
  LibraryLink link = QuietLink();
  std::vector<PlainLink> rows;
  // Rows of one account lie next to each other; the test for an account's first row below depends
  // on it.
  for (int a = 0; a < kAccounts; ++a) {
    for (int l = 0; l < kLinksPerAccount; ++l) {
      rows.push_back(PlainLink{account_name(a),
                               sample_name(l),
                               "跟双向",
                               "限价",
                               "rb,m,IF",
                               "",
                               1,
                               1,
                               0,
                               2,
                               0,
                               5,
                               20,
                               2,
                               0,
                               5,
                               20,
                               3,
                               3,
                               1.0});
    }
  }
  std::vector<std::string> starts;
  for (int a = 0; a < kAccounts; ++a) starts.push_back(account_name(a));
  const std::string key = "|1";
  sent().reserve((rows.size() + starts.size()) * 2);
  // One record reused throughout; clear_cpack before each filling keeps a field of the previous
  // record from showing up in the next.
  st_cpack r;
  for (auto _ : state) {
    sent().clear();
    // Emptied for every start, so the very first row counts as a new account again.
    std::string previous;
    for (PlainLink& row : rows) {
      row.run_state = 1;
      clear_cpack(r);
      r.rt = TID_GDSetParam;
      r.rid = static_cast<uint32_t>(link.Fut_GetNextRequestID());
      // 1 on the first link of an account and 0 on its other nine: rows 0, 10, 20 and so on, 50 of
      // the 500.
      r.success = row.account != previous ? 1 : 0;
      previous = row.account;
      r.more = 1;
      st_cpack_body& b = r.body;
      put_gbk(b.sname, row.account);
      put_gbk(b.sname2, row.sample);
      b.lsafe_level = row.direction;
      b.lwithdraw_flag = row.run_state;
      b.lvol0 = row.vol;
      b.damt0 = row.ratio;
      b.lvol1 = row.open_mode;
      b.lvol2 = row.open_ticks;
      b.lvol3 = row.open_interval;
      b.lvol4 = row.open_reorder;
      b.lvol6 = row.close_mode;
      b.lvol7 = row.close_ticks;
      b.lvol8 = row.close_interval;
      b.lvol9 = row.close_reorder;
      // The text comparisons belong to the measured work. With these rows "限价" gives 0 here, and
      // "跟双向" matches neither side below and gives 0 too.
      b.lvol10 = row.price_mode == "市价" ? 1 : 0;
      b.lvol11 = row.open_limit;
      b.lvol12 = row.close_limit;
      b.lbank_acc_type2 = row.sides == "只跟多" ? 1 : row.sides == "只跟空" ? 2 : 0;
      b.lbank_acc_type = 1;
      b.lsafe_level2 = 0;
      put_gbk(b.vsvarstr1, key);
      put_gbk(b.vsvarstr2, row.instruments);
      put_gbk(b.vsvarstr3, row.excluded);
      link.STGF_Request(&r);
    }
    // The start records follow after the parameters of every account, not after each account's
    // own, in the order the figure's path is described with.
    for (const std::string& account : starts) {
      clear_cpack(r);
      r.rt = TID_GDStart;
      r.rid = static_cast<uint32_t>(link.Fut_GetNextRequestID());
      r.success = 1;
      put_gbk(r.body.sname, account);
      link.STGF_Request(&r);
    }
    // Makes the stored records count as used, so the compiler cannot drop the work that filled
    // them.
    benchmark::DoNotOptimize(sent().data());
  }
  state.counters["records"] = static_cast<double>(sent().size());
}

// Both need the same unit, since their ratio is taken from the times as reported. Three
// repetitions give the comparison a middle value.
BENCHMARK(BM_StartFollowingFiveHundredLinks)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_PlainStartRecords)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which reads it when constructed. The final 0 leaves a platform
  // already chosen in the environment alone; otherwise no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // A baseline of 0.2 ms allows a start of up to 1 ms; 0.9 ms would print a ratio of 4.50 and
  // pass.
  return corvane::bench::run_and_compare(
      argc, argv,
      {{"copy trading: start of 500 links (time per start)", "BM_StartFollowingFiveHundredLinks",
        "BM_PlainStartRecords", "real_time", corvane::bench::Better::kLower, 5.0}});
}
