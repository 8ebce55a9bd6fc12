// CCTPReporter::DoRequest: one trade or query record of the account on the trader API.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapters/ctp/ctp_reporter.h"
#include "adapters/ctp/local_errors.h"
#include "adapters/skeleton/field_text.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"

using ctp_text::log_text;

// A row of the table: the body as Field goes to the API's Method with the record's rid.
#define CTP_ROW(code, Field, Method)               \
  case code:                                       \
    return CallApi([&](CThostFtdcTraderApi* api) { \
      Field field;                                 \
      get_body(*pack, &field);                     \
      return api->Method(&field, rid);             \
    });

// Routes one request record by its type code to the trader API and hands back the result of the
// call. Connect is taken first, then a guard stops requests while there is no API object, and the
// switch picks the case. Plain cases copy the body into the API's record type and send it with the
// request id; orders, cancels and transfers first have identity or password fields filled from the
// adapter's own state. Answers normally come later through the callbacks, so Respond is used here
// only when a request fails before it is sent.
int CCTPReporter::DoRequest(st_cpack* pack) {
  const uint32_t rt = pack->rt;
  // Must stay above the check of api_: with no API object yet, a connect request would fall into
  // that branch and be dropped with 0, so no connection could ever start.
  if (rt == TID_Connect) return Connect(*pack);
  // Before the first connect request nothing can be sent: dropped without an answer,
  // except a login, which is always sent or answered.
  if (!api_.load()) {
    if (rt != TID_ReqUserLogin) return 0;
    const CThostFtdcRspInfoField error = ctp_local::error_record(ctp_local::kNotConnected);
    // The answer carries the login's own code and request id and is marked last, so the caller can
    // match it and stop waiting. There is no login record to give, hence the null payload of
    // length 0; the reason travels in the error record.
    Respond(TID_ReqUserLogin, true, pack->rid, nullptr, 0, &error);
    return ctp_local::kNotConnected;
  }
  // The record holds the id unsigned while the API takes an int. The answer callbacks cast it
  // back, so even 4294967295, sent as -1, returns to the receiver as 4294967295.
  const int rid = static_cast<int>(pack->rid);

  switch (rt) {
    case TID_ReqAuthenticate:
      return Authenticate(*pack);
    case TID_GetTradingDay:
      // Read and dropped: no answer.
      CallApi([](CThostFtdcTraderApi* api) {
        api->GetTradingDay();
        return 0;
      });
      return 0;
    case TID_SubscribePrivateTopic:
    case TID_SubscribePublicTopic: {
      const int32_t given = pack->body.lserial0;
      if (given < THOST_TERT_RESTART || given > THOST_TERT_QUICK) {
        // Only restart (0), resume (1) and quick (2) exist; anything else is refused
        // before it becomes a value of the API's enumeration.
        print_log("[%s] topic subscription refused: resume type %d", log_text(Account()).c_str(),
                  given);
        const CThostFtdcRspInfoField error = ctp_local::error_record(ctp_local::kBadResumeType);
        // Answering with rt itself lets one branch serve both topics: a private subscription with
        // type 3 is refused under the private code, a public one under the public code.
        Respond(rt, true, pack->rid, nullptr, 0, &error);
        return ctp_local::kBadResumeType;
      }
      const auto resume = static_cast<THOST_TE_RESUME_TYPE>(given);
      // The API's two subscribe methods return nothing, so the lambda supplies the 0 itself.
      CallApi([&](CThostFtdcTraderApi* api) {
        if (rt == TID_SubscribePrivateTopic)
          api->SubscribePrivateTopic(resume);
        else
          api->SubscribePublicTopic(resume);
        return 0;
      });
      return 0;
    }
    case TID_ReqUserLogin:
      return Login(*pack);
    case TID_ReqUserLogout:
      return Logout(*pack);
    case TID_ReqOrderInsert: {
      CThostFtdcInputOrderField order;
      get_body(*pack, &order);
      // These two copies must follow get_body, which fills the whole record. Whatever broker and
      // investor the request named, the order goes out under the ones this adapter holds.
      copy_field(order.BrokerID, BrokerId().c_str());
      copy_field(order.InvestorID, Account().c_str());
      print_log("=====下单 F=%d|S=%d|%s|%c|%c|%f|%d====", FrontID(), SessionID(),
                log_text(order.InstrumentID).c_str(), order.Direction, order.CombOffsetFlag[0],
                order.LimitPrice, order.VolumeTotalOriginal);
      // Takes the unsigned id from the record, not the converted rid. The order lives on this
      // stack frame, so the pointer is valid only until this case returns.
      return DoReqOrderInsert(&order, pack->rid);
    }
    case TID_ReqOrderAction:
      return CancelOrder(*pack);
    case TID_ReqFromBankToFutureByFuture:
    case TID_ReqFromFutureToBankByFuture: {
      CThostFtdcReqTransferField transfer;
      get_body(*pack, &transfer);
      // Runs after get_body because it looks at the password the request brought and fills the
      // field only when that is empty.
      FillLoginPassword(transfer.Password);
      return CallApi([&](CThostFtdcTraderApi* api) {
        return rt == TID_ReqFromBankToFutureByFuture
                   ? api->ReqFromBankToFutureByFuture(&transfer, rid)
                   : api->ReqFromFutureToBankByFuture(&transfer, rid);
      });
    }
    case TID_ReqQueryBankAccountMoneyByFuture: {
      CThostFtdcReqQueryAccountField query;
      get_body(*pack, &query);
      FillLoginPassword(query.Password);
      return CallApi([&](CThostFtdcTraderApi* api) {
        return api->ReqQueryBankAccountMoneyByFuture(&query, rid);
      });
    }

      // Each row returns, so no case falls through to the next. The body is sent just as given,
      // with no broker, account or password filled in, and a non-zero result is only returned
      // here, without the answer that CancelOrder posts.
      CTP_ROW(TID_ReqUserPasswordUpdate, CThostFtdcUserPasswordUpdateField, ReqUserPasswordUpdate)
      CTP_ROW(TID_ReqTradingAccountPasswordUpdate, CThostFtdcTradingAccountPasswordUpdateField,
              ReqTradingAccountPasswordUpdate)
      CTP_ROW(TID_ReqParkedOrderInsert, CThostFtdcParkedOrderField, ReqParkedOrderInsert)
      CTP_ROW(TID_ReqParkedOrderAction, CThostFtdcParkedOrderActionField, ReqParkedOrderAction)
      CTP_ROW(TID_ReqQueryMaxOrderVolume, CThostFtdcQueryMaxOrderVolumeField,
              ReqQueryMaxOrderVolume)
      CTP_ROW(TID_ReqSettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField,
              ReqSettlementInfoConfirm)
      CTP_ROW(TID_ReqRemoveParkedOrder, CThostFtdcRemoveParkedOrderField, ReqRemoveParkedOrder)
      CTP_ROW(TID_ReqRemoveParkedOrderAction, CThostFtdcRemoveParkedOrderActionField,
              ReqRemoveParkedOrderAction)
      CTP_ROW(TID_ReqQryOrder, CThostFtdcQryOrderField, ReqQryOrder)
      CTP_ROW(TID_ReqQryTrade, CThostFtdcQryTradeField, ReqQryTrade)
    case TID_ReqQryInvestorPosition:
      // Its answer will cover the opening trades counted up to now.
      NotePositionQuery(rid);
      // Written out instead of using CTP_ROW because the query must be noted before it is sent:
      // the answer arrives on the API's thread and could overtake a note made afterwards.
      return CallApi([&](CThostFtdcTraderApi* api) {
        CThostFtdcQryInvestorPositionField field;
        get_body(*pack, &field);
        return api->ReqQryInvestorPosition(&field, rid);
      });
      CTP_ROW(TID_ReqQryTradingAccount, CThostFtdcQryTradingAccountField, ReqQryTradingAccount)
      CTP_ROW(TID_ReqQryInvestor, CThostFtdcQryInvestorField, ReqQryInvestor)
      CTP_ROW(TID_ReqQryTradingCode, CThostFtdcQryTradingCodeField, ReqQryTradingCode)
      CTP_ROW(TID_ReqQryInstrumentMarginRate, CThostFtdcQryInstrumentMarginRateField,
              ReqQryInstrumentMarginRate)
      CTP_ROW(TID_ReqQryInstrumentCommissionRate, CThostFtdcQryInstrumentCommissionRateField,
              ReqQryInstrumentCommissionRate)
      CTP_ROW(TID_ReqQryExchange, CThostFtdcQryExchangeField, ReqQryExchange)
      CTP_ROW(TID_ReqQryInstrument, CThostFtdcQryInstrumentField, ReqQryInstrument)
      CTP_ROW(TID_ReqQryDepthMarketData, CThostFtdcQryDepthMarketDataField, ReqQryDepthMarketData)
      CTP_ROW(TID_ReqQrySettlementInfo, CThostFtdcQrySettlementInfoField, ReqQrySettlementInfo)
      CTP_ROW(TID_ReqQryTransferBank, CThostFtdcQryTransferBankField, ReqQryTransferBank)
      CTP_ROW(TID_ReqQryInvestorPositionDetail, CThostFtdcQryInvestorPositionDetailField,
              ReqQryInvestorPositionDetail)
      CTP_ROW(TID_ReqQryNotice, CThostFtdcQryNoticeField, ReqQryNotice)
      CTP_ROW(TID_ReqQrySettlementInfoConfirm, CThostFtdcQrySettlementInfoConfirmField,
              ReqQrySettlementInfoConfirm)
      CTP_ROW(TID_ReqQryInvestorPositionCombineDetail,
              CThostFtdcQryInvestorPositionCombineDetailField, ReqQryInvestorPositionCombineDetail)
      CTP_ROW(TID_ReqQryCFMMCTradingAccountKey, CThostFtdcQryCFMMCTradingAccountKeyField,
              ReqQryCFMMCTradingAccountKey)
      CTP_ROW(TID_ReqQryTransferSerial, CThostFtdcQryTransferSerialField, ReqQryTransferSerial)
      CTP_ROW(TID_ReqQryContractBank, CThostFtdcQryContractBankField, ReqQryContractBank)
      CTP_ROW(TID_ReqQryParkedOrder, CThostFtdcQryParkedOrderField, ReqQryParkedOrder)
      CTP_ROW(TID_ReqQryParkedOrderAction, CThostFtdcQryParkedOrderActionField,
              ReqQryParkedOrderAction)
      CTP_ROW(TID_ReqQryTradingNotice, CThostFtdcQryTradingNoticeField, ReqQryTradingNotice)
      CTP_ROW(TID_ReqQryBrokerTradingParams, CThostFtdcQryBrokerTradingParamsField,
              ReqQryBrokerTradingParams)
      CTP_ROW(TID_ReqQryBrokerTradingAlgos, CThostFtdcQryBrokerTradingAlgosField,
              ReqQryBrokerTradingAlgos)
      CTP_ROW(TID_ReqQryAccountregister, CThostFtdcQryAccountregisterField, ReqQryAccountregister)

    default:
      // No row: dropped.
      return 0;
  }
}

