/*
 * Turns quotes and typed input into a buy and a sell price, and a press into one order per
 * eligible account. Quotes arrive as posted events, which event() unpacks for ApplyQuote; setters
 * that affect prices run the last quote through the same method, so prices follow one set of
 * rules. PlaceOrder fills a template from the current state and copies it for each account.
 * SetInstrument moves the ticket's subscription, and Close drops it for good: after that no
 * instrument can be set.
 */
#include "terminal/trading/order_ticket_controller.h"

#include <QEvent>
#include <cstring>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/rtn_data_command.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/data_module.h"
#include "terminal/data/price_text.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

// Indexed by PriceType, so the order must match the enum.
const std::array<const char*, 8> OrderTicketController::kPriceTypes = {
    "1-限价", "2-市价", "3-对手价", "4-买卖价", "5-最新价", "6-涨停价", "7-跌停价", "8-涨跌停价"};
const std::array<const char*, 3> OrderTicketController::kOffsets = {"1-开", "2-    平", "3-平今"};

namespace {

// A price a press may use: above 0.0001 and a value (not the API's "no value").
bool ticket_price_usable(double price) { return HasValue(price) && price > 0.0001; }

// Indexed by offset_ in the order of kOffsets: open, close, close today. The code for the third is
// '3', not '2'.
constexpr char kOffsetFlags[] = {'0', '1', '3'};

QString message_title() { return QStringLiteral("快单手"); }

}  // namespace

// The object's address makes the subscriber key, so two tickets alive at once cannot share one.
OrderTicketController::OrderTicketController(TdmData& data, Prompts& prompts,
                                             TFutRspManager* bridge, QObject* parent)
    : QObject(parent),
      data_(data),
      prompts_(prompts),
      key_(QString::number(reinterpret_cast<quintptr>(this))),
      listener_(std::make_unique<TRtnDataCommand>(
          this, std::vector<uint32_t>{TID_OnRtnDepthMarketData, TID_ReqQueryMaxOrderVolume},
          bridge)) {}

// The listener goes first, so no further record reaches this object while it is being taken down.
OrderTicketController::~OrderTicketController() {
  listener_.reset();
  Close();
}

bool OrderTicketController::event(QEvent* e) {
  if (e->type() != rtn_data_event_type()) return QObject::event(e);
  st_cpack record;
  // The event counts as handled even when there is no listener or no record to take.
  if (!listener_ || !listener_->Take(&record)) return true;
  if (record.rt == TID_OnRtnDepthMarketData) {
    CThostFtdcDepthMarketDataField quote;
    get_body(record, &quote);
    ApplyQuote(quote);
  } else if (record.rt == TID_ReqQueryMaxOrderVolume) {
    ApplyMaxVolume(record);
  }
  return true;
}

void OrderTicketController::SetInstrument(const QString& text) {
  if (closed_) return;  // a closed ticket watches nothing any more
  const QString code = text.trimmed();
  code_ = code;
  data_.SwitchSubscription(key_.toStdString(), code.toStdString());
  Dataset& instruments = data_.ds("mdInstrument");
  const Value tick = instruments.lookup("InstrumentID", Value(code.toStdString()), "PriceTick");
  const double* t = std::get_if<double>(&tick);
  // A missing, non-numeric or non-positive tick gives a step of 0.1.
  step_ = (t && *t > 0) ? *t : 0.1;
  // The instrument's last price this run (mdMD holds the board's rows, written per quote).
  CThostFtdcDepthMarketDataField first{};
  copy_field(first.InstrumentID, code.toStdString().c_str());
  const Value last =
      data_.ds("mdMD").lookup("InstrumentID", Value(code.toStdString()), "LastPrice");
  // Only the code and the last price are filled in, so until a real quote arrives kLast alone can
  // yield a price; the types built on bid, ask or limits stay at 0 and PlaceOrder turns them away.
  if (const double* p = std::get_if<double>(&last)) first.LastPrice = *p;
  ApplyQuote(first);
}

