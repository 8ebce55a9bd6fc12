// QuickOrderController: what a price ladder ("锦帆") does. It shows one instrument as rows
// one price tick apart around the last price, with the best bid and ask volumes at their
// prices, and a click on a cell places one order at the row's price on every logged-in
// order account (state 3) with an order multiple above 0, scaled by the multiple; with
// "条件单" ticked the click records conditional-order rows in mdPreOrder instead (nothing
// executes them).
//
// The ladder holds its instrument through the data module's counted subscriptions (its
// own key, taken at each switch, given up at Close), so it gets quotes whoever else
// watches the instrument. The last shown or activated ladder is the data module's
// quick-order form: SelectInstrument posts it a SelectInstrumentEvent and it switches to
// the data module's CurrentInstrument. Its listener takes depth quotes (300005) only.
//
// changed() tells the view to repaint the rows, caption and status texts; rows_changed()
// that the number of rows changed; status_changed() (after every record the listener
// hands over, whichever instrument it is for) that the position may have moved. GUI
// thread only.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "terminal/bridge/fut_rsp_manager.h"
#include "terminal/trading/pre_order_param_controller.h"

class TdmData;
struct TIniOptions;
class TRtnDataCommand;

namespace terminal {

// One ladder row.
struct TPriceRecord {
  static constexpr int kNoMark = INT_MAX;
  int bid_volume = 0;
  double price = 0;
  int volume = 0;  // cleared with the others, never set
  int ask_volume = 0;
  int mark = kNoMark;  // 1 the best-ask row, -1 the best-bid row, 0 the last-price row
};

// The ladder's columns, left to right.
enum LadderColumn {
  kBuyCloseToday,   // 平今 (left)
  kBuyClose,        // 买平
  kBidSize,         // 买开
  kPrice,           // 价格
  kAskSize,         // 卖开
  kSellClose,       // 卖平
  kSellCloseToday,  // 平今 (right)
  kLadderColumns,
};

// How one cell is drawn (colours as 0x00BBGGRR numbers).
struct LadderCell {
  uint32_t fill = 0;
  QString text;
  int font_size = 0;  // 17 for volumes ("System", bold), 13 for prices (Arial)
  bool bold = false;
  bool underline = false;
  uint32_t colour = 0;
  Qt::Alignment alignment = Qt::AlignCenter;
  QString change;  // the best volume's change since the previous quote (Arial 9)
  uint32_t change_colour = 0;
  Qt::Alignment change_alignment = Qt::AlignLeft;  // in the half of the cell away from the price
};

class QuickOrderController : public QObject {
  Q_OBJECT

 public:
  static constexpr uint32_t kCloseTodayFill = 0xF0FBFF;  // cream #FFFBF0
  static constexpr uint32_t kCloseFill = 0xF0CAA6;       // sky blue #A6CAF0
  static constexpr uint32_t kBidFill = 14540287;         // #FFDDDD
  static constexpr uint32_t kAskFill = 14548957;         // #DDFFDD
  static constexpr uint32_t kLastPriceColour = 16749885;
  static constexpr uint32_t kUp = 255;
  static constexpr uint32_t kDown = 32768;
  static const std::array<const char*, kLadderColumns> kCaptions;

  // data and options must outlive the ladder. "手数" and "单击" start from DEFAULTSIZE and
  // SINGLECLICK.
  QuickOrderController(TdmData& data, TIniOptions& options,
                       TFutRspManager* bridge = TFutRspManager::Instance(),
                       QObject* parent = nullptr);
  // Close, then unregisters from the data module.
  ~QuickOrderController() override;

  bool event(QEvent* e) override;

  // The rows the window shows whole: the ladder gets that many rows, one more when even
  // (at least three), so the last price sits in the middle row. A changed count rebuilds.
  void SetVisibleCount(int visible);
  int row_count() const { return static_cast<int>(rows_.size()); }
  const TPriceRecord& row(int i) const { return rows_[static_cast<size_t>(i)]; }

