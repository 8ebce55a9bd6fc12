// The CTP trader API over KingstarAPI's trader API (see ks_bridge.h).
#include <atomic>

#include "adapters/ctp/instrument_cache.h"
#include "adapters/ksb2c/ks_bridge.h"
#include "adapters/ksb2c/ks_ctp_copy.h"
#include "adapters/skeleton/field_text.h"
#include "api/ctp/ctp_constants.h"
#include "common/text_helpers.h"

namespace ksb2c {

namespace {

// The vendor spi of the wrapped object: forwards every callback in the CTP layout, on
// the vendor API's thread. After calling the adapter it touches nothing of its own (the
// adapter may Release the API, and with it this object, from inside the callback).
class TraderSpiBridge final : public KingstarAPI::CThostFtdcTraderSpi {
 public:
  // The adapter's RegisterSpi ends here. Setting null turns forwarding off for later callbacks;
  // one that has already loaded the old pointer still completes its call on it, so that spi has to
  // outlive calls in progress.
  void set_outer(::CThostFtdcTraderSpi* spi) { outer_ = spi; }

  // One load serves both the test and the call, so a RegisterSpi on another thread cannot turn the
  // pointer null between them. The other callbacks follow the same shape.
  void OnFrontConnected() override {
    if (auto* spi = outer_.load()) spi->OnFrontConnected();
  }
  void OnFrontDisconnected(int value) override {
    if (auto* spi = outer_.load()) spi->OnFrontDisconnected(value);
  }
  void OnHeartBeatWarning(int value) override {
    if (auto* spi = outer_.load()) spi->OnHeartBeatWarning(value);
  }
  // The pattern of the answers that follow: the Ctp calls build two temporary records on the
  // callback's stack, which live until the adapter's method returns. They belong to no member, so
  // they survive a Release made inside the call, but pointers to them must not be kept.
  void OnRspAuthenticate(KingstarAPI::CThostFtdcRspAuthenticateField* record,
                         KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                         bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspAuthenticate(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // The error is not judged here. A refused login is forwarded like an accepted one, and the
  // adapter has to read the error record itself to tell them apart.
  void OnRspUserLogin(KingstarAPI::CThostFtdcRspUserLoginField* record,
                      KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                      bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUserLogin(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspUserLogout(KingstarAPI::CThostFtdcUserLogoutField* record,
                       KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                       bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUserLogout(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspUserPasswordUpdate(KingstarAPI::CThostFtdcUserPasswordUpdateField* record,
                               KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                               bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUserPasswordUpdate(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // A different record from the one for the login password above: this one concerns the trading
  // account's password. CtpCopy picks the matching CTP type from the vendor type alone.
  void OnRspTradingAccountPasswordUpdate(
      KingstarAPI::CThostFtdcTradingAccountPasswordUpdateField* record,
      KingstarAPI::CThostFtdcRspInfoField* error, int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspTradingAccountPasswordUpdate(Ctp(record).get(), Ctp(error).get(), request_id,
                                             is_last);
    }
  }
  // Answers a ReqOrderInsert under its request_id. In CTP this comes when the order was refused
  // before reaching the exchange; the course of an accepted order arrives through OnRtnOrder.
  void OnRspOrderInsert(KingstarAPI::CThostFtdcInputOrderField* record,
                        KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                        bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspOrderInsert(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspParkedOrderInsert(KingstarAPI::CThostFtdcParkedOrderField* record,
                              KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                              bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspParkedOrderInsert(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspParkedOrderAction(KingstarAPI::CThostFtdcParkedOrderActionField* record,
                              KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                              bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspParkedOrderAction(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // Carries the action as it was requested. OnErrRtnOrderAction reports through another record
  // type, so one handler cannot take the record of both.
  void OnRspOrderAction(KingstarAPI::CThostFtdcInputOrderActionField* record,
                        KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                        bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspOrderAction(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQueryMaxOrderVolume(KingstarAPI::CThostFtdcQueryMaxOrderVolumeField* record,
                                KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQueryMaxOrderVolume(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // This record type serves the confirmation itself and, in OnRspQrySettlementInfoConfirm, the
  // question whether one exists. Only the method tells the adapter which was answered.
  void OnRspSettlementInfoConfirm(KingstarAPI::CThostFtdcSettlementInfoConfirmField* record,
                                  KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                  bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspSettlementInfoConfirm(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspRemoveParkedOrder(KingstarAPI::CThostFtdcRemoveParkedOrderField* record,
                              KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                              bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspRemoveParkedOrder(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspRemoveParkedOrderAction(KingstarAPI::CThostFtdcRemoveParkedOrderActionField* record,
                                    KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                    bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspRemoveParkedOrderAction(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // Order rows get BrokerOrderSeq from OrderLocalID: a row with OrderLocalID 1234 reaches the
  // adapter with BrokerOrderSeq 1234, while one whose text reads as 0 keeps what Convert gave. In
  // CTP a query without rows is answered by a null record with is_last true, and the null passes
  // through.
  void OnRspQryOrder(KingstarAPI::CThostFtdcOrderField* record,
                     KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                     bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryOrder(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // Trade rows go through the same OrderLocalID step as order rows, which gives the adapter a
  // common key to join a trade to its order.
  void OnRspQryTrade(KingstarAPI::CThostFtdcTradeField* record,
                     KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                     bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryTrade(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // One call brings one row, and is_last marks the end of the set. The bridge neither collects nor
  // merges rows, so building a full picture of the positions is left to the receiver.
  void OnRspQryInvestorPosition(KingstarAPI::CThostFtdcInvestorPositionField* record,
                                KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInvestorPosition(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryTradingAccount(KingstarAPI::CThostFtdcTradingAccountField* record,
                              KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                              bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryTradingAccount(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryInvestor(KingstarAPI::CThostFtdcInvestorField* record,
                        KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                        bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInvestor(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryTradingCode(KingstarAPI::CThostFtdcTradingCodeField* record,
                           KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                           bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryTradingCode(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // An InstrumentID over 30 characters arrives cut here too. Rates stored under that id match
  // instruments stored from OnRspQryInstrument, since both go through CtpCopy.
  void OnRspQryInstrumentMarginRate(KingstarAPI::CThostFtdcInstrumentMarginRateField* record,
                                    KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                    bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInstrumentMarginRate(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryInstrumentCommissionRate(
      KingstarAPI::CThostFtdcInstrumentCommissionRateField* record,
      KingstarAPI::CThostFtdcRspInfoField* error, int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInstrumentCommissionRate(Ctp(record).get(), Ctp(error).get(), request_id,
                                            is_last);
    }
  }
  void OnRspQryExchange(KingstarAPI::CThostFtdcExchangeField* record,
                        KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                        bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryExchange(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryProduct(KingstarAPI::CThostFtdcProductField* record,
                       KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                       bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryProduct(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // The id in this row is the cut one where the vendor's was over 30 characters. ReqOrderInsert
  // looks the exchange up by the id of a CTP order, which has the same width, so both sides agree
  // on the key.
  void OnRspQryInstrument(KingstarAPI::CThostFtdcInstrumentField* record,
                          KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                          bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInstrument(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // Delivers a quote as a query answer on the trading connection. The record type is the one the
  // market-data bridge pushes in OnRtnDepthMarketData.
  void OnRspQryDepthMarketData(KingstarAPI::CThostFtdcDepthMarketDataField* record,
                               KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                               bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryDepthMarketData(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // A settlement statement can come in pieces over several calls. Each piece is converted by
  // itself and forwarded in the order of arrival; joining them up to is_last is the receiver's
  // work.
  void OnRspQrySettlementInfo(KingstarAPI::CThostFtdcSettlementInfoField* record,
                              KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                              bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQrySettlementInfo(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryTransferBank(KingstarAPI::CThostFtdcTransferBankField* record,
                            KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                            bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryTransferBank(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // Details list the single openings behind the summed rows of OnRspQryInvestorPosition, so one
  // position can take several calls here.
  void OnRspQryInvestorPositionDetail(KingstarAPI::CThostFtdcInvestorPositionDetailField* record,
                                      KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                      bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInvestorPositionDetail(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryNotice(KingstarAPI::CThostFtdcNoticeField* record,
                      KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                      bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryNotice(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // Shares its type with OnRspSettlementInfoConfirm. A null record, which in CTP means that
  // nothing was confirmed yet, stays null, so the adapter can tell it from a confirmation with
  // empty fields.
  void OnRspQrySettlementInfoConfirm(KingstarAPI::CThostFtdcSettlementInfoConfirmField* record,
                                     KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                     bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQrySettlementInfoConfirm(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryInvestorPositionCombineDetail(
      KingstarAPI::CThostFtdcInvestorPositionCombineDetailField* record,
      KingstarAPI::CThostFtdcRspInfoField* error, int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInvestorPositionCombineDetail(Ctp(record).get(), Ctp(error).get(), request_id,
                                                 is_last);
    }
  }
  void OnRspQryCFMMCTradingAccountKey(KingstarAPI::CThostFtdcCFMMCTradingAccountKeyField* record,
                                      KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                      bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryCFMMCTradingAccountKey(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryTransferSerial(KingstarAPI::CThostFtdcTransferSerialField* record,
                              KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                              bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryTransferSerial(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryAccountregister(KingstarAPI::CThostFtdcAccountregisterField* record,
                               KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                               bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryAccountregister(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // There is no record to identify the request, so request_id is the only link to what went wrong.
  // The error itself can still be null.
  void OnRspError(KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                  bool is_last) override {
    if (auto* spi = outer_.load()) spi->OnRspError(Ctp(error).get(), request_id, is_last);
  }
  // A push rather than an answer: it has no request_id and no is_last. The adapter has to
  // recognise the order from the fields of the record, which include the BrokerOrderSeq taken from
  // OrderLocalID.
  void OnRtnOrder(KingstarAPI::CThostFtdcOrderField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnOrder(Ctp(record).get());
  }
  // Pushed once per fill, so an order filled in three parts gives three calls. BrokerOrderSeq is
  // set as for orders.
  void OnRtnTrade(KingstarAPI::CThostFtdcTradeField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnTrade(Ctp(record).get());
  }
  // Lacks the request_id that OnRspOrderInsert has, so the rejected order can only be found
  // through the record, for example by its OrderRef.
  void OnErrRtnOrderInsert(KingstarAPI::CThostFtdcInputOrderField* record,
                           KingstarAPI::CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load()) spi->OnErrRtnOrderInsert(Ctp(record).get(), Ctp(error).get());
  }
  // The record here is an OrderActionField, not the InputOrderActionField of OnRspOrderAction, and
  // is converted to the CTP type that belongs to it.
  void OnErrRtnOrderAction(KingstarAPI::CThostFtdcOrderActionField* record,
                           KingstarAPI::CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load()) spi->OnErrRtnOrderAction(Ctp(record).get(), Ctp(error).get());
  }
  // Status changes are pushed without a request, so the adapter must be ready for one between the
  // rows of a query.
  void OnRtnInstrumentStatus(KingstarAPI::CThostFtdcInstrumentStatusField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnInstrumentStatus(Ctp(record).get());
  }
  // Uses TradingNoticeInfoField, while the queried notices in OnRspQryTradingNotice come as
  // TradingNoticeField, so one handler cannot take both.
  void OnRtnTradingNotice(KingstarAPI::CThostFtdcTradingNoticeInfoField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnTradingNotice(Ctp(record).get());
  }
  // Only a record comes, with no error argument, so the reason has to be read from the record's
  // own fields.
  void OnRtnErrorConditionalOrder(
      KingstarAPI::CThostFtdcErrorConditionalOrderField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnErrorConditionalOrder(Ctp(record).get());
  }
  void OnRspQryContractBank(KingstarAPI::CThostFtdcContractBankField* record,
                            KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                            bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryContractBank(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryParkedOrder(KingstarAPI::CThostFtdcParkedOrderField* record,
                           KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                           bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryParkedOrder(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryParkedOrderAction(KingstarAPI::CThostFtdcParkedOrderActionField* record,
                                 KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                 bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryParkedOrderAction(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryTradingNotice(KingstarAPI::CThostFtdcTradingNoticeField* record,
                             KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                             bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryTradingNotice(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryBrokerTradingParams(KingstarAPI::CThostFtdcBrokerTradingParamsField* record,
                                   KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                   bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryBrokerTradingParams(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQryBrokerTradingAlgos(KingstarAPI::CThostFtdcBrokerTradingAlgosField* record,
                                  KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                  bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryBrokerTradingAlgos(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // Four pushes share RspTransferField: the two directions, each started by the bank or by the
  // futures side. The compiler would accept a swapped forward, so the method name must match on
  // both sides, or a deposit would be reported as a withdrawal.
  void OnRtnFromBankToFutureByBank(KingstarAPI::CThostFtdcRspTransferField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnFromBankToFutureByBank(Ctp(record).get());
  }
  void OnRtnFromFutureToBankByBank(KingstarAPI::CThostFtdcRspTransferField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnFromFutureToBankByBank(Ctp(record).get());
  }
  // Six repeal pushes share RspRepealField, told apart by direction and by who started the repeal:
  // the bank, the futures side, or the futures side by hand. As with the transfers, a forward to
  // the wrong one would compile unnoticed.
  void OnRtnRepealFromBankToFutureByBank(KingstarAPI::CThostFtdcRspRepealField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnRepealFromBankToFutureByBank(Ctp(record).get());
  }
  void OnRtnRepealFromFutureToBankByBank(KingstarAPI::CThostFtdcRspRepealField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnRepealFromFutureToBankByBank(Ctp(record).get());
  }
  // Result of a transfer that the futures side started, as through ReqFromBankToFutureByFuture. It
  // has no request_id argument, so the link to the request must come from the record.
  void OnRtnFromBankToFutureByFuture(KingstarAPI::CThostFtdcRspTransferField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnFromBankToFutureByFuture(Ctp(record).get());
  }
  void OnRtnFromFutureToBankByFuture(KingstarAPI::CThostFtdcRspTransferField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnFromFutureToBankByFuture(Ctp(record).get());
  }
  // Not the same as the ByFuture repeals further down: both exist in the vendor's spi, and each
  // must reach its own namesake.
  void OnRtnRepealFromBankToFutureByFutureManual(
      KingstarAPI::CThostFtdcRspRepealField* record) override {
    if (auto* spi = outer_.load())
      spi->OnRtnRepealFromBankToFutureByFutureManual(Ctp(record).get());
  }
  void OnRtnRepealFromFutureToBankByFutureManual(
      KingstarAPI::CThostFtdcRspRepealField* record) override {
    if (auto* spi = outer_.load())
      spi->OnRtnRepealFromFutureToBankByFutureManual(Ctp(record).get());
  }
  // The balance arrives as this push. OnRspQueryBankAccountMoneyByFuture only answers the request
  // itself, so an adapter that needs the amount has to wait for this call.
  void OnRtnQueryBankBalanceByFuture(
      KingstarAPI::CThostFtdcNotifyQueryAccountField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnQueryBankBalanceByFuture(Ctp(record).get());
  }
  // The record is the rejected request, a ReqTransferField, and not the RspTransferField of a
  // transfer that went through.
  void OnErrRtnBankToFutureByFuture(KingstarAPI::CThostFtdcReqTransferField* record,
                                    KingstarAPI::CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load())
      spi->OnErrRtnBankToFutureByFuture(Ctp(record).get(), Ctp(error).get());
  }
  void OnErrRtnFutureToBankByFuture(KingstarAPI::CThostFtdcReqTransferField* record,
                                    KingstarAPI::CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load())
      spi->OnErrRtnFutureToBankByFuture(Ctp(record).get(), Ctp(error).get());
  }
  void OnErrRtnRepealBankToFutureByFutureManual(
      KingstarAPI::CThostFtdcReqRepealField* record,
      KingstarAPI::CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load())
      spi->OnErrRtnRepealBankToFutureByFutureManual(Ctp(record).get(), Ctp(error).get());
  }
  void OnErrRtnRepealFutureToBankByFutureManual(
      KingstarAPI::CThostFtdcReqRepealField* record,
      KingstarAPI::CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load())
      spi->OnErrRtnRepealFutureToBankByFutureManual(Ctp(record).get(), Ctp(error).get());
  }
  // Reports a balance query that failed, with the query itself as the record. Success is told by
  // OnRtnQueryBankBalanceByFuture.
  void OnErrRtnQueryBankBalanceByFuture(KingstarAPI::CThostFtdcReqQueryAccountField* record,
                                        KingstarAPI::CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load())
      spi->OnErrRtnQueryBankBalanceByFuture(Ctp(record).get(), Ctp(error).get());
  }
  void OnRtnRepealFromBankToFutureByFuture(KingstarAPI::CThostFtdcRspRepealField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnRepealFromBankToFutureByFuture(Ctp(record).get());
  }
  void OnRtnRepealFromFutureToBankByFuture(KingstarAPI::CThostFtdcRspRepealField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnRepealFromFutureToBankByFuture(Ctp(record).get());
  }
  // Answers the request under its request_id with the request's own record type. The movement of
  // the money is reported by OnRtnFromBankToFutureByFuture, so this call alone is no proof of a
  // finished transfer.
  void OnRspFromBankToFutureByFuture(KingstarAPI::CThostFtdcReqTransferField* record,
                                     KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                     bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspFromBankToFutureByFuture(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspFromFutureToBankByFuture(KingstarAPI::CThostFtdcReqTransferField* record,
                                     KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                                     bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspFromFutureToBankByFuture(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspQueryBankAccountMoneyByFuture(KingstarAPI::CThostFtdcReqQueryAccountField* record,
                                          KingstarAPI::CThostFtdcRspInfoField* error,
                                          int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQueryBankAccountMoneyByFuture(Ctp(record).get(), Ctp(error).get(), request_id,
                                              is_last);
    }
  }

 private:
  // Written by RegisterSpi and read on the vendor's thread, hence atomic. The spi is not owned.
  // The pointer is null until the first RegisterSpi, and callbacks before that are dropped, not
  // kept.
  std::atomic<::CThostFtdcTraderSpi*> outer_{nullptr};
};

// The CTP API object the adapter holds. Requests are converted and sent through inner_; answers
// return through spi_, which the constructor registers with the vendor. It has to be created on
// the heap, as make_trader_bridge does, since Release deletes it.
class TraderBridge final : public ::CThostFtdcTraderApi {
 public:
  // The body runs after both members are built, so the vendor receives the address of a ready spi.
  // inner must not be null, which make_trader_bridge checks.
  explicit TraderBridge(KingstarAPI::CThostFtdcTraderApi* inner) : inner_(inner) {
    inner_->RegisterSpi(&spi_);
  }

  void Release() override {
    // The vendor object stops its thread (or, from inside a callback, ends it after the
    // current one); no callback reaches the spi bridge afterwards.
    inner_->Release();
    // Has to be the last step: the delete destroys spi_, whose address the vendor was given. After
    // it neither the members nor the adapter's pointer to this object may be used.
    delete this;
  }
  // In CTP, Init starts the connection and with it the callbacks, so the spi, the fronts and the
  // topics have to be set before it.
  void Init() override { inner_->Init(); }
  int Join() override { return inner_->Join(); }
  // Returns the vendor's own pointer, not a copy, so callers should not use the text beyond
  // Release.
  const char* GetTradingDay() override { return inner_->GetTradingDay(); }
  void RegisterFront(char* front_address) override { inner_->RegisterFront(front_address); }
  // Swaps only the target of spi_. The vendor goes on calling spi_ and never sees a CTP spi, whose
  // methods take other record types.
  void RegisterSpi(::CThostFtdcTraderSpi* spi) override { spi_.set_outer(spi); }
  void SubscribePrivateTopic(THOST_TE_RESUME_TYPE resume_type) override {
    inner_->SubscribePrivateTopic(resume_type);
  }
  void SubscribePublicTopic(THOST_TE_RESUME_TYPE resume_type) override {
    inner_->SubscribePublicTopic(resume_type);
  }

  // Shows the shape of the forwarding requests below: the CTP record and the vendor method of the
  // same name go to Forward, which converts and calls. The named method decides what is sent, so
  // it must match the one being overridden.
  int ReqAuthenticate(::CThostFtdcReqAuthenticateField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqAuthenticate);
  }
  // The return value tells whether the request was taken, not whether the login succeeded; that
  // comes in OnRspUserLogin with the request_id.
  int ReqUserLogin(::CThostFtdcReqUserLoginField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqUserLogin);
  }
  int ReqUserLogout(::CThostFtdcUserLogoutField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqUserLogout);
  }
  int ReqUserPasswordUpdate(::CThostFtdcUserPasswordUpdateField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqUserPasswordUpdate);
  }
  int ReqTradingAccountPasswordUpdate(::CThostFtdcTradingAccountPasswordUpdateField* field,
                                      int request_id) override {
    return Forward(field, request_id,
                   &KingstarAPI::CThostFtdcTraderApi::ReqTradingAccountPasswordUpdate);
  }
  // Written out instead of using Forward, because a field has to be added between the conversion
  // and the send. A null field is refused with the same code as there.
  int ReqOrderInsert(::CThostFtdcInputOrderField* field, int request_id) override {
    if (!field) return ctp::kReqNotConnected;
    KingstarAPI::CThostFtdcInputOrderField record;
    // Comes before the exchange is set, so nothing that Convert writes can replace it afterwards.
    kingstar::Convert(*field, &record);
    // The vendor's order names its exchange, which the CTP order does not carry: the
    // cached instrument's (empty when the instrument is not cached).
    CThostFtdcInstrumentField cached{};
    // For an order on IF1109 whose cached row has ExchangeID CFFEX, the vendor's record gets
    // CFFEX. When Find fails the order is still sent.
    if (instrument_cache().Find(ctp_text::field_text(field->InstrumentID), &cached))
      copy_field(record.ExchangeID, ctp_text::field_text(cached.ExchangeID).c_str());
    // The record lives only in this stack frame, so the vendor has to take what it needs within
    // the call.
    return inner_->ReqOrderInsert(&record, request_id);
  }
  // Uses plain Forward: the instrument cache is asked only in ReqOrderInsert, so nothing is added
  // here to what Convert takes from the parked order.
  int ReqParkedOrderInsert(::CThostFtdcParkedOrderField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqParkedOrderInsert);
  }
  int ReqParkedOrderAction(::CThostFtdcParkedOrderActionField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqParkedOrderAction);
  }
  // A refusal can come back in two ways: through OnRspOrderAction with a request_id, or through
  // OnErrRtnOrderAction without one.
  int ReqOrderAction(::CThostFtdcInputOrderActionField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqOrderAction);
  }
  int ReqQueryMaxOrderVolume(::CThostFtdcQueryMaxOrderVolumeField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQueryMaxOrderVolume);
  }
  int ReqSettlementInfoConfirm(::CThostFtdcSettlementInfoConfirmField* field,
                               int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqSettlementInfoConfirm);
  }
  int ReqRemoveParkedOrder(::CThostFtdcRemoveParkedOrderField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqRemoveParkedOrder);
  }
  int ReqRemoveParkedOrderAction(::CThostFtdcRemoveParkedOrderActionField* field,
                                 int request_id) override {
    return Forward(field, request_id,
                   &KingstarAPI::CThostFtdcTraderApi::ReqRemoveParkedOrderAction);
  }
  // Rows come later through OnRspQryOrder, tied to this call by request_id; the other queries pair
  // up with their OnRspQry methods in the same way. The vendor's return code is passed back
  // untouched: in CTP 0 means sent and a negative value means not sent.
  int ReqQryOrder(::CThostFtdcQryOrderField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryOrder);
  }
  int ReqQryTrade(::CThostFtdcQryTradeField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryTrade);
  }
  int ReqQryInvestorPosition(::CThostFtdcQryInvestorPositionField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryInvestorPosition);
  }
  int ReqQryTradingAccount(::CThostFtdcQryTradingAccountField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryTradingAccount);
  }
  int ReqQryInvestor(::CThostFtdcQryInvestorField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryInvestor);
  }
  int ReqQryTradingCode(::CThostFtdcQryTradingCodeField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryTradingCode);
  }
  int ReqQryInstrumentMarginRate(::CThostFtdcQryInstrumentMarginRateField* field,
                                 int request_id) override {
    return Forward(field, request_id,
                   &KingstarAPI::CThostFtdcTraderApi::ReqQryInstrumentMarginRate);
  }
  int ReqQryInstrumentCommissionRate(::CThostFtdcQryInstrumentCommissionRateField* field,
                                     int request_id) override {
    return Forward(field, request_id,
                   &KingstarAPI::CThostFtdcTraderApi::ReqQryInstrumentCommissionRate);
  }
  int ReqQryExchange(::CThostFtdcQryExchangeField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryExchange);
  }
  // ReqOrderInsert can name an exchange only for cached instruments, so instrument rows have to be
  // received and cached before orders can profit from the lookup.
  int ReqQryInstrument(::CThostFtdcQryInstrumentField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryInstrument);
  }
  int ReqQryDepthMarketData(::CThostFtdcQryDepthMarketDataField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryDepthMarketData);
  }
  int ReqQrySettlementInfo(::CThostFtdcQrySettlementInfoField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQrySettlementInfo);
  }
  int ReqQryTransferBank(::CThostFtdcQryTransferBankField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryTransferBank);
  }
  int ReqQryInvestorPositionDetail(::CThostFtdcQryInvestorPositionDetailField* field,
                                   int request_id) override {
    return Forward(field, request_id,
                   &KingstarAPI::CThostFtdcTraderApi::ReqQryInvestorPositionDetail);
  }
  int ReqQryNotice(::CThostFtdcQryNoticeField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryNotice);
  }
  int ReqQrySettlementInfoConfirm(::CThostFtdcQrySettlementInfoConfirmField* field,
                                  int request_id) override {
    return Forward(field, request_id,
                   &KingstarAPI::CThostFtdcTraderApi::ReqQrySettlementInfoConfirm);
  }
  int ReqQryInvestorPositionCombineDetail(::CThostFtdcQryInvestorPositionCombineDetailField* field,
                                          int request_id) override {
    return Forward(field, request_id,
                   &KingstarAPI::CThostFtdcTraderApi::ReqQryInvestorPositionCombineDetail);
  }
  int ReqQryCFMMCTradingAccountKey(::CThostFtdcQryCFMMCTradingAccountKeyField* field,
                                   int request_id) override {
    return Forward(field, request_id,
                   &KingstarAPI::CThostFtdcTraderApi::ReqQryCFMMCTradingAccountKey);
  }
  int ReqQryTransferSerial(::CThostFtdcQryTransferSerialField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryTransferSerial);
  }
  int ReqQryContractBank(::CThostFtdcQryContractBankField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryContractBank);
  }
  int ReqQryParkedOrder(::CThostFtdcQryParkedOrderField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryParkedOrder);
  }
  int ReqQryParkedOrderAction(::CThostFtdcQryParkedOrderActionField* field,
                              int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryParkedOrderAction);
  }
  int ReqQryTradingNotice(::CThostFtdcQryTradingNoticeField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryTradingNotice);
  }
  int ReqQryBrokerTradingParams(::CThostFtdcQryBrokerTradingParamsField* field,
                                int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryBrokerTradingParams);
  }
  int ReqQryBrokerTradingAlgos(::CThostFtdcQryBrokerTradingAlgosField* field,
                               int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryBrokerTradingAlgos);
  }
  // Three stages belong to one transfer: this return code for the sending,
  // OnRspFromBankToFutureByFuture for the answer to the request, and OnRtnFromBankToFutureByFuture
  // or OnErrRtnBankToFutureByFuture for the outcome.
  int ReqFromBankToFutureByFuture(::CThostFtdcReqTransferField* field, int request_id) override {
    return Forward(field, request_id,
                   &KingstarAPI::CThostFtdcTraderApi::ReqFromBankToFutureByFuture);
  }
  // Takes the same field type as the opposite transfer, so the method pointer alone sets the
  // direction of the money and a wrong one would still compile.
  int ReqFromFutureToBankByFuture(::CThostFtdcReqTransferField* field, int request_id) override {
    return Forward(field, request_id,
                   &KingstarAPI::CThostFtdcTraderApi::ReqFromFutureToBankByFuture);
  }
  int ReqQueryBankAccountMoneyByFuture(::CThostFtdcReqQueryAccountField* field,
                                       int request_id) override {
    return Forward(field, request_id,
                   &KingstarAPI::CThostFtdcTraderApi::ReqQueryBankAccountMoneyByFuture);
  }
  int ReqQryAccountregister(::CThostFtdcQryAccountregisterField* field, int request_id) override {
    return Forward(field, request_id, &KingstarAPI::CThostFtdcTraderApi::ReqQryAccountregister);
  }

 private:
  // Private, so a TraderBridge cannot be a local variable or be deleted from outside through its
  // own type. Release is the way it ends.
  ~TraderBridge() override = default;

  // Converts one CTP request and calls one vendor method with it. CtpField is deduced from field
  // and VendorField from the parameter of the method pointer, so naming the vendor method also
  // fixes the record to fill: ReqQryOrder makes VendorField the vendor's CThostFtdcQryOrderField.
  template <class CtpField, class VendorField>
  int Forward(CtpField* field, int request_id,
              int (KingstarAPI::CThostFtdcTraderApi::*request)(VendorField*, int)) {
    // Checked first because the conversion dereferences field. The vendor is not called, and the
    // caller gets the code for a missing connection.
    if (!field) return ctp::kReqNotConnected;
    VendorField record;
    kingstar::Convert(*field, &record);
    // A call through a method pointer is still virtual, so the vendor's implementation runs.
    // record ends with this function, so its address is good only during the call.
    return (inner_->*request)(&record, request_id);
  }

  // Owned, but ended by its own Release and not by delete. The pointer is const because the vendor
  // object is not exchanged during the bridge's life.
  KingstarAPI::CThostFtdcTraderApi* const inner_;
  // Held by value, so it lives exactly as long as the bridge. The vendor is given its address, so
  // the bridge must not be copied or moved.
  TraderSpiBridge spi_;
};

}  // namespace

::CThostFtdcTraderApi* make_trader_bridge(KingstarAPI::CThostFtdcTraderApi* vendor) {
  // A null vendor stays visible to the caller as null instead of becoming a bridge around nothing,
  // whose constructor would call through a null pointer.
  return vendor ? new TraderBridge(vendor) : nullptr;
}

}  // namespace ksb2c