// A type out of range is ignored. Changing from another type to kLimit starts at price 0, because
// ApplyQuote keeps price_ at 0 for the others.
void OrderTicketController::SetPriceType(int type) {
  if (type < kLimit || type > kLimits) return;
  price_type_ = type;
  if (type != kLimit) price_ = 0;
  ApplyQuote(last_quote_);
}

// A price of 0 or less leaves the type as it is; under a type other than kLimit, ApplyQuote then
// resets price_ to 0.
void OrderTicketController::SetTypedPrice(double price) {
  price_ = price;
  if (price > 0) price_type_ = kLimit;
  ApplyQuote(last_quote_);
}

void OrderTicketController::ApplyQuote(const CThostFtdcDepthMarketDataField& quote) {
  // strnlen bounds the read in case the fixed-size field is full and has no terminator.
  const std::string id(quote.InstrumentID, strnlen(quote.InstrumentID, sizeof quote.InstrumentID));
  if (code_.isEmpty() || id != code_.toStdString()) return;
  // Only this instrument's quote is kept: a price-type change re-applies it, and another
  // instrument's quote would leave the previous type's prices for the press.
  last_quote_ = quote;
  buy_price_ = sell_price_ = 0;
  if (price_type_ != kLimit) price_ = 0;
  // With bid 3500 and ask 3501, kCounterparty buys at 3501 and sells at 3500, while kQueue buys at
  // 3500 and sells at 3501. kMarket leaves both at 0.
  switch (price_type_) {
    case kLimit:
      buy_price_ = sell_price_ = price_;
      break;
    case kMarket:
      break;
    case kCounterparty:
      buy_price_ = quote.AskPrice1;
      sell_price_ = quote.BidPrice1;
      break;
    case kQueue:
      buy_price_ = quote.BidPrice1;
      sell_price_ = quote.AskPrice1;
      break;
    case kLast:
      buy_price_ = sell_price_ = quote.LastPrice;
      break;
    case kUpperLimit:
      buy_price_ = sell_price_ = quote.UpperLimitPrice;
      break;
    case kLowerLimit:
      buy_price_ = sell_price_ = quote.LowerLimitPrice;
      break;
    case kLimits:
      buy_price_ = quote.UpperLimitPrice;
      sell_price_ = quote.LowerLimitPrice;
      break;
  }
  emit changed();
}

// A price of 0, as under kMarket, shows the side alone. Decimals come from the tick table for the
// current code, not from step_.
QString OrderTicketController::ButtonText(double price, const QString& side) const {
  if (HasValue(price) && price <= 0.0001) return side;
  const int decimals = PriceDecimals(TickOf(data_.PriceTicks, code_.toStdString()));
  return PriceText(price, decimals) + QLatin1Char('\n') + side;
}

int OrderTicketController::price_decimals() const { return std::max(0, PriceDecimals(step_)); }