  // Switches to an instrument: the parameter window loads it, a new listener, the
  // subscription moves, the caption is the instrument, and the data module's latest
  // quote of it (zeros when none) is applied. Nothing after Close.
  void SwitchInstrument(const QString& instrument);
  // A quote of the ladder's instrument: rows built (rebuilt only when they must be), the
  // previous quote kept, the caption updated. Others are ignored.
  void ApplyQuote(const CThostFtdcDepthMarketDataField& quote);
  // "重排": the rows are rebuilt around the current quote.
  void Rearrange();

  // The close-today columns show for instruments of SHFE, INE, "A" and "F3".
  bool close_today_shown() const;
  // Column widths for a client width (hidden columns get 0).
  std::array<int, kLadderColumns> ColumnWidths(int client_width) const;

  // The clicks on a cell: a single click orders when "单击" is ticked, a double click when
  // it is not. They return how many orders (or conditional rows) went out.
  int Click(int row, int column);
  int DoubleClick(int row, int column);
  // Algorithm of one cell: the order (or the conditional rows) for the row's price.
  // Nothing for the price column, a row without a price or no instrument. A click that
  // places nothing or whose orders were refused says so in message().
  int OrderFromCell(int row, int column);

  void SetSize(int size);        // "手数": also DEFAULTSIZE
  // A field of the window holds no number it takes ("手数", or a conditional-order
  // parameter while conditional orders are on): every cell orders nothing and says
  // refusal in message() until it is set empty again.
  void SetInputRefusal(const QString& refusal) { input_refusal_ = refusal; }
  void SetSingleClick(bool on);  // "单击": also SINGLECLICK
  void SetPreOrder(bool on) { pre_order_ = on; }
  int size() const { return size_; }
  bool single_click() const { return single_click_; }
  bool pre_order() const { return pre_order_; }

  // The window was shown or activated: this ladder receives the instrument selections,
  // and the instrument's position row becomes current.
  void Activate();
  // The window closes: "单击" written to SINGLECLICK, the instrument given up.
  void Close();

  const QString& instrument() const { return instrument_; }
  const QString& caption() const { return caption_; }
  // Status panel 0: the instrument's long and short positions summed over the order
  // accounts a click sends to ("多2 空4"); "0" when they hold none.
  QString position_text() const;
  // Status panel 1: "P%s|L%s|U%s" (previous settlement, lower and upper limit).
  QString limits_text() const;
  // What the last click did when it placed nothing or had orders refused; empty otherwise.
  const QString& message() const { return message_; }
  QString PriceString(double price) const;

  const CThostFtdcDepthMarketDataField& quote() const { return quote_; }
  const CThostFtdcDepthMarketDataField& previous_quote() const { return previous_; }
  // How a cell is drawn; nothing (default) without an instrument.
  LadderCell Cell(int row, int column) const;

  PreOrderParamController& params() { return params_; }

 signals:
  void changed();
  void rows_changed();
  void status_changed();

 private:
  // An order account a click sends to: logged in, with a multiple above 0.
  struct TargetAccount {
    std::string account;
    int64_t multiple = 0;
  };
  // In the order accounts' order (the list's cursor does not move).
  std::vector<TargetAccount> TargetAccounts() const;
  void BuildRows(const CThostFtdcDepthMarketDataField& quote, bool force);
  uint32_t PriceColour(double price) const;

  TdmData& data_;
  TIniOptions& options_;
  TFutRspManager* bridge_;
  const std::string key_;  // this ladder's subscriber key
  PreOrderParamController params_;
  std::unique_ptr<TRtnDataCommand> listener_;
  int row_target_ = 101;  // rows at creation, before the window's size is known
  std::vector<TPriceRecord> rows_;
  QString instrument_;
  QString caption_ = QStringLiteral("锦帆");
  QString message_;
  CThostFtdcDepthMarketDataField quote_{};
  CThostFtdcDepthMarketDataField previous_{};
  int size_ = 1;
  QString input_refusal_;  // not empty while a field holds no number it takes
  bool single_click_ = true;
  bool pre_order_ = false;
  bool closed_ = false;
};

// The mark of a best volume's change: "+n" in red, "-n" in green, nothing for 0.
struct VolumeChangeMark {
  QString text;
  uint32_t colour = 0;
};
std::optional<VolumeChangeMark> volume_change_mark(int change);

}  // namespace terminal
