// The settlement statement, bank transfer, instrument list and trading restriction
// windows over a data module with a few rows, rendered for the README (called by
// render_views.cpp's main).
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "terminal/accounts/bank_transfer_view.h"
#include "terminal/accounts/settlement_view.h"
#include "terminal/data/data_module.h"
#include "terminal/settings/instrument_list_view.h"
#include "terminal/settings/restrictions_view.h"
#include "terminal/widgets/prompts.h"

namespace {

using terminal::Dataset;
using terminal::Value;

// Renders four windows over a data module in a temporary folder, with a link that accepts requests
// and sends nothing. The login answer and dataset rows are therefore written by hand before the
// views are built. The settlement view also needs an answer: a query is started first, then a
// sample statement is cut into pieces and handed to its controller under that query's id. A window
// is shown and its events are processed before it is grabbed, and the results are combined into
// one.
bool save_shot(QWidget* widget, const QDir& folder, const QString& name) {
  widget->show();
  QApplication::processEvents();
  const QString path = folder.filePath(name + QStringLiteral(".png"));
  const bool ok = widget->grab().save(path);
  std::printf("%s\n", qPrintable(path));
  widget->hide();
  return ok;
}

// A text padded with blanks to a width in statement columns (GBK bytes).
std::string pad(const std::string& utf8, size_t columns) {
  // Measures in GBK bytes because a Chinese character takes two of them and also two columns of a
  // fixed-width font. The sign "买" is three bytes in UTF-8 but two in GBK, so padding it to 7 adds
  // 5 blanks. A text already wider than the column is returned unchanged; the comparison keeps the
  // unsigned subtraction from wrapping.
  const size_t width = utf8_to_gbk(utf8).size();
  return utf8 + std::string(columns > width ? columns - width : 0, ' ');
}

// Returns UTF-8 text with CRLF line ends; the caller converts it to GBK. The figures agree with
// each other: 1,000,000.00 + 600.00 - 120.00 - 47.50 = 1,000,432.50. The deposit of 600 is also
// the net of the two transfers without an error in the bank log, 1000 in and 400 out.
std::string sample_statement() {
  std::string s;
  s += "                              交易结算单(盯市)\r\n";
  s += "客户号 Client ID：000201          客户名称 Client Name：下单账户一\r\n";
  s += "日期 Date：20260302\r\n\r\n";
  s += "                   资金状况  币种：人民币  Account Summary  Currency：CNY\r\n";
  s += std::string(80, '-') + "\r\n";
  const char* rows[][4] = {
      {"期初结存 Balance b/f", "1,000,000.00", "基础保证金 Initial Margin", "0.00"},
      {"出 入 金 Deposit/Withdrawal", "600.00", "期末结存 Balance c/f", "1,000,432.50"},
      {"平仓盈亏 Realized P/L", "-120.00", "质 押 金 Pledge Amount", "0.00"},
      {"手 续 费 Commission", "47.50", "客户权益 Client Equity", "1,000,432.50"}};
  for (const auto& r : rows)
    s += pad(r[0], 28) + pad(r[1], 14) + "  " + pad(r[2], 26) + r[3] + "\r\n";
  s += std::string(80, '-') + "\r\n\r\n";
  s += "                              成交记录 Transaction Record\r\n";
  s += std::string(80, '-') + "\r\n";
  // The heading and the two trade rows use the same widths (10, 8, 10, 10, 7, 10, 6), so a change
  // to one has to be made in all three for the columns to line up.
  s += pad("成交日期", 10) + pad("交易所", 8) + pad("品种", 10) + pad("合约", 10) +
       pad("买/卖", 7) + pad("成交价", 10) + pad("手数", 6) + "开平\r\n";
  s += pad("20260302", 10) + pad("上期所", 8) + pad("螺纹钢", 10) + pad("rb2605", 10) +
       pad("买", 7) + pad("3501", 10) + pad("2", 6) + "开\r\n";
  s += pad("20260302", 10) + pad("大商所", 8) + pad("豆粕", 10) + pad("m2605", 10) + pad("卖", 7) +
       pad("2890", 10) + pad("1", 6) + "平\r\n";
  s += std::string(80, '-') + "\r\n";
  return s;
}

}  // namespace

