// The data module's loss/profit guard of the order accounts.
#include <QVariant>
#include <cmath>

#include "terminal/data/data_module.h"
#include "terminal/data/value_helpers.h"

using terminal::Bookmark;
using terminal::Dataset;
using terminal::Value;

namespace {

// Restores a dataset's cursor when it goes.
class ForcedCloseCursorKeeper {
 public:
  // Takes the mark on construction, so it has to be built before the loop's first move_to. The
  // dataset is held by reference and must outlive it.
  explicit ForcedCloseCursorKeeper(Dataset& ds) : ds_(ds), mark_(ds.bookmark()) {}
  ~ForcedCloseCursorKeeper() {
    // A mark of 0 is taken as no row to return to; the cursor then stays where the loop left it.
    if (mark_ != 0) ds_.goto_bookmark(mark_);
  }

 private:
  Dataset& ds_;
  Bookmark mark_;
};

QVariant forced_close_variant(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<qlonglong>(*i);
  if (const auto* s = std::get_if<std::string>(&v)) return QString::fromStdString(*s);
  return QVariant();
}

// An empty string counts as unset, like null. The number 0 does not, so a threshold of 0 is a
// working rule.
bool empty_value(const Value& v) {
  if (terminal::is_null(v)) return true;
  const auto* s = std::get_if<std::string>(&v);
  return s && s->empty();
}

}  // namespace

// Compares each funds row with its account's rule: str0 picks the profit figure, str1 the side,
// dbl0 the threshold. With PositionProfit at -5200, the sign < and a threshold of -5000 the
// account is acted on; at exactly -5000 it is not, as both comparisons are strict.
void TdmData::CheckForcedClose() {
  Dataset& funds = ds("mdTradingAccount");
  if (funds.is_empty()) return;
  Dataset& accounts = ds("mdAccountInfo");
  ForcedCloseCursorKeeper keep(funds);
  for (int r = 0; r < funds.record_count(); ++r) {
    funds.move_to(r);
    const std::string account = funds.as_string("AccountID");
    const Value condition = accounts.lookup("accno", Value(account), "str0");
    const Value op = accounts.lookup("accno", Value(account), "str1");
    const Value threshold_value = accounts.lookup("accno", Value(account), "dbl0");
    // An account without a rule is not guarded; the accounts after it still are.
    if (empty_value(condition) || empty_value(op) || empty_value(threshold_value)) continue;
    const std::string& rule = std::get<std::string>(condition);
    double value = 0;
    if (rule == "平仓盈亏") {
      value = funds.as_double("CloseProfit");
    } else if (rule == "持仓盈亏") {
      value = funds.as_double("PositionProfit");
    } else if (rule == "平仓+持仓盈亏") {
      value = funds.as_double("CloseProfit") + funds.as_double("PositionProfit");
    } else {
      continue;  // no rule this program knows
    }
    const double threshold = VarToFloatDef(forced_close_variant(threshold_value));
    const std::string& sign = std::get<std::string>(op);
    // A result within 0.001 of zero does not trigger; otherwise an account with no profit or loss
    // would meet a rule such as < 100.
    const bool act = std::fabs(value) > 0.001 &&
                     ((sign == ">" && value > threshold) || (sign == "<" && value < threshold));
    if (!act) continue;
    // Orders first; the positions in a later pass, once nothing is left to cancel.
    if (CancelAccountOrders(account) == 0) CloseAccountPositions(account);
  }
}

// Returns how many cancel requests were taken, not how many orders are gone. CheckForcedClose
// leaves the positions alone while this is above 0.
int TdmData::CancelAccountOrders(const std::string& account) {
  Dataset& orders = ds("mdOrder");
  ForcedCloseCursorKeeper keep(orders);
  int taken = 0;
  for (int r = 0; r < orders.record_count(); ++r) {
    orders.move_to(r);
    if (orders.as_string("InvestorID") != account) continue;
    if (Requests().CancelOrder(orders)) ++taken;
  }
  return taken;
}

void TdmData::CloseAccountPositions(const std::string& account) {
  Dataset& positions = ds("mdPosition");
  ForcedCloseCursorKeeper keep(positions);
  for (int r = 0; r < positions.record_count(); ++r) {
    positions.move_to(r);
    if (positions.as_string("InvestorID") != account) continue;
    // Volume 0 takes the whole row, and price 0 lets CloseOrReverse pick the price from the latest
    // quote.
    Requests().CloseOrReverse(positions, 0, false, 0);
  }
}
