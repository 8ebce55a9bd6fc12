// CCTPReporter's callback slots: each one that carries something of use becomes one
// st_cpack record posted with Respond, with the code of the matching request (answers)
// or a 4000xx code (pushes), on the API's thread.
#include <cstdlib>
#include <cstring>

#include "adapters/ctp/ctp_reporter.h"
#include "adapters/ctp/instrument_cache.h"
#include "adapters/skeleton/field_text.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"

using ctp_text::log_text;

#define CTP_DEFINE_ANSWER(slot, record, code)                                                   \
  void CCTPReporter::slot(record* field, CThostFtdcRspInfoField* rsp_info, int request_id,      \
                          bool is_last) {                                                       \
    Respond(code, is_last, static_cast<uint32_t>(request_id), field, sizeof(record), rsp_info); \
  }
#define CTP_DEFINE_PUSH(slot, record, code) \
  void CCTPReporter::slot(record* field) { Respond(code, true, 0, field, sizeof(record), nullptr); }
#define CTP_DEFINE_ERROR_PUSH(slot, record, code)                            \
  void CCTPReporter::slot(record* field, CThostFtdcRspInfoField* rsp_info) { \
    Respond(code, true, 0, field, sizeof(record), rsp_info);                 \
  }

CTP_REPORTER_PLAIN_ANSWERS(CTP_DEFINE_ANSWER)
CTP_REPORTER_PLAIN_PUSHES(CTP_DEFINE_PUSH)
CTP_REPORTER_ERROR_PUSHES(CTP_DEFINE_ERROR_PUSH)

#undef CTP_DEFINE_ANSWER
#undef CTP_DEFINE_PUSH
#undef CTP_DEFINE_ERROR_PUSH

// The password answers: the broker may echo the old and new passwords, which must not
// reach the receivers (the engine, plug-ins, the terminal). Both are cleared first.
void CCTPReporter::OnRspUserPasswordUpdate(CThostFtdcUserPasswordUpdateField* update,
                                           CThostFtdcRspInfoField* rsp_info, int request_id,
                                           bool is_last) {
  CThostFtdcUserPasswordUpdateField record{};
  if (update) {
    record = *update;
    std::memset(record.OldPassword, 0, sizeof record.OldPassword);
    std::memset(record.NewPassword, 0, sizeof record.NewPassword);
  }
  Respond(TID_ReqUserPasswordUpdate, is_last, static_cast<uint32_t>(request_id),
          update ? &record : nullptr, sizeof record, rsp_info);
}

void CCTPReporter::OnRspTradingAccountPasswordUpdate(
    CThostFtdcTradingAccountPasswordUpdateField* update, CThostFtdcRspInfoField* rsp_info,
    int request_id, bool is_last) {
  CThostFtdcTradingAccountPasswordUpdateField record{};
  if (update) {
    record = *update;
    std::memset(record.OldPassword, 0, sizeof record.OldPassword);
    std::memset(record.NewPassword, 0, sizeof record.NewPassword);
  }
  Respond(TID_ReqTradingAccountPasswordUpdate, is_last, static_cast<uint32_t>(request_id),
          update ? &record : nullptr, sizeof record, rsp_info);
}

void CCTPReporter::OnRspAuthenticate(CThostFtdcRspAuthenticateField* rsp_authenticate,
                                     CThostFtdcRspInfoField* rsp_info, int request_id,
                                     bool is_last) {
  if (rsp_authenticate)
    print_log("CCTPReporter::OnRspAuthenticate |%s|%s|%s|",
              log_text(rsp_authenticate->BrokerID).c_str(),
              log_text(rsp_authenticate->UserID).c_str(),
              log_text(rsp_authenticate->UserProductInfo).c_str());
  Respond(TID_ReqAuthenticate, is_last, static_cast<uint32_t>(request_id), rsp_authenticate,
          sizeof(CThostFtdcRspAuthenticateField), rsp_info);
}

namespace {

// A refused order's record as posted: on a back end whose plain orders carry their
// request id as their reference, RequestID is read from OrderRef.
const CThostFtdcInputOrderField* refused_order(const CtpDifferences& d,
                                               const CThostFtdcInputOrderField* input_order,
                                               CThostFtdcInputOrderField* copy) {
  if (!input_order || !d.request_id_from_order_ref) return input_order;
  *copy = *input_order;
  copy->RequestID = ctp_text::field_int(copy->OrderRef);
  return copy;
}

}  // namespace

void CCTPReporter::OnRspOrderInsert(CThostFtdcInputOrderField* input_order,
                                    CThostFtdcRspInfoField* rsp_info, int request_id,
                                    bool is_last) {
  CThostFtdcInputOrderField copy;
  Respond(TID_ReqOrderInsert, is_last, static_cast<uint32_t>(request_id),
          refused_order(build_.differences, input_order, &copy), sizeof copy, rsp_info);
}

