// Trader and market-data requests: orders, cancels, confirmations, bank requests.
#include <algorithm>

#include "common/log.h"
#include "sim/broker/connection.h"
#include "sim/broker/records.h"

namespace simbroker {

namespace {

// Decides the shape of a refusal: a refused query is answered without a record, other requests are
// echoed. The range includes both ends, so a request code placed between them counts as a query.
// The parameter does not hide the namespace of the same name, because C++ ignores variables when
// it looks up a name before "::".
bool is_query(uint32_t kind) {
  return kind == kind::kReqQueryMaxOrderVolume ||
         (kind >= kind::kReqQryOrder && kind <= kind::kReqQryBrokerTradingAlgos) ||
         kind == kind::kReqQryAccountregister;
}

}  // namespace

// Appends one frame to the connection's output buffer and sends nothing itself, so answers leave
// in the order of these calls. A null error marks success. In a series of answers only the final
// frame may have last set.
void SimBroker::Answer(Connection* c, uint32_t kind, int32_t request_id, bool last,
                       const void* record, size_t size, const ErrorInfo* error) {
  FrameHeader h;
  h.kind = kind;
  h.request_id = request_id;
  h.last = last ? 1 : 0;
  AppendFrame(c->out, h, record, size, error);
}

void SimBroker::EmptyAnswer(Connection* c, uint32_t kind, int32_t request_id) {
  Answer(c, kind, request_id, true, nullptr, 0);
}

// Answers one trader request. Cases in the switch return once they have answered; queries and the
// unsupported kinds fall through to the code below it. It changes broker state without taking
// mutex_, so the caller must hold it.
void SimBroker::HandleTrader(Connection* c, uint32_t kind, int32_t request_id,
                             const uint8_t* payload) {
  // No length is passed in, so the caller must already have checked that the payload holds this
  // many bytes for the kind.
  size_t size = RequestRecordSize(kind);
  // The request as its refusal echoes it: password changes lose their passwords.
  std::string echo(reinterpret_cast<const char*>(payload), size);
  // Only the copy is cleared. The payload stays whole, because Login and HandleBank still read
  // from it.
  ClearPasswords(kind, echo.data(), echo.size());
  auto not_logged_in = [&]() {
    ErrorInfo e = MakeError(err::kNotLoggedIn);
    if (is_query(kind)) {
      Answer(c, kind, request_id, true, nullptr, 0, &e);
    } else {
      Answer(c, kind, request_id, true, echo.data(), echo.size(), &e);
    }
  };
  switch (kind) {
    case kind::kReqAuthenticate: {
      auto req = read_record<CThostFtdcReqAuthenticateField>(payload);
      CThostFtdcRspAuthenticateField rsp;
      zero(&rsp);
      std::memcpy(rsp.BrokerID, req.BrokerID, sizeof(rsp.BrokerID));
      std::memcpy(rsp.UserID, req.UserID, sizeof(rsp.UserID));
      std::memcpy(rsp.UserProductInfo, req.UserProductInfo, sizeof(rsp.UserProductInfo));
      // The client's bytes may fill a field without a terminator, so the last byte of each copied
      // field is forced to zero before it is sent back.
      rsp.BrokerID[sizeof(rsp.BrokerID) - 1] = rsp.UserID[sizeof(rsp.UserID) - 1] = '\0';
      rsp.UserProductInfo[sizeof(rsp.UserProductInfo) - 1] = '\0';
      // No investor is logged in yet, so a refusal rule limited to one account is compared with
      // the user named in the request.
      int error = TakeRefusal(c, kind, GetText(req.UserID));
      if (!error) {
        // The Esunny trade login carries no broker id: the account's own is taken.
        std::string broker = GetText(req.BrokerID);
        const Account* known = engine_.FindAccount(GetText(req.UserID));
        if (c->hello.flavour == kFlavourEsunnyTrade && known) broker = known->spec.broker_id;
        error = engine_.Authenticate(broker, GetText(req.UserID), GetText(req.AppID),
                                     GetText(req.AuthCode));
      }
      // A failed attempt also wipes an earlier success on this connection. The user is kept with
      // the flag, so the flag stands for that one user and not for the connection in general.
      c->authenticated = error == 0;
      c->authenticated_user = error == 0 ? GetText(req.UserID) : std::string();
      ErrorInfo e = MakeError(error);
      Answer(c, kind, request_id, true, &rsp, sizeof(rsp), error ? &e : nullptr);
      return;
    }
    case kind::kReqUserLogin:
      Login(c, request_id, payload);
      return;
    case kind::kReqUserLogout: {
      auto rsp = read_record<CThostFtdcUserLogoutField>(payload);
      if (!c->logged_in) return not_logged_in();
      if (int forced = TakeRefusal(c, kind, c->investor)) {
        ErrorInfo e = MakeError(forced);
        return Answer(c, kind, request_id, true, &rsp, sizeof(rsp), &e);
      }
      // The flag is held twice, here and in the row that Sessions() reports, and both must change
      // together. The investor name stays, which the log line below relies on.
      c->logged_in = false;
      Info(c).logged_in = false;
      Answer(c, kind, request_id, true, &rsp, sizeof(rsp));
      print_log("simbroker: session %d logout of %s", c->session_id, c->investor.c_str());
      return;
    }
    case kind::kReqOrderInsert: {
      if (!c->logged_in) return not_logged_in();
      auto f = read_record<CThostFtdcInputOrderField>(payload);
      Account* account = engine_.FindAccount(c->investor);
      OrderRequest req = FromInputOrder(f);
      std::string why;
      int error;
      // An empty investor id is accepted and the session's own account is used. A mismatch is
      // tested before TakeRefusal, so such an order does not use up a waiting rule.
      if (!req.investor_id.empty() && req.investor_id != c->investor) {
        // Another account's order on this session.
        error = err::kOrderFieldError;
        engine_.RefuseOrder(account, req, error);
      } else if ((error = TakeRefusal(c, kind, c->investor)) != 0) {
        engine_.RefuseOrder(account, req, error);
      } else {
        // Success writes no direct answer here: the order's returns reach the client through the
        // account's flow. Only a refusal gets the answer below, which echoes the input record.
        error = engine_.InsertOrder(account, req, c->front_id, c->session_id, &why);
      }
      if (error) {
        ErrorInfo e = MakeError(error);
        Answer(c, kind, request_id, true, &f, sizeof(f), &e);
      }
      return;
    }
    case kind::kReqOrderAction: {
      if (!c->logged_in) return not_logged_in();
      auto f = read_record<CThostFtdcInputOrderActionField>(payload);
      Account* account = engine_.FindAccount(c->investor);
      std::string why;
      // The rule is taken before the engine sees the cancel, so a forced refusal leaves the order
      // as it was. RefuseAction then puts the error return on the flow, and the answer below is
      // sent as well.
      int error = TakeRefusal(c, kind, c->investor);
      if (error) {
        engine_.RefuseAction(account, FromInputOrderAction(f), c->front_id, c->session_id, error);
      } else {
        error =
            engine_.CancelOrder(account, FromInputOrderAction(f), c->front_id, c->session_id, &why);
      }
      if (error) {
        ErrorInfo e = MakeError(error);
        Answer(c, kind, request_id, true, &f, sizeof(f), &e);
      }
      return;
    }
    case kind::kReqSettlementInfoConfirm: {
      if (!c->logged_in) return not_logged_in();
      auto f = read_record<CThostFtdcSettlementInfoConfirmField>(payload);
      Account* account = engine_.FindAccount(c->investor);
      if (int forced = TakeRefusal(c, kind, c->investor)) {
        ErrorInfo e = MakeError(forced);
        return Answer(c, kind, request_id, true, &f, sizeof(f), &e);
      }
      // Must run before the answer is built: the reply reads the date and time back from the
      // account, so it shows what the broker recorded and not what the client sent.
      engine_.ConfirmSettlement(account, GetText(f.ConfirmDate), GetText(f.ConfirmTime));
      CThostFtdcSettlementInfoConfirmField rsp;
      zero(&rsp);
      copy_text_to(rsp.BrokerID, account->spec.broker_id);
      copy_text_to(rsp.InvestorID, account->spec.investor_id);
      copy_text_to(rsp.ConfirmDate, account->confirm_date);
      copy_text_to(rsp.ConfirmTime, account->confirm_time);
      Answer(c, kind, request_id, true, &rsp, sizeof(rsp));
      return;
    }
    case kind::kReqFromBankToFutureByFuture:
    case kind::kReqFromFutureToBankByFuture:
    case kind::kReqQueryBankAccountMoneyByFuture:
      return HandleBank(c, kind, request_id, payload);
    default:
      break;
  }
  if (is_query(kind)) {
    // Login is checked before TakeRefusal, so a query from a session that is not logged in leaves
    // the one-time rules untouched.
    if (!c->logged_in) return not_logged_in();
    if (int forced = TakeRefusal(c, kind, c->investor)) {
      ErrorInfo e = MakeError(forced);
      return Answer(c, kind, request_id, true, nullptr, 0, &e);
    }
    HandleQuery(c, kind, request_id, payload);
    return;
  }
  // Password changes and parked orders: echoed with a refusal.
  if (!c->logged_in) return not_logged_in();
  // These requests fail either way; a rule only replaces the not-supported error with its own
  // number.
  int forced = TakeRefusal(c, kind, c->investor);
  ErrorInfo e = MakeError(forced ? forced : err::kNotSupported);
  Answer(c, kind, request_id, true, echo.data(), echo.size(), &e);
}

// Handles both transfer directions and the balance query. Unlike the other handlers it hands a
// forced refusal to the engine instead of answering at once, so refused and completed requests
// both produce a BankResult, and the answer is filled from that.
void SimBroker::HandleBank(Connection* c, uint32_t kind, int32_t request_id,
                           const uint8_t* payload) {
  if (!c->logged_in) {
    // Echoed without the passwords it carried.
    ErrorInfo e = MakeError(err::kNotLoggedIn);
    if (kind == kind::kReqQueryBankAccountMoneyByFuture) {
      auto f = read_record<CThostFtdcReqQueryAccountField>(payload);
      zero(&f.BankPassWord);
      zero(&f.Password);
      return Answer(c, kind, request_id, true, &f, sizeof(f), &e);
    }
    auto f = read_record<CThostFtdcReqTransferField>(payload);
    zero(&f.BankPassWord);
    zero(&f.Password);
    return Answer(c, kind, request_id, true, &f, sizeof(f), &e);
  }
  // The account's spec is read below, so a logged-in investor must be one the engine knows.
  Account* account = engine_.FindAccount(c->investor);
  int forced = TakeRefusal(c, kind, c->investor);
  BankResult result;
  int error;
  if (kind == kind::kReqQueryBankAccountMoneyByFuture) {
    auto f = read_record<CThostFtdcReqQueryAccountField>(payload);
    BankRequest req = FromReqQueryAccount(f);
    req.session_id = c->session_id;
    // A record without a request id takes the one from the frame header, so the result can still
    // be matched to the request. A nonzero id in the record wins.
    if (req.request_id == 0) req.request_id = request_id;
    error = engine_.Bank(account, req, forced, &result);
    // The answer echoes the request with the broker's numbers and without passwords.
    ToReqQueryAccount(result, account->spec, engine_.trading_day(), &f);
    ErrorInfo e = MakeError(error);
    Answer(c, kind, request_id, true, &f, sizeof(f), error ? &e : nullptr);
  } else {
    auto f = read_record<CThostFtdcReqTransferField>(payload);
    BankRequest req = FromReqTransfer(f, kind == kind::kReqFromBankToFutureByFuture
                                             ? BankRequest::Type::kBankToFuture
                                             : BankRequest::Type::kFutureToBank);
    req.session_id = c->session_id;
    if (req.request_id == 0) req.request_id = request_id;
    error = engine_.Bank(account, req, forced, &result);
    ToReqTransfer(result, account->spec, engine_.trading_day(), &f);
    ErrorInfo e = MakeError(error);
    Answer(c, kind, request_id, true, &f, sizeof(f), error ? &e : nullptr);
  }
  // Amounts and outcomes only: the passwords were never kept.
  print_log("simbroker: session %d bank request %u of %s, bank %s, amount %.2f: %s (%d)",
            c->session_id, kind, c->investor.c_str(), result.req.bank_id.c_str(), result.req.amount,
            error ? "refused" : "done", error);
}

// Handles market-data requests and, unlike HandleTrader, checks the payload size itself. A wrong
// size or an unknown kind closes the connection instead of being answered, and each such path
// returns at once after Close.
void SimBroker::HandleMd(Connection* c, uint32_t kind, int32_t request_id, const uint8_t* payload,
                         uint32_t length) {
  switch (kind) {
    case kind::kMdReqUserLogin:
    case kind::kMdReqUserLogout:
      if (length != RequestRecordSize(kind)) {
        Close(c, "kind " + std::to_string(kind) + " with " + std::to_string(length) +
                     " payload bytes");
        return;
      }
      if (kind == kind::kMdReqUserLogin) {
        Login(c, request_id, payload);
      } else {
        auto rsp = read_record<CThostFtdcUserLogoutField>(payload);
        c->logged_in = false;
        Info(c).logged_in = false;
        Answer(c, kind, request_id, true, &rsp, sizeof(rsp));
      }
      return;
    case kind::kSubscribeMarketData:
    case kind::kUnSubscribeMarketData:
      break;
    default:
      Close(c, "kind " + std::to_string(kind) + " is no market-data request");
      return;
  }
  // The list has no count field, so the number of instruments follows from the length, which must
  // be a whole multiple of the slot size. An empty list passes: a logged-in session then gets no
  // answer at all, as the loop never runs.
  if (length % kInstrumentIdSize != 0) {
    Close(c, "instrument list of " + std::to_string(length) + " bytes");
    return;
  }
  size_t count = length / kInstrumentIdSize;
  if (!c->logged_in) {
    // One refusal for the whole request, however many instruments it names.
    ErrorInfo e = MakeError(err::kNotLoggedIn);
    return Answer(c, kind, request_id, true, nullptr, 0, &e);
  }
  // Holds only the ids this request newly added, so repeating a subscription does not send the
  // quote again.
  std::vector<std::string> fresh;
  for (size_t i = 0; i < count; ++i) {
    CThostFtdcSpecificInstrumentField f;
    // The copy stays inside the payload only while the record is no larger than kInstrumentIdSize.
    std::memcpy(&f, payload + i * kInstrumentIdSize, sizeof(f));
    f.InstrumentID[sizeof(f.InstrumentID) - 1] = '\0';
    std::string id = GetText(f.InstrumentID);
    int error = 0;
    // Searched anew for each id, so duplicates within one request are caught too: for "a, a" the
    // first is added and the second finds it, both are answered as success, and one quote is sent.
    auto it = std::find(c->subscriptions.begin(), c->subscriptions.end(), id);
    if (kind == kind::kSubscribeMarketData) {
      if (!engine_.FindInstrument(id)) {
        error = err::kInstrumentNotFound;
      } else if (it == c->subscriptions.end()) {
        c->subscriptions.push_back(id);
        fresh.push_back(id);
      }
    } else if (it != c->subscriptions.end()) {
      c->subscriptions.erase(it);
    }
    if (error == 0) {
      // Each instrument gets its own answer, and only the final one is marked last: with three ids
      // that is the one at i = 2, whether it succeeded or not.
      Answer(c, kind, request_id, i + 1 == count, &f, sizeof(f));
      continue;
    }
    ErrorInfo e = MakeError(error);
    Answer(c, kind, request_id, i + 1 == count, &f, sizeof(f), &e);
  }
  // A new subscriber gets the current quote at once.
  for (const std::string& id : fresh) SendDepth(c, id);
}

// Finds the oldest rule for this kind whose investor is empty or equal, removes it and returns its
// error. With rules for account A and then for anyone, a request from B skips the first and uses
// the second, and A's rule keeps waiting. Since a match is used up, call it once per request and
// keep the result.
int SimBroker::TakeRefusal(Connection* c, uint32_t kind, const std::string& investor_id) {
  for (auto it = refusals_.begin(); it != refusals_.end(); ++it) {
    if (it->kind != kind || (!it->investor_id.empty() && it->investor_id != investor_id)) {
      continue;
    }
    int error = it->error_id;
    // Erasing invalidates the iterator, so the error is copied out first and the loop is left
    // straight after.
    refusals_.erase(it);
    print_log("simbroker: session %d request %u refused by the controls with error %d",
              c->session_id, kind, error);
    return error;
  }
  return 0;
}

}  // namespace simbroker