#undef CTP_ROW

void CCTPReporter::FillLoginPassword(TThostFtdcPasswordType& password) {
  // A non-zero first byte means the caller supplied a password, which is kept.
  if (password[0] != 0) return;
  // Held through the copy, since c_str() points into the shared string and a change by another
  // thread could invalidate it midway.
  std::lock_guard<std::mutex> lock(session_mutex_);
  copy_field(password, login_password_.c_str());
}

int CCTPReporter::CancelOrder(const st_cpack& pack) {
  CThostFtdcInputOrderActionField action;
  get_body(pack, &action);
  copy_field(action.BrokerID, BrokerId().c_str());
  copy_field(action.InvestorID, Account().c_str());
  // Has to come after the account is copied into InvestorID, or that copy would overwrite the user
  // id placed here.
  if (build_.differences.cancel_investor_from_user)
    ctp_text::copy_between(action.InvestorID, action.UserID);
  // Without this setting the front and session ids stay as the request gave them. With it, a
  // request naming front 1, session 77 leaves with this session's pair instead.
  if (build_.differences.cancel_own_session) {
    // This back end finds an order by this session's ids, whatever the request named.
    action.FrontID = FrontID();
    action.SessionID = SessionID();
  }
  const int rid = static_cast<int>(pack.rid);
  // Kept in a variable because the log and the failure answer both need it. Zero means only that
  // the request was sent; a refusal arrives later through OnRspOrderAction or OnErrRtnOrderAction.
  int result = CallApi([&](CThostFtdcTraderApi* api) { return api->ReqOrderAction(&action, rid); });
  // Logged after the overrides, so the line shows the ids actually passed to the API, which may
  // differ from those in the request.
  print_log("=====撤单[%d|%s|%s] F=%d|S=%d|REF=%s|EX=%s|系统号=%s|%s====", result,
            log_text(action.InvestorID).c_str(), log_text(action.UserID).c_str(), action.FrontID,
            action.SessionID, log_text(action.OrderRef).c_str(),
            log_text(action.ExchangeID).c_str(), log_text(action.OrderSysID).c_str(),
            log_text(action.InstrumentID).c_str());
  if (result != 0) {
    // The cancel never left this process and nothing else will answer it: the caller
    // learns why from an answer of the cancel's type.
    const CThostFtdcRspInfoField error = ctp_local::error_record(result);
    // Uses the same code, record type and request id as OnRspOrderAction, so receivers handle a
    // local failure like a refusal from the broker. A result of -1, for example, reaches them as
    // error_record(-1), beside the action as it was filled in.
    Respond(TID_ReqOrderAction, true, pack.rid, &action, sizeof action, &error);
  }
  return result;
}