void CCTPReporter::OnErrRtnOrderInsert(CThostFtdcInputOrderField* input_order,
                                       CThostFtdcRspInfoField* rsp_info) {
  CThostFtdcInputOrderField copy;
  Respond(TID_OnErrRtnOrderInsert, true, 0, refused_order(build_.differences, input_order, &copy),
          sizeof copy, rsp_info);
}

void CCTPReporter::OnRspOrderAction(CThostFtdcInputOrderActionField* input_order_action,
                                    CThostFtdcRspInfoField* rsp_info, int request_id,
                                    bool is_last) {
  if (rsp_info)
    print_log("@@@@@OnRspOrderAction %d|%d|%s", static_cast<int>(TID_OnErrRtnOrderAction),
              rsp_info->ErrorID, log_text(rsp_info->ErrorMsg).c_str());
  Respond(TID_ReqOrderAction, is_last, static_cast<uint32_t>(request_id), input_order_action,
          sizeof(CThostFtdcInputOrderActionField), rsp_info);
}

void CCTPReporter::OnErrRtnOrderAction(CThostFtdcOrderActionField* order_action,
                                       CThostFtdcRspInfoField* rsp_info) {
  if (rsp_info && order_action)
    print_log("@@@@@OnErrRtnOrderAction %d|[%s|%s|%s]|%d|%s",
              static_cast<int>(TID_OnErrRtnOrderAction), log_text(order_action->InvestorID).c_str(),
              log_text(order_action->UserID).c_str(), log_text(order_action->OrderSysID).c_str(),
              rsp_info->ErrorID, log_text(rsp_info->ErrorMsg).c_str());
  Respond(TID_OnErrRtnOrderAction, true, 0, order_action, sizeof(CThostFtdcOrderActionField),
          rsp_info);
}

void CCTPReporter::OnRspError(CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {
  // The error record is the payload here, not an error of the record.
  Respond(TID_OnRspError, is_last, static_cast<uint32_t>(request_id), rsp_info,
          sizeof(CThostFtdcRspInfoField), nullptr);
}

void CCTPReporter::OnRtnFromBankToFutureByFuture(CThostFtdcRspTransferField* rsp_transfer) {
  Respond(TID_OnRtnFromBankToFutureByFuture, true, 0, rsp_transfer,
          sizeof(CThostFtdcRspTransferField), nullptr);
  if (rsp_transfer)
    print_log("TID_OnRtnFromBankToFutureByFuture %s %f |%d|%s",
              log_text(rsp_transfer->AccountID).c_str(), rsp_transfer->TradeAmount,
              rsp_transfer->ErrorID, log_text(rsp_transfer->ErrorMsg).c_str());
}

void CCTPReporter::OnRtnFromFutureToBankByFuture(CThostFtdcRspTransferField* rsp_transfer) {
  Respond(TID_OnRtnFromFutureToBankByFuture, true, 0, rsp_transfer,
          sizeof(CThostFtdcRspTransferField), nullptr);
  if (rsp_transfer)
    print_log("TID_OnRtnFromFutureToBankByFuture %s %f |%d|%s",
              log_text(rsp_transfer->AccountID).c_str(), rsp_transfer->TradeAmount,
              rsp_transfer->ErrorID, log_text(rsp_transfer->ErrorMsg).c_str());
}

// ---- the instrument answer (fills the adapter's instrument cache) ----

void CCTPReporter::OnRspQryInstrument(CThostFtdcInstrumentField* instrument,
                                      CThostFtdcRspInfoField* rsp_info, int request_id,
                                      bool is_last) {
  const auto rid = static_cast<uint32_t>(request_id);
  const bool short_ids_only = build_.differences.instruments_short_ids_only;
  // This back end posts nothing for an answer without a record, except a refusal, which
  // ends with its error so that the caller hears it.
  if (short_ids_only && !instrument) {
    if (rsp_info && rsp_info->ErrorID != 0)
      Respond(TID_ReqQryInstrument, true, rid, nullptr, 0, rsp_info);
    return;
  }
  // The last record goes out before any filtering, so the answer always ends.
  if (is_last)
    Respond(TID_ReqQryInstrument, is_last, rid, instrument, sizeof(CThostFtdcInstrumentField),
            rsp_info);
  if (!instrument) return;
  // Options of the four domestic exchanges (long ids) are neither posted nor cached,
  // except by back ends that list every instrument.
  bool domestic =
      instrument->ExchangeID[0] == 0 ||
      std::string("SHFE;CFFEX;DCE;CZCE;")
              .find(std::string(instrument->ExchangeID,
                                strnlen(instrument->ExchangeID, sizeof instrument->ExchangeID))) !=
          std::string::npos;
  const bool long_id = strnlen(instrument->InstrumentID, sizeof instrument->InstrumentID) > 6;
  if (short_ids_only ? long_id : build_.differences.filter_instruments && domestic && long_id)
    return;
  Respond(TID_ReqQryInstrument, is_last, rid, instrument, sizeof(CThostFtdcInstrumentField),
          rsp_info);
  instrument_cache().Put(*instrument);
  print_log("%s|%s", log_text(instrument->InstrumentID).c_str(),
            log_text(instrument->InstrumentName).c_str());
}