// Checks code, price and volume in that order; the first failure prompts and returns 0 before an
// account is looked at.
int OrderTicketController::PlaceOrder(char direction) {
  if (code_.trimmed().isEmpty()) {
    prompts_.Information(message_title(), QStringLiteral("请输入证券代码！"));
    return 0;
  }
  // These two types need no quote, so their prices are set again here and do not depend on an
  // earlier ApplyQuote.
  if (price_type_ == kLimit) {
    buy_price_ = sell_price_ = price_;
  } else if (price_type_ == kMarket) {
    price_ = buy_price_ = sell_price_ = 0;
  }
  const double price = direction == '0' ? buy_price_ : sell_price_;
  // A price type without a price (none yet, or the API's "no value") is no limit price.
  if (price_type_ != kMarket && !ticket_price_usable(price)) {
    prompts_.Information(message_title(), QStringLiteral("请输入价格！"));
    return 0;
  }
  if (volume_ <= 0) {
    prompts_.Information(message_title(), QStringLiteral("请输入数量！"));
    return 0;
  }
  CThostFtdcInputOrderField order{};
  copy_field(order.InstrumentID, code_.toStdString().c_str());
  order.Direction = direction;
  // An offset outside 0 to 2 falls back to '0', open.
  order.CombOffsetFlag[0] = kOffsetFlags[offset_ >= 0 && offset_ < 3 ? offset_ : 0];
  order.CombHedgeFlag[0] = '1';
  order.LimitPrice = price;
  // In CTP, price type '1' is a market order; LimitPrice is 0 in that case.
  if (price_type_ == kMarket) order.OrderPriceType = '1';

  // The order accounts as they stand now (the cursor of the list is not moved).
  Dataset& accounts = data_.ds("mdAccountInfo");
  const int f_status = accounts.field_index("status");
  const int f_multiple = accounts.field_index("int0");
  const int f_account = accounts.field_index("accno");
  int placed = 0;
  int refused = 0;
  for (const auto& row : accounts.all_records()) {
    const auto* status = std::get_if<int64_t>(&row[static_cast<size_t>(f_status)]);
    const auto* multiple = std::get_if<int64_t>(&row[static_cast<size_t>(f_multiple)]);
    const auto* account = std::get_if<std::string>(&row[static_cast<size_t>(f_account)]);
    // A null or wrongly typed field skips the account just as a wrong state does, and a skipped
    // account counts as neither placed nor refused.
    if (!status || *status != 3 || !multiple || *multiple <= 0 || !account) continue;
    CThostFtdcInputOrderField one = order;
    copy_field(one.InvestorID, account->c_str());
    copy_field(one.UserID, account->c_str());
    // Volume 2 with a multiple of 3 sends 6 lots for this account.
    one.VolumeTotalOriginal = volume_ * static_cast<int>(*multiple);
    if (data_.Requests().InsertOrder(one)) {
      ++placed;
    } else {
      ++refused;
    }
  }
  // Both counts at 0 means that no account qualified. One refusal does not stop the loop, so the
  // warning gives both numbers; a press with no refusals shows no message.
  if (placed == 0 && refused == 0) {
    prompts_.Information(message_title(),
                         QStringLiteral("没有已登录且下单倍数大于0的下单账户，未下单！"));
  } else if (refused > 0) {
    prompts_.Warning(message_title(),
                     QStringLiteral("%1个账户的委托未发出（原因见系统日志），%2个已发出。")
                         .arg(refused)
                         .arg(placed));
  }
  emit changed();
  return placed;
}

// Direction picks the label and OffsetFlag the wording: '0', '3' and a volume of 5 put "买可平今 5" in
// buy_label_. Another offset flag leaves both labels unchanged and emits nothing.
void OrderTicketController::ApplyMaxVolume(const st_cpack& record) {
  CThostFtdcQueryMaxOrderVolumeField answer;
  get_body(record, &answer);
  const bool buy = answer.Direction == '0';
  QString what;
  switch (answer.OffsetFlag) {
    case '0':
      what = buy ? QStringLiteral("买可开 %1") : QStringLiteral("卖可开 %1");
      break;
    case '1':
      what = buy ? QStringLiteral("买可平 %1") : QStringLiteral("卖可平 %1");
      break;
    case '3':
      what = buy ? QStringLiteral("买可平今 %1") : QStringLiteral("卖可平今 %1");
      break;
    default:
      return;
  }
  (buy ? buy_label_ : sell_label_) = what.arg(answer.MaxVolume);
  emit changed();
}

QString OrderTicketController::available() const {
  Dataset& funds = data_.ds("mdTradingAccount");
  if (funds.row() < 0) return {};
  return QString::fromStdString(funds.display_text(funds.field_index("Available")));
}

// The window's close and the destructor may both call this; closed_ makes the second call do
// nothing. An empty code under the ticket's key gives up the subscription.
void OrderTicketController::Close() {
  if (closed_) return;
  closed_ = true;
  data_.SwitchSubscription(key_.toStdString(), "");
}

}  // namespace terminal