bool render_settlement_windows(const QDir& folder) {
  QTemporaryDir program;
  // Without a temporary folder the data module would have no place of its own, so nothing is
  // rendered.
  if (!program.isValid()) return false;
  // Static, so the lambda below can use it without a capture and the ids keep rising over repeated
  // calls. Distinct ids are what ties an answer to its query.
  static int next_id = 100;
  LibraryLink link;
  link.Fut_Request = [](st_cpack*) { return 0; };
  link.Fut_GetNextRequestID = [] { return next_id++; };
  TIniOptions options;
  MessageBoxPrompts prompts;
  TdmData data(program.path().toStdString() + "/", link, options);

  CThostFtdcRspUserLoginField login{};
  copy_field(login.BrokerID, "9999");
  copy_field(login.UserID, "000201");
  copy_field(login.TradingDay, "20260302");
  // The login answer and the order account are entered before any view is built, so the views find
  // a logged-in account when they start.
  data.AccountLoginRsp["000201"] = login;
  data.OrderAccounts.insert("000201");

  Dataset& instruments = data.ds("mdInstrument");
  // The numbers are kept as text and converted when the row is written. The last row is a spread
  // whose name contains blanks and an ampersand, so the list is also drawn with such a name.
  const char* list[][6] = {{"SHFE", "rb2605", "螺纹钢2605", "1", "10", "rb"},
                           {"SHFE", "rb2610", "螺纹钢2610", "1", "10", "rb"},
                           {"SHFE", "cu2604", "沪铜2604", "10", "5", "cu"},
                           {"DCE", "m2605", "豆粕2605", "1", "10", "m"},
                           {"CZCE", "SR605", "白糖605", "1", "10", "SR"},
                           {"CFFEX", "IF2603", "沪深300指数2603", "0.2", "300", "IF"},
                           {"DCE", "SP m2605&m2609", "SP m2605&m2609", "1", "10", "m"}};
  for (const auto& row : list) {
    instruments.append();
    instruments.set_value("ExchangeID", Value(row[0]));
    instruments.set_value("InstrumentID", Value(row[1]));
    instruments.set_value("InstrumentName", Value(row[2]));
    instruments.set_value("PriceTick", Value(std::atof(row[3])));
    instruments.set_value("VolumeMultiple", Value(int64_t{std::atoi(row[4])}));
    instruments.set_value("ProductID", Value(row[5]));
    instruments.set_value("DeliveryYear", Value(int64_t{2026}));
    instruments.set_value("LongMarginRatio", Value(0.1));
    instruments.set_value("ShortMarginRatio", Value(0.1));
    instruments.set_value("IsTrading", Value(int64_t{1}));
    instruments.post();
  }
  Dataset& banks = data.ds("mdAccRegister");
  banks.append();
  banks.set_value("AccountID", Value("000201"));
  banks.set_value("BankID", Value("1"));
  banks.set_value("BankAccount", Value("6222020000000201"));
  banks.set_value("BankInfo", Value("工商银行(****0201)"));
  banks.set_value("BankAmt", Value(499400.0));
  banks.post();
  Dataset& funds = data.ds("mdTradingAccount");
  funds.append();
  funds.set_value("AccountID", Value("000201"));
  funds.set_value("WithdrawQuota", Value(985320.5));
  funds.post();
  Dataset& log = data.ds("mdTransferSerial");
  // The third transfer carries an error text, so its 5000 is not part of the statement's deposits.
  const char* transfers[][5] = {
      {"1", "银行资金转期货", "1000", "20260302 09:31:02", ""},
      {"2", "期货资金转银行", "400", "20260302 09:32:15", ""},
      {"3", "银行资金转期货", "5000", "20260302 09:33:40", "银行密码错误"}};
  for (const auto& t : transfers) {
    log.append();
    log.set_value("PlateSerial", Value(int64_t{std::atoi(t[0])}));
    log.set_value("AccountID", Value("000201"));
    log.set_value("BankAccount", Value("*2020000000201"));
    log.set_value("TradeCodeName", Value(t[1]));
    log.set_value("TradeAmount", Value(std::atof(t[2])));
    log.set_value("TradeTime", Value(t[3]));
    log.set_value("ErrorMsg", Value(t[4]));
    log.post();
  }

  bool ok = true;
  terminal::SettlementView settlement(data, link, prompts);
  // Has to come before the answers, because they take their request id from query_id().
  settlement.controller().QueryDay("20260302");
  // In 500-byte pieces cut wherever the count falls, as brokers send it.
  const std::string gbk = utf8_to_gbk(sample_statement());
  // A cut can fall between the two bytes of a Chinese character, so a single piece need not be
  // valid GBK and the bytes must be joined before they are decoded. The sequence number starts at
  // 1.
  for (size_t at = 0, sequence = 1; at < gbk.size(); at += 500, ++sequence) {
    st_cpack answer;
    clear_cpack(answer);
    answer.rt = TID_ReqQrySettlementInfo;
    answer.rid = static_cast<uint32_t>(settlement.controller().query_id());
    answer.rec_count = 1;
    // Set on all pieces but the last. With 1200 bytes, the pieces start at 0, 500 and 1000, and
    // the third gets 0 because 1500 is past the end. With exactly 1000 bytes, the second is the
    // last, as 1000 < 1000 is false.
    answer.more = at + 500 < gbk.size() ? 1 : 0;
    // Zeroed first, so the content stays terminated: CTP's field has 501 bytes and a piece fills
    // at most 500.
    CThostFtdcSettlementInfoField piece{};
    const std::string part = gbk.substr(at, 500);
    std::memcpy(piece.Content, part.data(), part.size());
    piece.SequenceNo = static_cast<int>(sequence);
    put_body(answer, piece);
    settlement.controller().HandleRecord(answer);
  }
  ok &= save_shot(&settlement, folder, QStringLiteral("settlement"));

  terminal::BankTransferView transfer(data, link, prompts);
  ok &= save_shot(&transfer, folder, QStringLiteral("bank_transfer"));

  terminal::InstrumentListView instrument_list(data, link, prompts);
  instrument_list.resize(1000, 320);
  ok &= save_shot(&instrument_list, folder, QStringLiteral("instrument_list"));

  terminal::RestrictionsView restrictions(data, prompts);
  ok &= save_shot(&restrictions, folder, QStringLiteral("restrictions"));
  return ok;
}
