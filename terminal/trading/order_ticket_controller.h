// OrderTicketController: what an order ticket ("快单手") does. It watches one instrument
// (a counted subscription under its own key, held until Close), follows that instrument's
// quotes to show the prices a press would use, and on a press places one order on every
// logged-in order account (state 3) with an order multiple above 0, each scaled by the
// multiple, through the shared order builder (which applies the trading restrictions).
//
// Its listener takes depth quotes (300005) and maximum-volume answers (600013). The view
// shows the state below and calls the setters on typed input; changed() tells it to
// refresh. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <memory>

#include "api/ctp/ctp_fields.h"
#include "terminal/bridge/fut_rsp_manager.h"

class Prompts;
class TdmData;
class TRtnDataCommand;

namespace terminal {

class OrderTicketController : public QObject {
  Q_OBJECT

 public:
  enum PriceType {
    kLimit,         // 1-限价
    kMarket,        // 2-市价
    kCounterparty,  // 3-对手价
    kQueue,         // 4-买卖价
    kLast,          // 5-最新价
    kUpperLimit,    // 6-涨停价
    kLowerLimit,    // 7-跌停价
    kLimits,        // 8-涨跌停价
  };
  static const std::array<const char*, 8> kPriceTypes;
  static const std::array<const char*, 3> kOffsets;

  // data and prompts must outlive the ticket.
  OrderTicketController(TdmData& data, Prompts& prompts,
                        TFutRspManager* bridge = TFutRspManager::Instance(),
                        QObject* parent = nullptr);
  // Gives the watched instrument up (Close).
  ~OrderTicketController() override;

  bool event(QEvent* e) override;

  // The code changed: the ticket now watches it (empty: nothing), takes its tick as the
  // price step and its mdMD last price as a first quote. Nothing after Close.
  void SetInstrument(const QString& code);
  // Any type but "1-限价" empties and disables the price; then the last quote is applied.
  void SetPriceType(int type);
  // A typed price: above 0 it selects "1-限价"; then the last quote is applied.
  void SetTypedPrice(double price);
  void SetVolume(int volume) { volume_ = volume; }
  void SetOffset(int offset) { offset_ = offset; }
  // A quote of this ticket's instrument becomes the last one and sets the prices; any
  // other is ignored.
  void ApplyQuote(const CThostFtdcDepthMarketDataField& quote);
  // The buy and sell buttons. Input errors and a press that places nothing are told;
  // returns how many orders went out.
  int PlaceOrder(char direction);
  // The window closes: the instrument is given up.
  void Close();

  const QString& code() const { return code_; }
  int price_type() const { return price_type_; }
  double price() const { return price_; }
  bool price_enabled() const { return price_type_ == kLimit; }
  // The price field's step: the tick, else 0.1; and the decimals it shows.
  double price_step() const { return step_; }
  int price_decimals() const;
  int volume() const { return volume_; }
  int offset() const { return offset_; }
  double buy_price() const { return buy_price_; }
  double sell_price() const { return sell_price_; }
  // "买入" alone, or the price, a line break and "买入" ("卖出" likewise).
  QString buy_text() const { return ButtonText(buy_price_, QStringLiteral("买入")); }
  QString sell_text() const { return ButtonText(sell_price_, QStringLiteral("卖出")); }
  const QString& buy_label() const { return buy_label_; }
  const QString& sell_label() const { return sell_label_; }
  // Available of the order accounts' funds row under the cursor ("" when none).
  QString available() const;

 signals:
  void changed();

 private:
  QString ButtonText(double price, const QString& side) const;
  void ApplyMaxVolume(const st_cpack& record);

  TdmData& data_;
  Prompts& prompts_;
  const QString key_;  // this ticket's subscriber key
  std::unique_ptr<TRtnDataCommand> listener_;
  QString code_;
  int price_type_ = kQueue;
  double price_ = 0;
  double step_ = 0.1;
  int volume_ = 1;
  int offset_ = 0;
  double buy_price_ = 0;
  double sell_price_ = 0;
  CThostFtdcDepthMarketDataField last_quote_{};
  QString buy_label_;
  QString sell_label_;
  bool closed_ = false;
};

}  // namespace terminal
