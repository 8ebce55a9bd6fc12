// The private flow and the depth pushes: what each logged-in connection is sent.
#include <algorithm>

#include "sim/broker/connection.h"
#include "sim/broker/records.h"

namespace simbroker {

// Appends one depth frame to c->out and does no socket work itself. An instrument the engine
// doesn't know, or one without a quote yet, is skipped with no message to the client. The header
// keeps its defaults, kFlowNone and sequence 0, because depth pushes are not numbered flow
// records.
void SimBroker::SendDepth(Connection* c, const std::string& instrument) {
  const InstrumentSpec* spec = engine_.FindInstrument(instrument);
  const Quote* quote = engine_.GetQuote(instrument);
  if (!spec || !quote) return;
  CThostFtdcDepthMarketDataField f;
  ToDepth(*spec, *quote, engine_.trading_day(), &f);
  // The quote front names the exchange its own way where the instrument says so.
  if (!spec->quote_exchange.empty()) copy_text_to(f.ExchangeID, spec->quote_exchange);
  FrameHeader h;
  h.kind = kind::kRtnDepthMarketData;
  AppendFrame(c->out, h, &f, sizeof(f));
}

// Frames each record from flow_cursor up to the end of the account's flow. The cursor belongs to
// the connection, so two connections of one account advance independently, and a call with nothing
// new appends nothing.
void SimBroker::PublishFlow(Connection* c) {
  Account* account = engine_.FindAccount(c->investor);
  if (!account) return;
  const std::string& day = engine_.trading_day();
  while (c->flow_cursor < account->flow.size()) {
    const FlowRecord& r = account->flow[c->flow_cursor];
    // Moves on before the sequence is set, which turns the 0-based index into the 1-based wire
    // number: the record at index 0 goes out as sequence 1.
    ++c->flow_cursor;
    FrameHeader h;
    h.flow = kFlowPrivate;
    h.sequence = static_cast<uint32_t>(c->flow_cursor);
    switch (r.kind) {
      case FlowRecord::Kind::kOrder: {
        CThostFtdcOrderField f;
        ToOrder(r.order(), day, &f);
        h.kind = kind::kRtnOrder;
        AppendFrame(c->out, h, &f, sizeof(f));
        break;
      }
      case FlowRecord::Kind::kTrade: {
        CThostFtdcTradeField f;
        ToTrade(r.trade(), day, &f);
        h.kind = kind::kRtnTrade;
        AppendFrame(c->out, h, &f, sizeof(f));
        break;
      }
      case FlowRecord::Kind::kErrOrderInsert: {
        CThostFtdcInputOrderField f;
        ToInputOrder(r.order().req, &f);
        ErrorInfo e = MakeError(r.error_id);
        h.kind = kind::kErrRtnOrderInsert;
        AppendFrame(c->out, h, &f, sizeof(f), &e);
        break;
      }
      case FlowRecord::Kind::kErrOrderAction: {
        CThostFtdcOrderActionField f;
        // Works on a copy, so the status text is filled in for this return only and the record in
        // the flow stays as it was.
        ActionRecord a = r.action();
        a.status_msg = ErrorText(r.error_id);
        ToOrderAction(a, &f);
        ErrorInfo e = MakeError(r.error_id);
        h.kind = kind::kErrRtnOrderAction;
        AppendFrame(c->out, h, &f, sizeof(f), &e);
        break;
      }
      case FlowRecord::Kind::kBank: {
        const AccountSpec& spec = account->spec;
        ErrorInfo e = MakeError(r.error_id);
        // Balance queries leave the switch inside this branch, so the code below handles transfers
        // only.
        if (r.bank().req.type == BankRequest::Type::kQueryBalance) {
          if (r.error_id == 0) {
            CThostFtdcNotifyQueryAccountField f;
            ToNotifyQueryAccount(r.bank(), spec, day, &f);
            h.kind = kind::kRtnQueryBankBalanceByFuture;
            AppendFrame(c->out, h, &f, sizeof(f));
          } else {
            CThostFtdcReqQueryAccountField f;
            ToReqQueryAccount(r.bank(), spec, day, &f);
            h.kind = kind::kErrRtnQueryBankBalanceByFuture;
            AppendFrame(c->out, h, &f, sizeof(f), &e);
          }
          break;
        }
        // Every type left other than kBankToFuture is sent as a futures-to-bank transfer.
        bool to_future = r.bank().req.type == BankRequest::Type::kBankToFuture;
        if (r.error_id == 0) {
          CThostFtdcRspTransferField f;
          ToRspTransfer(r.bank(), spec, day, &f);
          h.kind =
              to_future ? kind::kRtnFromBankToFutureByFuture : kind::kRtnFromFutureToBankByFuture;
          AppendFrame(c->out, h, &f, sizeof(f));
        } else {
          CThostFtdcReqTransferField f;
          ToReqTransfer(r.bank(), spec, day, &f);
          h.kind =
              to_future ? kind::kErrRtnBankToFutureByFuture : kind::kErrRtnFutureToBankByFuture;
          AppendFrame(c->out, h, &f, sizeof(f), &e);
        }
        break;
      }
    }
  }
}

// Fills the output buffers of trader connections first, then those of market-data connections. A
// trader connection that is not logged in is passed over with its cursor unmoved, so its records
// stay pending.
void SimBroker::Publish() {
  for (auto& c : connections_) {
    if (!c->dead && c->logged_in && c->hello.client_kind == kClientTrader) PublishFlow(c.get());
  }
  // Fetched once, ahead of the loop, so each market-data connection is matched against the same
  // list.
  std::vector<std::string> changed = engine_.TakeChangedQuotes();
  if (changed.empty()) return;
  for (auto& c : connections_) {
    if (c->dead || !c->logged_in || c->hello.client_kind != kClientMd) continue;
    for (const std::string& id : changed) {
      // The search stops at the first match, so an id held twice in subscriptions still gives one
      // push per changed entry.
      if (std::find(c->subscriptions.begin(), c->subscriptions.end(), id) !=
          c->subscriptions.end()) {
        SendDepth(c.get(), id);
      }
    }
  }
}

}  // namespace simbroker
