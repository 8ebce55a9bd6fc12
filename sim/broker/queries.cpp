// Trader queries: orders, trades, positions, funds, instruments, statements, banks.
#include <algorithm>

#include "common/gbk.h"
#include "sim/broker/bank.h"
#include "sim/broker/connection.h"
#include "sim/broker/records.h"
#include "sim/broker/settlement.h"

namespace simbroker {

namespace {

// The statement piece size: Content holds 500 bytes and its terminator.
constexpr size_t kSettlementPiece = sizeof(CThostFtdcSettlementInfoField::Content) - 1;

}  // namespace

// Picks the branch by kind, builds the answer records in memory and sends them before returning,
// so a query needs no state between calls. The payload must hold the full record that kind stands
// for, because read_record takes it as that type without looking at a length here. The investor
// comes from the connection and not from the ids inside the request, so a client sees its own
// account whatever InvestorID it sends.
void SimBroker::HandleQuery(Connection* c, uint32_t kind, int32_t request_id,
                            const uint8_t* payload) {
  // c->investor must name an account the engine knows: the pointer is used on the next line
  // without a null test, and spec and day stay references into the account and engine.
  Account* account = engine_.FindAccount(c->investor);
  const AccountSpec& spec = account->spec;
  const std::string& day = engine_.trading_day();
  // Sends the records of a list with `last` on the final one; an empty list gives one
  // empty last answer.
  auto send_all = [&](const auto& records) {
    // A query with no hits still has to finish with an answer, or the client would wait for a last
    // record that does not come.
    if (records.empty()) return EmptyAnswer(c, kind, request_id);
    for (size_t i = 0; i < records.size(); ++i) {
      // With three records the flag goes out as false, false, true. The size is that of one
      // record, so the list must hold plain wire structs and not pointers to them.
      Answer(c, kind, request_id, i + 1 == records.size(), &records[i], sizeof(records[i]));
    }
  };
  switch (kind) {
    case kind::kReqQryOrder: {
      auto q = read_record<CThostFtdcQryOrderField>(payload);
      std::string instrument = GetText(q.InstrumentID), exchange = GetText(q.ExchangeID);
      std::string sys_id = GetText(q.OrderSysID);
      // Order ids may be padded with blanks on the left, so both sides of the comparison are
      // stripped: "      12" becomes "12". For an id of blanks alone find_first_not_of gives npos,
      // which min turns into the full length; the id ends up empty and filters nothing.
      sys_id.erase(0, std::min(sys_id.find_first_not_of(' '), sys_id.size()));
      std::vector<CThostFtdcOrderField> out;
      for (int seq : account->orders) {
        // account->orders holds sequence numbers, not orders. Each must still be known to the
        // engine, since the result is used without a null test.
        const Order* o = engine_.FindOrder(seq);
        std::string own = o->order_sys_id;
        own.erase(0, std::min(own.find_first_not_of(' '), own.size()));
        // An empty filter matches everything and the given ones must match together. An order that
        // has no system id yet is left out as soon as the client asks for a particular one.
        if ((!instrument.empty() && instrument != o->req.instrument_id) ||
            (!exchange.empty() && exchange != o->req.exchange_id) ||
            (!sys_id.empty() && sys_id != own)) {
          continue;
        }
        out.emplace_back();
        ToOrder(*o, day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQryTrade: {
      auto q = read_record<CThostFtdcQryTradeField>(payload);
      std::string instrument = GetText(q.InstrumentID), exchange = GetText(q.ExchangeID);
      std::vector<CThostFtdcTradeField> out;
      for (const Trade& t : account->trades) {
        // Only instrument and exchange narrow the list; a trade id or a time range in the request
        // has no effect.
        if ((!instrument.empty() && instrument != t.instrument_id) ||
            (!exchange.empty() && exchange != t.exchange_id)) {
          continue;
        }
        out.emplace_back();
        ToTrade(t, day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQryInvestorPosition: {
      auto q = read_record<CThostFtdcQryInvestorPositionField>(payload);
      std::string instrument = GetText(q.InstrumentID);
      std::vector<CThostFtdcInvestorPositionField> out;
      // Rows are not tested for volume here, so a row whose position is zero is sent too if the
      // engine gives one.
      for (const PositionRow& r : engine_.Positions(*account)) {
        if (!instrument.empty() && instrument != r.instrument) continue;
        out.emplace_back();
        ToPosition(r, spec, day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQryTradingAccount: {
      // Without a currency: CNY. A currency the account holds no funds in: no record.
      auto q = read_record<CThostFtdcQryTradingAccountField>(payload);
      std::string currency = GetText(q.CurrencyID);
      if (currency.empty()) currency = "CNY";
      std::vector<std::string> held = engine_.Currencies(*account);
      if (currency == "*") {
        // Every currency the account holds funds in, one record each (CNY first).
        std::vector<CThostFtdcTradingAccountField> all(held.size());
        for (size_t i = 0; i < held.size(); ++i) {
          ToTradingAccount(engine_.GetFunds(*account, held[i]), spec, day, &all[i]);
          // ToTradingAccount writes "CNY" into the record, so the real currency has to be put in
          // after it. In the other order the records of foreign funds would be labelled CNY.
          copy_text_to(all[i].CurrencyID, held[i]);
        }
        return send_all(all);
      }
      // Tested before GetFunds, so that an account is not shown with a made-up record for a
      // currency it does not hold. The empty list then becomes the empty last answer.
      if (std::find(held.begin(), held.end(), currency) == held.end()) {
        return send_all(std::vector<CThostFtdcTradingAccountField>{});
      }
      CThostFtdcTradingAccountField f;
      // f starts uninitialised; ToTradingAccount clears it before filling it. The currency follows
      // for the same reason as in the loop above.
      ToTradingAccount(engine_.GetFunds(*account, currency), spec, day, &f);
      copy_text_to(f.CurrencyID, currency);
      return Answer(c, kind, request_id, true, &f, sizeof(f));
    }
    case kind::kReqQryInvestor: {
      CThostFtdcInvestorField f;
      // The record lives on the stack and is sent as raw bytes, so it must be cleared first, or
      // the unset fields would carry leftovers of earlier calls.
      zero(&f);
      copy_text_to(f.InvestorID, spec.investor_id);
      copy_text_to(f.BrokerID, spec.broker_id);
      copy_text_to(f.InvestorGroupID, "SIM");
      put_gbk(f.InvestorName, spec.name);
      f.IdentifiedCardType = '1';
      copy_text_to(f.IdentifiedCardNo, "000000000000000000");
      f.IsActive = 1;
      // The account stores no opening date that is used here; the current trading day stands in,
      // so the value moves with the day.
      copy_text_to(f.OpenDate, day);
      return Answer(c, kind, request_id, true, &f, sizeof(f));
    }
    case kind::kReqQryTradingCode: {
      std::vector<CThostFtdcTradingCodeField> out;
      // One code per exchange, six in total. The request is not read, so an exchange filter in it
      // does not shorten the list.
      for (const char* exchange : {"SHFE", "INE", "DCE", "CZCE", "CFFEX", "GFEX"}) {
        out.emplace_back();
        CThostFtdcTradingCodeField& f = out.back();
        zero(&f);
        copy_text_to(f.InvestorID, spec.investor_id);
        copy_text_to(f.BrokerID, spec.broker_id);
        copy_text_to(f.ExchangeID, exchange);
        // The investor id doubles as the client id at the exchange. ToOrder and ToTrade fill
        // ClientID the same way, so a client can match these codes with its orders.
        copy_text_to(f.ClientID, spec.investor_id);
        f.IsActive = 1;
        f.ClientIDType = '1';
      }
      return send_all(out);
    }
    case kind::kReqQryInstrumentMarginRate:
    case kind::kReqQryInstrumentCommissionRate: {
      // Both requests start with BrokerID, InvestorID and InstrumentID.
      auto q = read_record<CThostFtdcQryInstrumentCommissionRateField>(payload);
      std::string instrument = GetText(q.InstrumentID);
      // The two answers have different layouts, hence two lists. Only the one for the requested
      // kind is filled, and the choice after the loop must follow the same test.
      std::vector<CThostFtdcInstrumentMarginRateField> margins;
      std::vector<CThostFtdcInstrumentCommissionRateField> fees;
      for (const InstrumentSpec& s : engine_.instruments()) {
        if (!instrument.empty() && instrument != s.id) continue;
        if (kind == kind::kReqQryInstrumentMarginRate) {
          margins.emplace_back();
          CThostFtdcInstrumentMarginRateField& f = margins.back();
          zero(&f);
          copy_text_to(f.InstrumentID, s.id);
          f.InvestorRange = '1';
          copy_text_to(f.BrokerID, spec.broker_id);
          copy_text_to(f.InvestorID, spec.investor_id);
          f.HedgeFlag = '1';
          // Long and short sides use the one ratio of the instrument, so 0.1 is reported as 0.1
          // for both. The per-lot margin fields stay 0 from the clearing above.
          f.LongMarginRatioByMoney = s.margin_ratio;
          f.ShortMarginRatioByMoney = s.margin_ratio;
        } else {
          fees.emplace_back();
          CThostFtdcInstrumentCommissionRateField& f = fees.back();
          zero(&f);
          copy_text_to(f.InstrumentID, s.id);
          f.InvestorRange = '1';
          copy_text_to(f.BrokerID, spec.broker_id);
          copy_text_to(f.InvestorID, spec.investor_id);
          // A fee can have a part on turnover and a part per lot for opening, closing and closing
          // today's position. Both parts are sent, and a part that is not charged is simply 0.
          f.OpenRatioByMoney = s.fee_open_money;
          f.OpenRatioByVolume = s.fee_open_lot;
          f.CloseRatioByMoney = s.fee_close_money;
          f.CloseRatioByVolume = s.fee_close_lot;
          f.CloseTodayRatioByMoney = s.fee_today_money;
          f.CloseTodayRatioByVolume = s.fee_today_lot;
        }
      }
      if (kind == kind::kReqQryInstrumentMarginRate) return send_all(margins);
      return send_all(fees);
    }
    case kind::kReqQryExchange: {
      auto q = read_record<CThostFtdcQryExchangeField>(payload);
      std::string wanted = GetText(q.ExchangeID);
      std::vector<CThostFtdcExchangeField> out;
      for (const char* exchange : {"SHFE", "INE", "DCE", "CZCE", "CFFEX", "GFEX"}) {
        // The comparison is by text, as wanted is a string. An exchange id outside this list
        // matches nothing and leads to the empty last answer.
        if (!wanted.empty() && wanted != exchange) continue;
        out.emplace_back();
        zero(&out.back());
        copy_text_to(out.back().ExchangeID, exchange);
        // ExchangeName must know each id of the list above; for an unknown one it gives an empty
        // name.
        put_gbk(out.back().ExchangeName, ExchangeName(exchange));
        out.back().ExchangeProperty = '0';
      }
      return send_all(out);
    }
    case kind::kReqQryInstrument: {
      auto q = read_record<CThostFtdcQryInstrumentField>(payload);
      std::string instrument = GetText(q.InstrumentID), exchange = GetText(q.ExchangeID);
      std::string product = GetText(q.ProductID);
      std::vector<CThostFtdcInstrumentField> out;
      for (const InstrumentSpec& s : engine_.instruments()) {
        if ((!instrument.empty() && instrument != s.id) ||
            (!exchange.empty() && exchange != s.exchange) ||
            (!product.empty() && product != s.product)) {
          continue;
        }
        out.emplace_back();
        ToInstrument(s, day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQryDepthMarketData: {
      auto q = read_record<CThostFtdcQryDepthMarketDataField>(payload);
      std::string instrument = GetText(q.InstrumentID);
      std::vector<CThostFtdcDepthMarketDataField> out;
      for (const InstrumentSpec& s : engine_.instruments()) {
        if (!instrument.empty() && instrument != s.id) continue;
        out.emplace_back();
        // Each instrument must have a quote in the engine, as the result is dereferenced at once.
        // One that has not traded is still listed, with the "no value" prices ToDepth puts in.
        ToDepth(s, *engine_.GetQuote(s.id), day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQrySettlementInfo: {
      // One statement per trading day: the one being traded, valued as if settled now.
      auto q = read_record<CThostFtdcQrySettlementInfoField>(payload);
      std::string wanted = GetText(q.TradingDay);
      // A blank day means the current one. Any other day gets an empty answer and not an error.
      if (!wanted.empty() && wanted != day) return EmptyAnswer(c, kind, request_id);
      // Cut at a fixed size wherever it falls, even inside a character, as brokers do.
      std::string text = utf8_to_gbk(simbroker::SettlementStatement(engine_, *account));
      std::vector<CThostFtdcSettlementInfoField> out;
      // The text is already GBK here, so the limit counts the bytes that are sent: 1200 bytes give
      // pieces of 500, 500 and 200.
      for (const std::string& piece : CutPieces(text, kSettlementPiece)) {
        out.emplace_back();
        CThostFtdcSettlementInfoField& f = out.back();
        zero(&f);
        copy_text_to(f.TradingDay, day);
        f.SettlementID = 1;
        copy_text_to(f.BrokerID, spec.broker_id);
        copy_text_to(f.InvestorID, spec.investor_id);
        // The piece is already in the list, so its size numbers the pieces from 1. The client
        // needs this order to join them again.
        f.SequenceNo = static_cast<int>(out.size());
        // Copied as bytes, since a piece may end in the middle of a two-byte character. A full
        // piece of 500 leaves the last byte of Content at the zero set above, which ends the text.
        std::memcpy(f.Content, piece.data(), piece.size());
      }
      return send_all(out);
    }
    case kind::kReqQryInvestorPositionDetail: {
      auto q = read_record<CThostFtdcQryInvestorPositionDetailField>(payload);
      std::string instrument = GetText(q.InstrumentID);
      std::vector<CThostFtdcInvestorPositionDetailField> out;
      for (const PositionDetail& lot : account->details) {
        const InstrumentSpec* is = engine_.FindInstrument(lot.instrument);
        // A lot that is fully closed has no volume left and is not reported. The instrument test
        // must come first in effect, because the conversion below needs its multiplier, margin
        // ratio and mark price.
        if (!is || lot.volume <= 0 || (!instrument.empty() && instrument != lot.instrument)) {
          continue;
        }
        out.emplace_back();
        ToPositionDetail(lot, *is, engine_.MarkPrice(*is), spec, day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQryTransferBank:
    case kind::kReqQryContractBank: {
      // Both requests name a bank id and a branch id; the contract-bank one after BrokerID.
      std::string bank_id, branch_id;
      // The two layouts place the ids at different offsets, so each is read as its own type. From
      // here on the filter works on the plain strings for both.
      if (kind == kind::kReqQryTransferBank) {
        auto q = read_record<CThostFtdcQryTransferBankField>(payload);
        bank_id = GetText(q.BankID);
        branch_id = GetText(q.BankBrchID);
      } else {
        auto q = read_record<CThostFtdcQryContractBankField>(payload);
        bank_id = GetText(q.BankID);
        branch_id = GetText(q.BankBrchID);
      }
      std::vector<CThostFtdcTransferBankField> banks;
      std::vector<CThostFtdcContractBankField> contracts;
      for (const TransferBank& b : TransferBanks()) {
        if ((!bank_id.empty() && bank_id != b.bank_id) ||
            (!branch_id.empty() && branch_id != b.branch_id)) {
          continue;
        }
        if (kind == kind::kReqQryTransferBank) {
          banks.emplace_back();
          zero(&banks.back());
          copy_text_to(banks.back().BankID, b.bank_id);
          copy_text_to(banks.back().BankBrchID, b.branch_id);
          put_gbk(banks.back().BankName, b.name);
          banks.back().IsActive = 1;
        } else {
          contracts.emplace_back();
          zero(&contracts.back());
          copy_text_to(contracts.back().BrokerID, spec.broker_id);
          copy_text_to(contracts.back().BankID, b.bank_id);
          copy_text_to(contracts.back().BankBrchID, b.branch_id);
          put_gbk(contracts.back().BankName, b.name);
        }
      }
      if (kind == kind::kReqQryTransferBank) return send_all(banks);
      return send_all(contracts);
    }
    case kind::kReqQryTransferSerial: {
      auto q = read_record<CThostFtdcQryTransferSerialField>(payload);
      std::string bank_id = GetText(q.BankID);
      std::vector<CThostFtdcTransferSerialField> out;
      for (const BankResult& t : account->transfers) {
        // Filters by bank only. ToTransferSerial writes the error of a transfer into its record,
        // so the client can tell a refused one from a completed one.
        if (!bank_id.empty() && bank_id != t.req.bank_id) continue;
        out.emplace_back();
        ToTransferSerial(t, spec, day, &out.back());
      }
      return send_all(out);
    }
    case kind::kReqQrySettlementInfoConfirm: {
      // The empty answer tells the client that the statement has not been confirmed yet. The date
      // and time below are those stored with the confirmation, not the time of this query.
      if (!account->settlement_confirmed) return EmptyAnswer(c, kind, request_id);
      CThostFtdcSettlementInfoConfirmField f;
      zero(&f);
      copy_text_to(f.BrokerID, spec.broker_id);
      copy_text_to(f.InvestorID, spec.investor_id);
      copy_text_to(f.ConfirmDate, account->confirm_date);
      copy_text_to(f.ConfirmTime, account->confirm_time);
      return Answer(c, kind, request_id, true, &f, sizeof(f));
    }
    case kind::kReqQryAccountregister: {
      auto q = read_record<CThostFtdcQryAccountregisterField>(payload);
      std::string bank_id = GetText(q.BankID);
      std::vector<CThostFtdcAccountregisterField> out;
      // One record per bank linked to this account, unlike the transfer-bank query, which lists
      // the banks of TransferBanks() whatever the account.
      for (const BankState& b : account->banks) {
        if (!bank_id.empty() && bank_id != b.spec.bank_id) continue;
        out.emplace_back();
        ToAccountregister(b, spec, day, &out.back());
      }
      return send_all(out);
    }
    default:
      // Everything else of the query table: the broker has nothing to report.
      return EmptyAnswer(c, kind, request_id);
  }
}

}  // namespace simbroker
