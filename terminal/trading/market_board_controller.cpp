/*
 * Connects the quote dispatcher, the data module and the board's rows. Quotes come in through a
 * hook set by the constructor and go to the data module first, then to the model. Subscribing only
 * sends requests, since a row appears with the instrument's first quote. Unsubscribing removes the
 * row once the data module has accepted the release.
 */
#include "terminal/trading/market_board_controller.h"

#include <algorithm>
#include <cstring>

#include "terminal/data/data_module.h"
#include "terminal/data/data_monitor.h"
#include "terminal/data/price_text.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {
// The unsubscribe request carries at most this many characters of the instrument.
constexpr int kInstrumentChars = 60;
}  // namespace

// Each hook is a single slot, so a second controller would replace the first one's hooks.
MarketBoardController::MarketBoardController(TdmData& data, TFrmDataMonitor* dispatcher,
                                             Prompts& prompts, QObject* parent)
    : QObject(parent), data_(data), dispatcher_(dispatcher), prompts_(prompts) {
  if (dispatcher_) {
    dispatcher_->UpdateBoardRow = [this](const CThostFtdcDepthMarketDataField& quote) {
      UpdateRow(quote);
    };
  }
  data_.RemoveBoardInstrument = [this](const std::string& instrument) { RemoveRow(instrument); };
}

// The hooks capture this and have to be cleared before the controller is gone.
MarketBoardController::~MarketBoardController() {
  if (dispatcher_) dispatcher_->UpdateBoardRow = nullptr;
  data_.RemoveBoardInstrument = nullptr;
}

void MarketBoardController::UpdateRow(const CThostFtdcDepthMarketDataField& quote) {
  data_.WriteBoardRow(quote);
  const std::string id(quote.InstrumentID, strnlen(quote.InstrumentID, sizeof quote.InstrumentID));
  model_.UpdateRow(quote, TickOf(data_.PriceTicks, id));
}

void MarketBoardController::RemoveRow(const std::string& instrument) {
  const auto& board = data_.BoardInstruments;
  // An instrument still in BoardInstruments keeps its row, even though another user of its quotes
  // gave it up.
  if (std::find(board.begin(), board.end(), instrument) != board.end()) return;
  model_.RemoveRow(instrument);
}

void MarketBoardController::Subscribe(const QString& text) {
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QString instrument = part.trimmed();
    if (instrument.isEmpty()) continue;
    const int result = data_.AddBoardInstrument(instrument.toStdString());
    // A refused item does not end the loop: with "a,,b" both a and b are requested, whatever the
    // answer for a.
    if (result != 0) {
      prompts_.Error(QStringLiteral("错误"),
                     QStringLiteral("订阅行情[%1]失败！ ErrID=%2").arg(instrument).arg(result));
    }
  }
}

bool MarketBoardController::Unsubscribe(int row) {
  // InstrumentAt gives an empty string for a row out of range, so reading it before the range
  // check does no harm.
  const std::string instrument =
      QString::fromStdString(model_.InstrumentAt(row)).left(kInstrumentChars).toStdString();
  if (row < 0 || row >= model_.rowCount()) return false;
  const int result = data_.ReleaseBoardInstrument(instrument);
  if (result != 0) {
    prompts_.Error(QStringLiteral("错误"), QStringLiteral("取消订阅行情[%1]失败！ ErrID=%2")
                                               .arg(QString::fromStdString(instrument))
                                               .arg(result));
    return false;
  }
  return model_.RemoveRow(model_.InstrumentAt(row));
}

void MarketBoardController::SelectRow(int row) {
  if (row < 0 || row >= model_.rowCount()) return;
  data_.SelectInstrument(model_.InstrumentAt(row));
}

void MarketBoardController::QuickOrder(int row) {
  const std::string instrument = model_.InstrumentAt(row);
  // This also covers the -1 that the view passes when no row is current.
  if (instrument.empty()) return;
  if (open_ladder) open_ladder(instrument);
  data_.SelectInstrument(instrument);
}

void MarketBoardController::OpenTicket(int row) {
  if (open_ticket) open_ticket(model_.InstrumentAt(row));
}

}  // namespace terminal
