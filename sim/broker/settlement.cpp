/*
 * Builds an account's settlement statement as one text and cuts texts into pieces. The statement
 * is written section by section from the engine's funds, the account's transfers, trades and lots,
 * and the current mark prices. It only reads the engine, so all sections agree as long as the
 * caller keeps the engine from changing during the call. The small helpers format lines and turn
 * one-character codes into words; the caller does the cutting as a separate step.
 */
#include "sim/broker/settlement.h"

#include <cstdarg>
#include <cstdio>
#include <map>

#include "sim/broker/bank.h"

namespace simbroker {

namespace {

// Appends one formatted line (lines of the statement are short).
void line(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void line(std::string* text, const char* format, ...) {
  // vsnprintf cuts a line off at 511 bytes, which is why text of unknown length must be appended
  // directly. The widths in the formats count bytes, and a Chinese character takes three in UTF-8.
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  *text += buffer;
  *text += '\n';
}

const char* kRule =
    "----------------------------------------------------------------------------------------"
    "----------";

void title(std::string* text, const char* name) {
  *text += '\n';
  // An empty string printed at width 30 gives the indent of 30 spaces.
  line(text, "%30s%s", "", name);
  line(text, "%s", kRule);
}

// Only '0' is a buy; whatever else comes in is shown as a sell.
const char* side(char direction) { return direction == '0' ? "买" : "卖"; }

// Only opening and closing today's lots have words of their own; the other codes are all shown as
// a plain close.
const char* offset_text(char offset) {
  switch (offset) {
    case '0':
      return "开";
    case '3':
      return "平今";
    default:
      return "平";
  }
}

// An unknown instrument gives an empty product, so the trade still gets its row.
std::string product_of(const Engine& engine, const std::string& instrument) {
  const InstrumentSpec* spec = engine.FindInstrument(instrument);
  return spec ? spec->product : std::string();
}

}  // namespace

std::string SettlementStatement(const Engine& engine, const Account& account) {
  const AccountSpec& spec = account.spec;
  Funds f = engine.GetFunds(account);
  std::string text;
  line(&text, "%30s%s", "", "模拟期货经纪公司");
  line(&text, "%25s%s", "", "交易结算单(盯市) Settlement Statement(MTM)");
  // The name goes in whole, however long it is.
  char id[32];
  // Pads the id to 12 columns; the buffer limits it to 31 bytes.
  snprintf(id, sizeof(id), "%-12s", spec.investor_id.c_str());
  text += std::string("客户号 Client ID：") + id + " 客户名称 Client Name：" + spec.name + "\n";
  line(&text, "日期 Date：%s", engine.trading_day().c_str());

  title(&text, "资金状况  币种：人民币  Account Summary  Currency：CNY");
  double equity = f.balance;
  // Margin as a percentage of equity: 30000 on 120000 gives 25. With equity at or below zero the
  // ratio has no meaning and the division is avoided, so 0 is shown.
  double risk = equity > 0 ? f.curr_margin / equity * 100 : 0;
  line(&text, "期初结存 Balance b/f：%16.2f  基础保证金 Initial Margin：%14.2f", f.pre_balance,
       0.0);
  line(&text, "出 入 金 Deposit/Withdrawal：%10.2f  期末结存 Balance c/f：%16.2f",
       f.deposit - f.withdraw, f.balance);
  line(&text, "平仓盈亏 Realized P/L：%15.2f  质 押 金 Pledge Amount：%15.2f", f.close_profit, 0.0);
  line(&text, "持仓盯市盈亏 MTM P/L：%15.2f  客户权益 Client Equity：%15.2f", f.position_profit,
       equity);
  line(&text, "手 续 费 Commission：%17.2f  保证金占用 Margin Occupied：%12.2f", f.commission,
       f.curr_margin);
  line(&text, "可用资金 Fund Avail.：%16.2f  风 险 度 Risk Degree：%16.2f%%", f.available, risk);

  title(&text, "出入金明细 Deposit/Withdrawal");
  line(&text, "|发生日期|  出入金类型  |      入金      |      出金      |        说明        |");
  double in = 0, out = 0;
  for (const BankResult& t : account.transfers) {
    // Failed transfers moved no money, so they get no row and stay out of the totals.
    if (t.error_id != 0) continue;
    bool deposit = t.req.type == BankRequest::Type::kBankToFuture;
    (deposit ? in : out) += t.req.amount;
    line(&text, "|%s|%s|%16.2f|%16.2f|%s %s|", t.trade_date.c_str(),
         deposit ? "银行转期货" : "期货转银行", deposit ? t.req.amount : 0.0,
         deposit ? 0.0 : t.req.amount, BankName(t.req.bank_id), t.bank_serial.c_str());
  }
  line(&text, "|共计 Total|%16.2f|%16.2f|", in, out);

  title(&text, "成交记录 Transaction Record");
  line(&text,
       "|成交日期| 交易所 |  品种  |   合约   |买/卖|投/保|   成交价   |手数|   成交额   |开平|"
       "  手续费  |  平仓盈亏  |   成交序号   |");
  for (const Trade& t : account.trades) {
    const InstrumentSpec* is = engine.FindInstrument(t.instrument_id);
    // Turnover is price times lots times multiplier: 2 lots at 3500 with a multiplier of 10 give
    // 70000. An instrument the engine does not know counts with 1.
    double amount = t.price * t.volume * (is ? is->multiplier : 1);
    line(&text, "|%s|%8s|%8s|%10s| %s |%s|%12.3f|%4d|%12.2f|%s|%10.2f|%12.2f|%s|",
         t.trade_date.c_str(), t.exchange_id.c_str(), product_of(engine, t.instrument_id).c_str(),
         t.instrument_id.c_str(), side(t.direction), "投机", t.price, t.volume, amount,
         offset_text(t.offset), t.commission, t.close_profit, t.trade_id.c_str());
  }

  title(&text, "平仓明细 Position Closed");
  line(&text,
       "|平仓日期| 交易所 |  品种  |   合约   |买/卖|手数|   开仓价   |   昨结算   |   成交价   |"
       "  平仓盈亏  |");
  double closed_profit = 0;
  for (const Trade& t : account.trades) {
    // Each trade that does not open is one closing row, with the opening price and profit stored
    // in the trade itself, so nothing is matched against lots here.
    if (t.offset == '0') continue;
    const InstrumentSpec* is = engine.FindInstrument(t.instrument_id);
    closed_profit += t.close_profit;
    line(&text, "|%s|%8s|%8s|%10s| %s |%4d|%12.3f|%12.3f|%12.3f|%12.2f|", t.trade_date.c_str(),
         t.exchange_id.c_str(), product_of(engine, t.instrument_id).c_str(),
         t.instrument_id.c_str(), side(t.direction), t.volume, t.open_price,
         is ? is->pre_settlement : 0.0, t.price, t.close_profit);
  }
  line(&text, "|共计 Total|%12.2f|", closed_profit);

  title(&text, "持仓明细 Positions Detail");
  line(&text,
       "| 交易所 |  品种  |   合约   |开仓日期|投/保|买/卖|持仓量|   开仓价   |   昨结算   |"
       "   结算价   |  浮动盈亏  |  盯市盈亏  |   保证金   |");
  for (const PositionDetail& lot : account.details) {
    const InstrumentSpec* is = engine.FindInstrument(lot.instrument);
    // Lots closed down to zero may still be in the list; they and lots of unknown instruments are
    // left out.
    if (!is || lot.volume <= 0) continue;
    double mark = engine.MarkPrice(*is);
    double sign = lot.direction == '0' ? 1.0 : -1.0;
    double lots = static_cast<double>(lot.volume) * is->multiplier;
    // Lots opened today are marked from their open price, older ones from the previous settlement.
    // Take an older long position of 2 lots, multiplier 10, opened at 3500, with previous
    // settlement 3550 and mark 3560: floating profit is 60 x 20 = 1200, mark-to-market profit 10 x
    // 20 = 200, and margin at a ratio of 0.1 is 3550 x 20 x 0.1 = 7100.
    double basis = lot.today ? lot.open_price : is->pre_settlement;
    line(&text, "|%8s|%8s|%10s|%s|%s| %s |%6d|%12.3f|%12.3f|%12.3f|%12.2f|%12.2f|%12.2f|",
         lot.exchange.c_str(), is->product.c_str(), lot.instrument.c_str(), lot.open_date.c_str(),
         "投机", side(lot.direction), lot.volume, lot.open_price, is->pre_settlement, mark,
         sign * (mark - lot.open_price) * lots, sign * (mark - basis) * lots,
         basis * lots * is->margin_ratio);
  }

  title(&text, "持仓汇总 Positions");
  line(&text,
       "|  品种  |   合约   | 买持 |   买均价   | 卖持 |   卖均价   |   昨结算   |   今结算   |"
       "持仓盯市盈亏|  保证金占用  |投/保|");
  struct Summary {
    int long_volume = 0, short_volume = 0;
    double long_open = 0, short_open = 0;  // open price x lots
    double profit = 0, margin = 0;
  };
  // The map merges the lots of an instrument into one row and sorts the rows by instrument id.
  std::map<std::string, Summary> by_instrument;
  for (const PositionDetail& lot : account.details) {
    if (lot.volume <= 0) continue;
    Summary& s = by_instrument[lot.instrument];
    (lot.direction == '0' ? s.long_volume : s.short_volume) += lot.volume;
    (lot.direction == '0' ? s.long_open : s.short_open) += lot.open_price * lot.volume;
  }
  // Profit and margin are taken from the engine's position rows and added up, as an instrument may
  // have several. Rows without an open lot find no entry and are passed over.
  for (const PositionRow& r : engine.Positions(account)) {
    auto it = by_instrument.find(r.instrument);
    if (it == by_instrument.end()) continue;
    it->second.profit += r.position_profit;
    it->second.margin += r.use_margin;
  }
  for (const auto& [instrument, s] : by_instrument) {
    const InstrumentSpec* is = engine.FindInstrument(instrument);
    if (!is) continue;
    // The average price is weighted by lots: 2 at 3500 and 1 at 3530 give 10530 / 3 = 3510. A side
    // without lots shows 0 instead of dividing by zero.
    line(&text, "|%8s|%10s|%6d|%12.3f|%6d|%12.3f|%12.3f|%12.3f|%12.2f|%14.2f|%s|",
         is->product.c_str(), instrument.c_str(), s.long_volume,
         s.long_volume ? s.long_open / s.long_volume : 0.0, s.short_volume,
         s.short_volume ? s.short_open / s.short_volume : 0.0, is->pre_settlement,
         engine.MarkPrice(*is), s.profit, s.margin, "投机");
  }
  text += "\n本结算单由模拟经纪系统生成，仅用于测试。\n";
  return text;
}

std::vector<std::string> CutPieces(const std::string& text, size_t piece) {
  std::vector<std::string> pieces;
  // substr shortens the last piece by itself: 2500 bytes cut by 1000 give 1000, 1000 and 500. With
  // a piece of 0 the position would not advance and the loop would not end.
  for (size_t at = 0; at < text.size(); at += piece) pieces.push_back(text.substr(at, piece));
  return pieces;
}

}  // namespace simbroker
