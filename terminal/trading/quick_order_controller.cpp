/*
 * Keeps one instrument's quotes as ladder rows and turns clicks on cells into orders.
 * SwitchInstrument moves the listener and the subscription, then feeds the latest known quote
 * through ApplyQuote, the same path live quotes take from event(). ApplyQuote lays out the rows
 * with BuildRows and shifts quote_ into previous_; Cell compares the two to show volume changes.
 * Click and DoubleClick lead to OrderFromCell, which sends to the accounts TargetAccounts picks.
 * Close is final: afterwards switching and activating do nothing.
 */
#include "terminal/trading/quick_order_controller.h"

#include <QEvent>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "common/clock.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/rtn_data_command.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/data_module.h"
#include "terminal/data/ini_options.h"
#include "terminal/data/price_text.h"

namespace terminal {

// Indexed by LadderColumn, so the order here must follow that enum.
const std::array<const char*, kLadderColumns> QuickOrderController::kCaptions = {
    "平今", "买平", "买开", "价格", "卖开", "卖平", "平今"};

namespace {

// Prices are sums of ticks in floating point, so equality is tested within this distance; a tick
// has to be well above it for neighbouring rows to stay distinct.
constexpr double kTolerance = 0.00001;

bool same(double a, double b) { return std::fabs(a - b) < kTolerance; }

// A quote side that is a price: a value above 0 (the API's "no value" and 0 are none).
bool usable(double price) { return HasValue(price) && price > kTolerance; }

// The exchanges whose positions of today close only with their own offset flag '3'.
bool closes_today_apart(const std::string& exchange) {
  return exchange == "SHFE" || exchange == "INE" || exchange == "A" || exchange == "F3";
}

// Uses the CTP codes: direction '0' buys and '1' sells; offset '0' opens, '1' closes and '3'
// closes today's position.
struct CellOrder {
  char direction;
  char offset;
};

// The order a column places; nothing for the price column.
std::optional<CellOrder> order_of_column(int column) {
  // The ask column sells to open and the bid column buys to open, so a click joins the side whose
  // volume the column shows.
  switch (column) {
    case kAskSize:
      return CellOrder{'1', '0'};
    case kBidSize:
      return CellOrder{'0', '0'};
    case kBuyClose:
      return CellOrder{'0', '1'};
    case kBuyCloseToday:
      return CellOrder{'0', '3'};
    case kSellClose:
      return CellOrder{'1', '1'};
    case kSellCloseToday:
      return CellOrder{'1', '3'};
    default:
      return std::nullopt;
  }
}

// The length is bounded by the array, so an id that fills it without a terminating zero is still
// read correctly.
std::string id_of(const CThostFtdcDepthMarketDataField& quote) {
  return std::string(quote.InstrumentID, strnlen(quote.InstrumentID, sizeof quote.InstrumentID));
}

}  // namespace

// A negative number brings its own sign while a rise needs the plus added: -3 gives "-3", 3 gives
// "+3".
std::optional<VolumeChangeMark> volume_change_mark(int change) {
  if (change == 0) return std::nullopt;
  if (change < 0) return VolumeChangeMark{QString::number(change), QuickOrderController::kDown};
  return VolumeChangeMark{QStringLiteral("+%1").arg(change), QuickOrderController::kUp};
}

// The object's address makes the subscription key unique among living ladders. rows_ is sized from
// row_target_, which works because row_target_ is declared before it. A saved size outside 1 to
// 10000 is brought into that range.
QuickOrderController::QuickOrderController(TdmData& data, TIniOptions& options,
                                           TFutRspManager* bridge, QObject* parent)
    : QObject(parent),
      data_(data),
      options_(options),
      bridge_(bridge),
      key_(std::to_string(reinterpret_cast<quintptr>(this))),
      params_(data),
      rows_(static_cast<size_t>(row_target_)),
      size_(std::clamp(options.default_size, 1, 10000)),
      single_click_(options.single_click) {}

// The listener goes first, so no record is taken for a ladder being torn down. Close returns at
// once if the window has already closed it, so the unregistering is repeated here.
QuickOrderController::~QuickOrderController() {
  listener_.reset();
  Close();
  data_.UnregisterQuickOrder(this);
}

bool QuickOrderController::event(QEvent* e) {
  if (e->type() == select_instrument_event_type()) {
    // The instrument is read when the event is handled, not when it was posted, so several waiting
    // selections all lead to the newest one.
    SwitchInstrument(QString::fromStdString(data_.CurrentInstrument));
    emit changed();
    return true;
  }
  if (e->type() != rtn_data_event_type()) return QObject::event(e);
  st_cpack record;
  // An event may outlive the listener it was posted for, or find its record already taken; it then
  // counts as handled and changes nothing.
  if (!listener_ || !listener_->Take(&record)) return true;
  if (record.rt == TID_OnRtnDepthMarketData) {
    CThostFtdcDepthMarketDataField quote;
    get_body(record, &quote);
    ApplyQuote(quote);
  }
  emit status_changed();
  return true;
}

void QuickOrderController::SetVisibleCount(int visible) {
  // An odd count gives the last price a middle row: 20 becomes 21, and anything below 3 becomes 3.
  // BuildRows also needs three rows, as it derives the edge rows from their neighbours.
  const int count = std::max(3, visible % 2 == 0 ? visible + 1 : visible);
  if (count == row_target_) return;
  row_target_ = count;
  BuildRows(quote_, false);
  emit rows_changed();
  emit changed();
}

// Rows keep their prices from quote to quote while the last, ask and bid prices lie between the
// edge rows, so the ladder stands still as the market moves inside it. Otherwise it is centred
// again. Volumes and marks are set anew either way.
void QuickOrderController::BuildRows(const CThostFtdcDepthMarketDataField& quote, bool force) {
  const double ask = quote.AskPrice1;
  const double bid = quote.BidPrice1;
  // A quote without a last price (no trade yet) centres on the best bid, else the ask.
  double last = quote.LastPrice;
  if (!HasValue(last)) last = usable(bid) ? bid : usable(ask) ? ask : 0;
  const double tick = TickOf(data_.PriceTicks, instrument_.toStdString());
  const int n = row_target_;

  bool rebuild = force || row_count() != n;
  if (!rebuild) {
    const double top = rows_.front().price;
    const double bottom = rows_.back().price;
    // The edge prices themselves do not count as inside: with rows from 102 down to 98, a last
    // price of 101 keeps the rows and 102 rebuilds them.
    auto inside = [&](double p) { return p > bottom && p < top; };
    rebuild = !inside(last) || (usable(ask) && !inside(ask)) || (usable(bid) && !inside(bid));
  }
  if (rebuild) {
    rows_.assign(static_cast<size_t>(n), TPriceRecord{});
    // With 5 rows, a tick of 1 and a last price of 100, middle is 2 and the rows are 102, 101,
    // 100, 99 and 98.
    const int middle = (n - 1) / 2;
    for (int i = 0; i < n; ++i) rows_[static_cast<size_t>(i)].price = last + (middle - i) * tick;
  }
  // Without a tick the rows just built all hold the same price, and the matching below would put
  // the best volumes in each of them.
  if (tick == 0) return;
  // The top row shows an ask above the ladder, the bottom row a bid below it.
  rows_.front().price =
      usable(ask) && ask - rows_.front().price >= kTolerance ? ask : rows_[1].price + tick;
  // With the bottom row at 98 and a bid of 95, the row shows 95. Once the bid is back at 99, the
  // row returns to one tick below its neighbour, 98.
  rows_.back().price = usable(bid) && rows_.back().price - bid >= kTolerance
                           ? bid
                           : rows_[static_cast<size_t>(n - 2)].price - tick;
  for (TPriceRecord& r : rows_) {
    // Kept rows still carry the previous quote's volumes. Of the marks set next the later one
    // wins, so a last price equal to the bid is marked -1.
    r.bid_volume = r.volume = r.ask_volume = 0;
    r.mark = TPriceRecord::kNoMark;
    if (same(r.price, last)) r.mark = 0;
    if (usable(ask) && same(r.price, ask)) {
      r.ask_volume = quote.AskVolume1;
      r.mark = 1;
    }
    if (usable(bid) && same(r.price, bid)) {
      r.bid_volume = quote.BidVolume1;
      r.mark = -1;
    }
  }
}

// The rows are laid out before quote_ is replaced, and previous_ takes the old quote before it is
// overwritten; swapping those two assignments would make each change come out as 0.
void QuickOrderController::ApplyQuote(const CThostFtdcDepthMarketDataField& quote) {
  if (instrument_.isEmpty() || id_of(quote) != instrument_.toStdString()) return;
  BuildRows(quote, false);
  previous_ = quote_;
  quote_ = quote;
  const double settlement = quote.PreSettlementPrice;
  // Guards the division below. A zero-filled quote fails this test too, so the caption stays the
  // bare instrument.
  if (HasValue(settlement) && settlement > 0.0001) {
    // Before the day's first trade the last price has no value: so have the change and
    // its percentage.
    const bool traded = HasValue(quote.LastPrice);
    // With a settlement of 3500 and a last price of 3535 the change is 35 and the percentage
    // 1.000000%. The last caption part is the volume since the previous quote: 1200 after 1150
    // gives 50.
    const double change = quote.LastPrice - settlement;
    caption_ = QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(instrument_, PriceString(quote.LastPrice),
                        traded ? PriceString(change) : QStringLiteral("-"),
                        traded ? QString::asprintf("%f%%", change / settlement * 100)
                               : QStringLiteral("-"))
                   .arg(quote.Volume - previous_.Volume);
  }
  emit changed();
}

void QuickOrderController::SwitchInstrument(const QString& text) {
  if (closed_) return;
  const QString instrument = text.trimmed();
  params_.LoadInstrument(instrument);
  // Assigning the new listener directly would construct it before the old one is destroyed; the
  // reset keeps the two from existing together.
  listener_.reset();
  listener_ = std::make_unique<TRtnDataCommand>(
      this, std::vector<uint32_t>{TID_OnRtnDepthMarketData}, bridge_);
  instrument_ = instrument;
  caption_ = instrument.isEmpty() ? QStringLiteral("锦帆") : instrument;
  message_.clear();
  // The key stays the same across switches, so the data module can replace this ladder's former
  // instrument without touching what others hold.
  data_.SwitchSubscription(key_, instrument.toStdString());
  CThostFtdcDepthMarketDataField latest{};
  const auto found = data_.LatestQuotes.find(instrument.toStdString());
  if (found != data_.LatestQuotes.end()) latest = found->second;
  // ApplyQuote drops quotes of another id, so the zero-filled quote used when none is known needs
  // the id as well. latest is a copy; the stored quote is not changed.
  copy_field(latest.InstrumentID, instrument.toStdString().c_str());
  // The previous instrument's quotes say nothing about this one.
  quote_ = {};
  // An empty list differs from row_target_, which forces BuildRows to rebuild. With an empty
  // instrument ApplyQuote returns early and the ladder is left without rows.
  rows_.clear();
  ApplyQuote(latest);
  emit rows_changed();
  emit changed();
}

void QuickOrderController::Rearrange() {
  // Forced, because an unforced build would leave the rows in place while the prices are inside
  // them. previous_ is untouched, so the volume changes stay on show.
  BuildRows(quote_, true);
  emit changed();
}

bool QuickOrderController::close_today_shown() const {
  const Value exchange =
      data_.ds("mdInstrument")
          .lookup("InstrumentID", Value(instrument_.toStdString()), "ExchangeID");
  // An instrument missing from the table yields no text, and the close-today columns stay hidden.
  const auto* text = std::get_if<std::string>(&exchange);
  return text && closes_today_apart(*text);
}

std::array<int, kLadderColumns> QuickOrderController::ColumnWidths(int client_width) const {
  // Both layouts fill five equal parts: a width of 500 gives 50, 50, 100, 100, 100, 50, 50 with
  // the close-today columns, or five columns of 100 without. Whole-number division can leave a few
  // pixels over.
  const int w = std::max(0, client_width) / 5;
  if (close_today_shown()) return {w / 2, w / 2, w, w, w, w / 2, w / 2};
  return {0, w, w, w, w, w, 0};
}

// Click and DoubleClick test the same flag in opposite ways, so with a given setting just one of
// them can place orders.
int QuickOrderController::Click(int row, int column) {
  return single_click_ ? OrderFromCell(row, column) : 0;
}

int QuickOrderController::DoubleClick(int row, int column) {
  return single_click_ ? 0 : OrderFromCell(row, column);
}

int QuickOrderController::OrderFromCell(int row, int column) {
  if (instrument_.isEmpty() || row < 0 || row >= row_count()) return 0;
  const std::optional<CellOrder> what = order_of_column(column);
  const double price = rows_[static_cast<size_t>(row)].price;
  // These cases return quietly and leave the earlier message standing; a refused input, tested
  // next, does report itself.
  if (!what || std::fabs(price) < kTolerance || !HasValue(price)) return 0;
  if (!input_refusal_.isEmpty()) {
    message_ = input_refusal_ + QStringLiteral("，未下单！");
    emit changed();
    return 0;
  }

  // Holds what is common to all accounts. Hedge flag '1' is CTP's speculation; the account and the
  // volume are filled into a copy for each account below.
  CThostFtdcInputOrderField order{};
  copy_field(order.InstrumentID, instrument_.toStdString().c_str());
  order.Direction = what->direction;
  order.CombOffsetFlag[0] = what->offset;
  order.CombHedgeFlag[0] = '1';
  order.LimitPrice = price;

  int placed = 0;
  int refused = 0;
  for (const TargetAccount& target : TargetAccounts()) {
    if (pre_order_) {
      Dataset& pre = data_.ds("mdPreOrder");
      const PreOrderParams& p = params_.params();
      const std::tm now = local_now();
      // Milliseconds since local midnight: 09:30:15 gives 34215000.
      const int64_t time_ms = ((now.tm_hour * 60 + now.tm_min) * 60 + now.tm_sec) * 1000LL;
      // The instrument followed by a fresh request number, cut to 20 characters: "rb2410" and 57
      // give "rb241057".
      const QString name = (instrument_ + QString::number(data_.NextRequestId())).left(20);
      pre.append();
      pre.set_value("name", Value(name.toStdString()));
      pre.set_value("Instrument", Value(instrument_.toStdString()));
      pre.set_value("Direction", Value(std::string(1, what->direction)));
      pre.set_value("Price", Value(price));
      pre.set_value("Vol", Value(int64_t{size_}));
      pre.set_value("time", Value(time_ms));
      pre.set_value("StopLost", Value(int64_t{p.stop_lost}));
      pre.set_value("TakeProfit", Value(int64_t{p.take_profit}));
      pre.set_value("TraceStop", Value(int64_t{p.trace_stop ? 1 : 0}));
      pre.set_value("WaitTimeForReorder", Value(int64_t{p.wait}));
      pre.set_value("AutoClose", Value(p.auto_close));
      pre.set_value("StopTime", Value(int64_t{p.stop_time}));
      pre.set_value("StopDay", Value(int64_t{p.stop_day}));
      if (pre.post()) {
        ++placed;
      } else {
        // The failed row must be given up before the next account's append.
        pre.cancel();
        ++refused;
      }
      // Keeps conditional mode from reaching InsertOrder.
      continue;
    }
    CThostFtdcInputOrderField one = order;
    copy_field(one.InvestorID, target.account.c_str());
    copy_field(one.UserID, target.account.c_str());
    // A size of 2 with a multiple of 3 orders 6.
    one.VolumeTotalOriginal = size_ * static_cast<int>(target.multiple);
    // A failure is counted and the loop goes on, so one account's refusal does not hold back the
    // others.
    if (data_.Requests().InsertOrder(one)) {
      ++placed;
    } else {
      ++refused;
    }
  }
  // The order of the tests matters: no account at all comes first, then any refusal, even when
  // other accounts succeeded. A plain success clears the old message.
  if (placed == 0 && refused == 0) {
    message_ = QStringLiteral("没有已登录且下单倍数大于0的下单账户，未下单！");
  } else if (refused > 0) {
    message_ = QStringLiteral("%1个账户的委托未发出（原因见系统日志），%2个已发出。")
                   .arg(refused)
                   .arg(placed);
  } else if (pre_order_) {
    message_ = QStringLiteral("条件单已记录，未下单");
  } else {
    message_.clear();
  }
  emit changed();
  return placed;
}

// The clamped value is what goes into the options too, so a typed 0 is kept as 1.
void QuickOrderController::SetSize(int size) {
  size_ = std::clamp(size, 1, 10000);
  options_.default_size = size_;
}

void QuickOrderController::SetSingleClick(bool on) {
  single_click_ = on;
  options_.single_click = on;
}

void QuickOrderController::Activate() {
  if (closed_) return;
  // Registering comes before the instrument test, so a ladder still without an instrument can
  // receive its first selection.
  data_.RegisterQuickOrder(this);
  if (!instrument_.isEmpty()) data_.FocusPositionRow(instrument_.toStdString());
}

void QuickOrderController::Close() {
  if (closed_) return;
  // Set first so that a second call, such as the destructor's after the window has closed, does
  // nothing.
  closed_ = true;
  options_.single_click = single_click_;
  // An empty instrument gives up this key's subscription.
  data_.SwitchSubscription(key_, "");
  data_.UnregisterQuickOrder(this);
}

QString QuickOrderController::PriceString(double price) const {
  // The number of decimals follows from the instrument's tick, so prices of one instrument are
  // written alike.
  return PriceText(price, PriceDecimals(TickOf(data_.PriceTicks, instrument_.toStdString())));
}

std::vector<QuickOrderController::TargetAccount> QuickOrderController::TargetAccounts() const {
  Dataset& accounts = data_.ds("mdAccountInfo");
  const int f_status = accounts.field_index("status");
  const int f_multiple = accounts.field_index("int0");
  const int f_account = accounts.field_index("accno");
  std::vector<TargetAccount> out;
  for (int r = 0; r < accounts.record_count(); ++r) {
    const auto* status = std::get_if<int64_t>(&accounts.value_at(r, f_status));
    const auto* multiple = std::get_if<int64_t>(&accounts.value_at(r, f_multiple));
    const auto* account = std::get_if<std::string>(&accounts.value_at(r, f_account));
    // A cell of an unexpected type, null included, gives a null pointer and the account is left
    // out, just like one not logged in or with a multiple of 0.
    if (!status || *status != 3 || !multiple || *multiple <= 0 || !account) continue;
    out.push_back({*account, *multiple});
  }
  return out;
}

QString QuickOrderController::position_text() const {
  std::unordered_set<std::string> accounts;
  // A set, because each position row has to be tested against the target accounts.
  for (const TargetAccount& target : TargetAccounts()) accounts.insert(target.account);
  // mdPosition holds every account's rows, by date and side.
  Dataset& positions = data_.ds("mdPosition");
  const int f_id = positions.field_index("InstrumentID");
  const int f_investor = positions.field_index("InvestorID");
  const int f_direction = positions.field_index("PosiDirection");
  const int f_position = positions.field_index("Position");
  const std::string instrument = instrument_.toStdString();
  int64_t longs = 0;
  int64_t shorts = 0;
  for (int r = 0; r < positions.record_count(); ++r) {
    const auto* id = std::get_if<std::string>(&positions.value_at(r, f_id));
    const auto* investor = std::get_if<std::string>(&positions.value_at(r, f_investor));
    const auto* direction = std::get_if<std::string>(&positions.value_at(r, f_direction));
    const auto* position = std::get_if<int64_t>(&positions.value_at(r, f_position));
    if (!id || *id != instrument || !investor || !accounts.count(*investor) || !direction ||
        !position)
      continue;
    // CTP codes: "2" is long and "3" is short. Long rows of 2 for today and 1 for earlier days add
    // up to 3; other directions are not counted.
    if (*direction == "2") longs += *position;
    if (*direction == "3") shorts += *position;
  }
  if (longs == 0 && shorts == 0) return QStringLiteral("0");
  return QStringLiteral("多%1 空%2").arg(longs).arg(shorts);
}

QString QuickOrderController::limits_text() const {
  return QStringLiteral("P%1|L%2|U%3")
      .arg(PriceString(quote_.PreSettlementPrice), PriceString(quote_.LowerLimitPrice),
           PriceString(quote_.UpperLimitPrice));
}

uint32_t QuickOrderController::PriceColour(double price) const {
  const double settlement = quote_.PreSettlementPrice;
  // A price at the settlement is black; above it is red, below it green.
  if (same(price, settlement)) return 0;
  return price > settlement ? kUp : kDown;
}

LadderCell QuickOrderController::Cell(int row, int column) const {
  LadderCell cell;
  if (instrument_.isEmpty() || row < 0 || row >= row_count()) return cell;
  const TPriceRecord& r = rows_[static_cast<size_t>(row)];
  switch (column) {
    case kBuyCloseToday:
    case kSellCloseToday:
      cell.fill = kCloseTodayFill;
      break;
    case kBuyClose:
    case kSellClose:
      cell.fill = kCloseFill;
      break;
    case kBidSize:
    case kAskSize: {
      const bool bid = column == kBidSize;
      cell.fill = bid ? kBidFill : kAskFill;
      const int volume = bid ? r.bid_volume : r.ask_volume;
      // Rows away from the best price have no volume and get the background alone.
      if (volume <= 0) break;
      cell.text = QString::number(volume);
      cell.font_size = 17;
      cell.bold = true;
      cell.colour = PriceColour(r.price);
      cell.alignment = Qt::AlignVCenter | (bid ? Qt::AlignRight : Qt::AlignLeft);
      // Volumes are compared just while the best price stands still, since a new price level has a
      // volume of its own. A bid staying at 3500 whose volume goes from 12 to 15 shows "+3".
      const bool best_unchanged = bid ? same(quote_.BidPrice1, previous_.BidPrice1)
                                      : same(quote_.AskPrice1, previous_.AskPrice1);
      if (!best_unchanged) break;
      const int change =
          bid ? quote_.BidVolume1 - previous_.BidVolume1 : quote_.AskVolume1 - previous_.AskVolume1;
      if (const auto mark = volume_change_mark(change)) {
        cell.change = mark->text;
        cell.change_colour = mark->colour;
        cell.change_alignment = bid ? Qt::AlignLeft : Qt::AlignRight;
      }
      break;
    }
    case kPrice:
      cell.fill = 0xFFFFFF;
      cell.font_size = 13;
      // A row without a price stays blank, matching OrderFromCell, which places nothing there.
      if (std::fabs(r.price) >= kTolerance) cell.text = PriceString(r.price);
      cell.bold = cell.underline = r.bid_volume > 0 || r.ask_volume > 0;
      // Tested after the best-volume style, so the last price's own colour wins on a row that is
      // also the best bid or ask.
      if (same(r.price, quote_.LastPrice)) {
        cell.colour = kLastPriceColour;
        cell.bold = cell.underline = true;
      } else {
        cell.colour = PriceColour(r.price);
      }
      break;
    default:
      break;
  }
  return cell;
}

}  // namespace terminal
