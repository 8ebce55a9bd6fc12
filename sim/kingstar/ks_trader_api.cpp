// KSTradeAPI: KingstarAPI's trader API over the CTP-style trader client of sim/ctp. Each
// request converts the vendor's record into the CTP-style one and goes out through the
// wrapped object; each callback converts the record back and reaches the client's spi
// on the wrapped object's thread. The hello names the library KSTradeAPI.so and the
// flavour KingstarAPI.
#include "api/kingstar/ks_trader_api.h"

#include <atomic>
#include <string>

#include "api/ctp/ctp_trader_api.h"
#include "api/kingstar/ks_convert.h"
#include "sim/kingstar/ks_wrap_support.h"

namespace kssim {

namespace {

// The CTP-style receiver of the wrapped object: forwards every callback converted.
// After calling the client it touches nothing of its own (the client may Release the
// API, and with it this object, from inside the callback).
class SpiBridge final : public ::CThostFtdcTraderSpi {
 public:
  // The bridge borrows the id table and does not own it. Both are members of the same TraderApi,
  // declared so that the table outlives the bridge.
  explicit SpiBridge(LongIds* ids) : ids_(ids) {}
  // Runs on whichever thread the client calls RegisterSpi from, and does not wait for a callback
  // in progress. A client that swaps or clears its spi must therefore keep the old one alive until
  // a callback that has already loaded it is over.
  void set_outer(KingstarAPI::CThostFtdcTraderSpi* spi) { outer_ = spi; }

  // Connection events carry no record, so there is nothing to convert. The pointer is loaded into
  // a local once, so a RegisterSpi(nullptr) between the test and the call cannot turn the call
  // into one through null.
  void OnFrontConnected() override {
    if (auto* spi = outer_.load()) spi->OnFrontConnected();
  }
  // The value goes through untouched, so the client sees the wrapped object's reason code and not
  // one translated for the vendor.
  void OnFrontDisconnected(int value) override {
    if (auto* spi = outer_.load()) spi->OnFrontDisconnected(value);
  }
  void OnHeartBeatWarning(int value) override {
    if (auto* spi = outer_.load()) spi->OnHeartBeatWarning(value);
  }
  // The replies to requests all follow this pattern: load the spi, convert the record and the
  // error, and pass request_id and is_last unchanged. The client can therefore match replies to
  // requests by the number it chose itself.
  void OnRspAuthenticate(CThostFtdcRspAuthenticateField* record, CThostFtdcRspInfoField* error,
                         int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      // The two copies are temporaries destroyed at the end of this statement, after the client
      // has returned. If the client called Release meanwhile, the id table is already gone, so the
      // destructor of VendorCopy must not use it. The order in which the two arguments are
      // converted is unspecified, so neither conversion may rely on the other.
      spi->OnRspAuthenticate(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspUserLogin(CThostFtdcRspUserLoginField* record, CThostFtdcRspInfoField* error,
                      int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUserLogin(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // The logout reply has the same record type as the request, so CThostFtdcUserLogoutField needs a
  // conversion in both directions. The login reply differs: it has a type of its own, and only the
  // request type goes the other way.
  void OnRspUserLogout(CThostFtdcUserLogoutField* record, CThostFtdcRspInfoField* error,
                       int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUserLogout(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspUserPasswordUpdate(CThostFtdcUserPasswordUpdateField* record,
                               CThostFtdcRspInfoField* error, int request_id,
                               bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUserPasswordUpdate(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // Kept apart from OnRspUserPasswordUpdate because the record type differs: one is for the user's
  // password, the other for that of the trading account.
  void OnRspTradingAccountPasswordUpdate(CThostFtdcTradingAccountPasswordUpdateField* record,
                                         CThostFtdcRspInfoField* error, int request_id,
                                         bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspTradingAccountPasswordUpdate(Vendor(record).get(), Vendor(error).get(), request_id,
                                             is_last);
    }
  }
  // Carries back the input order type that ReqOrderInsert sent, together with its request_id. In
  // CTP this reply reports a rejected insert, while the progress of an accepted order comes
  // through OnRtnOrder, so a client should not wait here for a success.
  void OnRspOrderInsert(CThostFtdcInputOrderField* record, CThostFtdcRspInfoField* error,
                        int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspOrderInsert(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // The parked order type serves three ways: as the request in ReqParkedOrderInsert, as this
  // reply, and as a row of OnRspQryParkedOrder. A change to its conversion affects all of them.
  void OnRspParkedOrderInsert(CThostFtdcParkedOrderField* record, CThostFtdcRspInfoField* error,
                              int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspParkedOrderInsert(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspParkedOrderAction(CThostFtdcParkedOrderActionField* record,
                              CThostFtdcRspInfoField* error, int request_id,
                              bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspParkedOrderAction(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // Takes the input action type, as sent by ReqOrderAction. OnErrRtnOrderAction reports a failed
  // action with CThostFtdcOrderActionField instead, so the two need separate conversions.
  void OnRspOrderAction(CThostFtdcInputOrderActionField* record, CThostFtdcRspInfoField* error,
                        int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspOrderAction(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // The answer comes back in the type of the question, so one record type carries both what was
  // asked and the resulting volume.
  void OnRspQueryMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField* record,
                                CThostFtdcRspInfoField* error, int request_id,
                                bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQueryMaxOrderVolume(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // Shares its record type with OnRspQrySettlementInfoConfirm: this one answers the act of
  // confirming, the other a query about an earlier confirmation.
  void OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField* record,
                                  CThostFtdcRspInfoField* error, int request_id,
                                  bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspSettlementInfoConfirm(Vendor(record).get(), Vendor(error).get(), request_id,
                                      is_last);
    }
  }
  // Removes a parked order, while OnRspRemoveParkedOrderAction below does the same for a parked
  // action. The names are close but the record types are distinct, so a mix-up would fail to
  // compile.
  void OnRspRemoveParkedOrder(CThostFtdcRemoveParkedOrderField* record,
                              CThostFtdcRspInfoField* error, int request_id,
                              bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspRemoveParkedOrder(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspRemoveParkedOrderAction(CThostFtdcRemoveParkedOrderActionField* record,
                                    CThostFtdcRspInfoField* error, int request_id,
                                    bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspRemoveParkedOrderAction(Vendor(record).get(), Vendor(error).get(), request_id,
                                        is_last);
    }
  }
  // A query is answered by one call per row. Three orders give three calls with the same
  // request_id and is_last false, false, true. Each row gets a fresh copy that ends with its call,
  // so a client collecting rows must copy their contents and not store the pointers.
  void OnRspQryOrder(CThostFtdcOrderField* record, CThostFtdcRspInfoField* error, int request_id,
                     bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryOrder(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // Uses the same record type as the pushed OnRtnTrade. Only the queried form has a request_id, an
  // error and is_last.
  void OnRspQryTrade(CThostFtdcTradeField* record, CThostFtdcRspInfoField* error, int request_id,
                     bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryTrade(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // A client must gather the rows until is_last before judging the whole position, since one
  // investor can have several rows, such as long and short in the same instrument.
  void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* record,
                                CThostFtdcRspInfoField* error, int request_id,
                                bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInvestorPosition(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspQryTradingAccount(CThostFtdcTradingAccountField* record, CThostFtdcRspInfoField* error,
                              int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryTradingAccount(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspQryInvestor(CThostFtdcInvestorField* record, CThostFtdcRspInfoField* error,
                        int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInvestor(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspQryTradingCode(CThostFtdcTradingCodeField* record, CThostFtdcRspInfoField* error,
                           int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryTradingCode(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // The reply type describes the rate, while the request type
  // CThostFtdcQryInstrumentMarginRateField holds only the filter. Most queries here split their
  // types this way, so each direction has its own conversion.
  void OnRspQryInstrumentMarginRate(CThostFtdcInstrumentMarginRateField* record,
                                    CThostFtdcRspInfoField* error, int request_id,
                                    bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInstrumentMarginRate(Vendor(record).get(), Vendor(error).get(), request_id,
                                        is_last);
    }
  }
  void OnRspQryInstrumentCommissionRate(CThostFtdcInstrumentCommissionRateField* record,
                                        CThostFtdcRspInfoField* error, int request_id,
                                        bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInstrumentCommissionRate(Vendor(record).get(), Vendor(error).get(), request_id,
                                            is_last);
    }
  }
  void OnRspQryExchange(CThostFtdcExchangeField* record, CThostFtdcRspInfoField* error,
                        int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryExchange(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspQryProduct(CThostFtdcProductField* record, CThostFtdcRspInfoField* error,
                       int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryProduct(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // An unfiltered instrument query can bring a very large number of rows, and each passes through
  // a conversion on the callback thread before the client sees it. Work added to this path is
  // multiplied by the row count.
  void OnRspQryInstrument(CThostFtdcInstrumentField* record, CThostFtdcRspInfoField* error,
                          int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInstrument(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // Forwards the same record type as OnRtnDepthMarketData of the market-data bridge, but as the
  // answer to a query, with request_id and is_last.
  void OnRspQryDepthMarketData(CThostFtdcDepthMarketDataField* record,
                               CThostFtdcRspInfoField* error, int request_id,
                               bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryDepthMarketData(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // In CTP a settlement statement is split over several records, each with a piece of the text.
  // The pieces go on one by one in the order they arrive, so joining them is left to the client.
  void OnRspQrySettlementInfo(CThostFtdcSettlementInfoField* record, CThostFtdcRspInfoField* error,
                              int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQrySettlementInfo(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspQryTransferBank(CThostFtdcTransferBankField* record, CThostFtdcRspInfoField* error,
                            int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryTransferBank(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // One row per opened lot group, where OnRspQryInvestorPosition gives summed rows. The request
  // types differ too, so the two queries cannot stand in for each other.
  void OnRspQryInvestorPositionDetail(CThostFtdcInvestorPositionDetailField* record,
                                      CThostFtdcRspInfoField* error, int request_id,
                                      bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInvestorPositionDetail(Vendor(record).get(), Vendor(error).get(), request_id,
                                          is_last);
    }
  }
  void OnRspQryNotice(CThostFtdcNoticeField* record, CThostFtdcRspInfoField* error, int request_id,
                      bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryNotice(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspQrySettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField* record,
                                     CThostFtdcRspInfoField* error, int request_id,
                                     bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQrySettlementInfoConfirm(Vendor(record).get(), Vendor(error).get(), request_id,
                                         is_last);
    }
  }
  // The wrapped lines change nothing in the pattern: the copies still last for the whole
  // statement, up to the closing bracket of the client's call.
  void OnRspQryInvestorPositionCombineDetail(CThostFtdcInvestorPositionCombineDetailField* record,
                                             CThostFtdcRspInfoField* error, int request_id,
                                             bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryInvestorPositionCombineDetail(Vendor(record).get(), Vendor(error).get(),
                                                 request_id, is_last);
    }
  }
  void OnRspQryCFMMCTradingAccountKey(CThostFtdcCFMMCTradingAccountKeyField* record,
                                      CThostFtdcRspInfoField* error, int request_id,
                                      bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryCFMMCTradingAccountKey(Vendor(record).get(), Vendor(error).get(), request_id,
                                          is_last);
    }
  }
  void OnRspQryTransferSerial(CThostFtdcTransferSerialField* record, CThostFtdcRspInfoField* error,
                              int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryTransferSerial(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspQryAccountregister(CThostFtdcAccountregisterField* record,
                               CThostFtdcRspInfoField* error, int request_id,
                               bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryAccountregister(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // There is no business record here, only the error, so request_id is the sole link to the
  // request that failed.
  void OnRspError(CThostFtdcRspInfoField* error, int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) spi->OnRspError(Vendor(error).get(), request_id, is_last);
  }
  // Pushed without a request_id or an error, so the client has to identify its order from the
  // fields of the record. The same order may be reported many times as its status changes.
  void OnRtnOrder(CThostFtdcOrderField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnOrder(Vendor(record).get());
  }
  void OnRtnTrade(CThostFtdcTradeField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnTrade(Vendor(record).get());
  }
  // Same record type as OnRspOrderInsert, but without a request_id or is_last, so it cannot be
  // matched by the number given to ReqOrderInsert. A client that handles only one of the two would
  // miss failures reported by the other.
  void OnErrRtnOrderInsert(CThostFtdcInputOrderField* record,
                           CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load())
      spi->OnErrRtnOrderInsert(Vendor(record).get(), Vendor(error).get());
  }
  // Uses CThostFtdcOrderActionField, not the input type of OnRspOrderAction, so code for one
  // record cannot be reused for the other without a look at the fields.
  void OnErrRtnOrderAction(CThostFtdcOrderActionField* record,
                           CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load())
      spi->OnErrRtnOrderAction(Vendor(record).get(), Vendor(error).get());
  }
  void OnRtnInstrumentStatus(CThostFtdcInstrumentStatusField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnInstrumentStatus(Vendor(record).get());
  }
  // The pushed notice has the type CThostFtdcTradingNoticeInfoField, while OnRspQryTradingNotice
  // delivers CThostFtdcTradingNoticeField. Each has its own conversion, even though both stand for
  // notices.
  void OnRtnTradingNotice(CThostFtdcTradingNoticeInfoField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnTradingNotice(Vendor(record).get());
  }
  // The error details travel inside this record, as the callback has no separate error argument.
  void OnRtnErrorConditionalOrder(CThostFtdcErrorConditionalOrderField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnErrorConditionalOrder(Vendor(record).get());
  }
  void OnRspQryContractBank(CThostFtdcContractBankField* record, CThostFtdcRspInfoField* error,
                            int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryContractBank(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  // Rows have the type that ReqParkedOrderInsert takes, so a row can serve as the model for a new
  // request after the client has copied it.
  void OnRspQryParkedOrder(CThostFtdcParkedOrderField* record, CThostFtdcRspInfoField* error,
                           int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryParkedOrder(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspQryParkedOrderAction(CThostFtdcParkedOrderActionField* record,
                                 CThostFtdcRspInfoField* error, int request_id,
                                 bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryParkedOrderAction(Vendor(record).get(), Vendor(error).get(), request_id,
                                     is_last);
    }
  }
  void OnRspQryTradingNotice(CThostFtdcTradingNoticeField* record, CThostFtdcRspInfoField* error,
                             int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryTradingNotice(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspQryBrokerTradingParams(CThostFtdcBrokerTradingParamsField* record,
                                   CThostFtdcRspInfoField* error, int request_id,
                                   bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryBrokerTradingParams(Vendor(record).get(), Vendor(error).get(), request_id,
                                       is_last);
    }
  }
  void OnRspQryBrokerTradingAlgos(CThostFtdcBrokerTradingAlgosField* record,
                                  CThostFtdcRspInfoField* error, int request_id,
                                  bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQryBrokerTradingAlgos(Vendor(record).get(), Vendor(error).get(), request_id,
                                      is_last);
    }
  }
  // Transfers started at the bank. The client did not ask for them, so no request_id exists, and
  // the record type is the same as for the transfers started on the futures side below.
  void OnRtnFromBankToFutureByBank(CThostFtdcRspTransferField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnFromBankToFutureByBank(Vendor(record).get());
  }
  void OnRtnFromFutureToBankByBank(CThostFtdcRspTransferField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnFromFutureToBankByBank(Vendor(record).get());
  }
  // Repeals use CThostFtdcRspRepealField, not the transfer type, in both directions and whoever
  // started them.
  void OnRtnRepealFromBankToFutureByBank(CThostFtdcRspRepealField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnRepealFromBankToFutureByBank(Vendor(record).get());
  }
  void OnRtnRepealFromFutureToBankByBank(CThostFtdcRspRepealField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnRepealFromFutureToBankByBank(Vendor(record).get());
  }
  void OnRtnFromBankToFutureByFuture(CThostFtdcRspTransferField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnFromBankToFutureByFuture(Vendor(record).get());
  }
  void OnRtnFromFutureToBankByFuture(CThostFtdcRspTransferField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnFromFutureToBankByFuture(Vendor(record).get());
  }
  // The manual repeals share their record type with the bank's own, so only the callback name
  // tells the client where the repeal came from. Calling the wrong method here would compile and
  // mislead the client.
  void OnRtnRepealFromBankToFutureByFutureManual(CThostFtdcRspRepealField* record) override {
    if (auto* spi = outer_.load())
      spi->OnRtnRepealFromBankToFutureByFutureManual(Vendor(record).get());
  }
  void OnRtnRepealFromFutureToBankByFutureManual(CThostFtdcRspRepealField* record) override {
    if (auto* spi = outer_.load())
      spi->OnRtnRepealFromFutureToBankByFutureManual(Vendor(record).get());
  }
  // The balance itself comes in this push. OnRspQueryBankAccountMoneyByFuture has the request type
  // and a request_id, so a client should not read the balance from there.
  void OnRtnQueryBankBalanceByFuture(CThostFtdcNotifyQueryAccountField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnQueryBankBalanceByFuture(Vendor(record).get());
  }
  // Echoes the request type with the error beside it, where the successful counterpart
  // OnRtnFromBankToFutureByFuture has CThostFtdcRspTransferField. Both directions of transfer
  // share the type, so again only the method name keeps them apart.
  void OnErrRtnBankToFutureByFuture(CThostFtdcReqTransferField* record,
                                    CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load())
      spi->OnErrRtnBankToFutureByFuture(Vendor(record).get(), Vendor(error).get());
  }
  void OnErrRtnFutureToBankByFuture(CThostFtdcReqTransferField* record,
                                    CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load())
      spi->OnErrRtnFutureToBankByFuture(Vendor(record).get(), Vendor(error).get());
  }
  // The repeal errors carry CThostFtdcReqRepealField, the request form, while the successful
  // repeals above carry the response form.
  void OnErrRtnRepealBankToFutureByFutureManual(CThostFtdcReqRepealField* record,
                                                CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load())
      spi->OnErrRtnRepealBankToFutureByFutureManual(Vendor(record).get(), Vendor(error).get());
  }
  void OnErrRtnRepealFutureToBankByFutureManual(CThostFtdcReqRepealField* record,
                                                CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load())
      spi->OnErrRtnRepealFutureToBankByFutureManual(Vendor(record).get(), Vendor(error).get());
  }
  // Failure side of the bank balance query. It has no request_id, so the client must match it by
  // the contents of the echoed request.
  void OnErrRtnQueryBankBalanceByFuture(CThostFtdcReqQueryAccountField* record,
                                        CThostFtdcRspInfoField* error) override {
    if (auto* spi = outer_.load())
      spi->OnErrRtnQueryBankBalanceByFuture(Vendor(record).get(), Vendor(error).get());
  }
  // Differs from the Manual variant above in name only: record type and handling are the same.
  void OnRtnRepealFromBankToFutureByFuture(CThostFtdcRspRepealField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnRepealFromBankToFutureByFuture(Vendor(record).get());
  }
  void OnRtnRepealFromFutureToBankByFuture(CThostFtdcRspRepealField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnRepealFromFutureToBankByFuture(Vendor(record).get());
  }
  // Last of three routes for one transfer request. This one has the request_id and echoes the
  // request, OnErrRtnBankToFutureByFuture reports a failure without a number, and
  // OnRtnFromBankToFutureByFuture brings the result in the response type.
  void OnRspFromBankToFutureByFuture(CThostFtdcReqTransferField* record,
                                     CThostFtdcRspInfoField* error, int request_id,
                                     bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspFromBankToFutureByFuture(Vendor(record).get(), Vendor(error).get(), request_id,
                                         is_last);
    }
  }
  void OnRspFromFutureToBankByFuture(CThostFtdcReqTransferField* record,
                                     CThostFtdcRspInfoField* error, int request_id,
                                     bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspFromFutureToBankByFuture(Vendor(record).get(), Vendor(error).get(), request_id,
                                         is_last);
    }
  }
  // Answers ReqQueryBankAccountMoneyByFuture, although the related pushes are called
  // QueryBankBalance. A search by the request's name alone will not find them.
  void OnRspQueryBankAccountMoneyByFuture(CThostFtdcReqQueryAccountField* record,
                                          CThostFtdcRspInfoField* error, int request_id,
                                          bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspQueryBankAccountMoneyByFuture(Vendor(record).get(), Vendor(error).get(), request_id,
                                              is_last);
    }
  }

 private:
  // The compiler deduces Ctp from the pointer, so each callback gets the conversion for its own
  // record type without naming it. The pointer is handed over without a null test, since a reply
  // may come without a record or an error; VendorCopy deals with that case. A record type without
  // a conversion shows up as a compile error at its callback.
  template <class Ctp>
  VendorCopy<Ctp> Vendor(const Ctp* record) {
    return VendorCopy<Ctp>(record, ids_);
  }

  LongIds* const ids_;
  // Starts null, so callbacks are dropped until a spi is registered. The default store and load of
  // std::atomic also order memory: whatever the client set up in its spi before RegisterSpi is
  // visible to the callback thread that reads the pointer.
  std::atomic<KingstarAPI::CThostFtdcTraderSpi*> outer_{nullptr};
};

}  // namespace

class TraderApi final : public KingstarAPI::CThostFtdcTraderApi {
 public:
  // The bridge is registered in the body, when all members are built, so it is complete before the
  // wrapped object knows of it. From here on inner_ belongs to this object and ends in Release.
  explicit TraderApi(::CThostFtdcTraderApi* inner) : inner_(inner), bridge_(&ids_) {
    inner_->RegisterSpi(&bridge_);
  }

  void Release() override {
    // The wrapped object stops its thread (or, from inside a callback, ends it after the
    // current one and frees itself); no callback reaches the bridge afterwards.
    inner_->Release();
    // Destroys bridge_ and ids_, so no member may be touched after this line, and the client's
    // pointer to the API is dead once Release returns.
    delete this;
  }
  // Callbacks can start on the wrapped object's thread from here on, even before Init returns. The
  // spi, the fronts and the topic subscriptions should therefore be set first.
  void Init() override { inner_->Init(); }
  // Blocks the caller for as long as the wrapped object's Join does, so it must not be called from
  // inside a callback, which runs on the very thread being waited for.
  int Join() override { return inner_->Join(); }
  // The pointer comes straight from the wrapped object with no copy made here, so a client should
  // copy the text if it needs it after Release.
  const char* GetTradingDay() override { return inner_->GetTradingDay(); }
  void RegisterFront(char* front_address) override {
    // Every front passed to the lambda becomes one RegisterFront call on the wrapped object. The
    // string is a writable local buffer, so the client's own address text is not what the wrapped
    // object receives.
    ForEachFront(front_address,
                 [this](std::string& front) { inner_->RegisterFront(front.data()); });
  }
  // Changes only the bridge's target. The wrapped object goes on calling the bridge, so a new spi
  // takes effect from the next callback without a new registration there.
  void RegisterSpi(KingstarAPI::CThostFtdcTraderSpi* spi) override { bridge_.set_outer(spi); }
  // The resume type is the same global enum in both APIs, so it needs no conversion. In CTP the
  // topics must be chosen before Init, because the choice is applied at login.
  void SubscribePrivateTopic(THOST_TE_RESUME_TYPE resume_type) override {
    inner_->SubscribePrivateTopic(resume_type);
  }
  void SubscribePublicTopic(THOST_TE_RESUME_TYPE resume_type) override {
    inner_->SubscribePublicTopic(resume_type);
  }

  // This and the requests below differ only in the member pointer given to Forward. The record
  // types follow from the arguments, so a new request needs its line here, a Convert overload and
  // a matching callback in SpiBridge.
  int ReqAuthenticate(KingstarAPI::CThostFtdcReqAuthenticateField* field, int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqAuthenticate);
  }
  int ReqUserLogin(KingstarAPI::CThostFtdcReqUserLoginField* field, int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqUserLogin);
  }
  int ReqUserLogout(KingstarAPI::CThostFtdcUserLogoutField* field, int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqUserLogout);
  }
  int ReqUserPasswordUpdate(KingstarAPI::CThostFtdcUserPasswordUpdateField* field,
                            int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqUserPasswordUpdate);
  }
  int ReqTradingAccountPasswordUpdate(
      KingstarAPI::CThostFtdcTradingAccountPasswordUpdateField* field, int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqTradingAccountPasswordUpdate);
  }
  // The return value tells only whether the request was handed over. Whether the order was taken
  // is learned later, through OnRtnOrder or one of the two error callbacks.
  int ReqOrderInsert(KingstarAPI::CThostFtdcInputOrderField* field, int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqOrderInsert);
  }
  int ReqParkedOrderInsert(KingstarAPI::CThostFtdcParkedOrderField* field,
                           int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqParkedOrderInsert);
  }
  int ReqParkedOrderAction(KingstarAPI::CThostFtdcParkedOrderActionField* field,
                           int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqParkedOrderAction);
  }
  // Passes the input action type. A failure can come back by two callbacks with different record
  // types, OnRspOrderAction and OnErrRtnOrderAction.
  int ReqOrderAction(KingstarAPI::CThostFtdcInputOrderActionField* field, int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqOrderAction);
  }
  int ReqQueryMaxOrderVolume(KingstarAPI::CThostFtdcQueryMaxOrderVolumeField* field,
                             int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQueryMaxOrderVolume);
  }
  int ReqSettlementInfoConfirm(KingstarAPI::CThostFtdcSettlementInfoConfirmField* field,
                               int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqSettlementInfoConfirm);
  }
  int ReqRemoveParkedOrder(KingstarAPI::CThostFtdcRemoveParkedOrderField* field,
                           int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqRemoveParkedOrder);
  }
  int ReqRemoveParkedOrderAction(KingstarAPI::CThostFtdcRemoveParkedOrderActionField* field,
                                 int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqRemoveParkedOrderAction);
  }
  // The field is a filter, not an order, and must be given even when nothing is to be filtered: a
  // null pointer is refused in Forward and does not mean all orders.
  int ReqQryOrder(KingstarAPI::CThostFtdcQryOrderField* field, int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryOrder);
  }
  int ReqQryTrade(KingstarAPI::CThostFtdcQryTradeField* field, int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryTrade);
  }
  int ReqQryInvestorPosition(KingstarAPI::CThostFtdcQryInvestorPositionField* field,
                             int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryInvestorPosition);
  }
  int ReqQryTradingAccount(KingstarAPI::CThostFtdcQryTradingAccountField* field,
                           int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryTradingAccount);
  }
  int ReqQryInvestor(KingstarAPI::CThostFtdcQryInvestorField* field, int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryInvestor);
  }
  int ReqQryTradingCode(KingstarAPI::CThostFtdcQryTradingCodeField* field,
                        int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryTradingCode);
  }
  int ReqQryInstrumentMarginRate(KingstarAPI::CThostFtdcQryInstrumentMarginRateField* field,
                                 int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryInstrumentMarginRate);
  }
  int ReqQryInstrumentCommissionRate(KingstarAPI::CThostFtdcQryInstrumentCommissionRateField* field,
                                     int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryInstrumentCommissionRate);
  }
  int ReqQryExchange(KingstarAPI::CThostFtdcQryExchangeField* field, int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryExchange);
  }
  int ReqQryInstrument(KingstarAPI::CThostFtdcQryInstrumentField* field, int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryInstrument);
  }
  int ReqQryDepthMarketData(KingstarAPI::CThostFtdcQryDepthMarketDataField* field,
                            int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryDepthMarketData);
  }
  int ReqQrySettlementInfo(KingstarAPI::CThostFtdcQrySettlementInfoField* field,
                           int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQrySettlementInfo);
  }
  int ReqQryTransferBank(KingstarAPI::CThostFtdcQryTransferBankField* field,
                         int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryTransferBank);
  }
  int ReqQryInvestorPositionDetail(KingstarAPI::CThostFtdcQryInvestorPositionDetailField* field,
                                   int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryInvestorPositionDetail);
  }
  int ReqQryNotice(KingstarAPI::CThostFtdcQryNoticeField* field, int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryNotice);
  }
  int ReqQrySettlementInfoConfirm(KingstarAPI::CThostFtdcQrySettlementInfoConfirmField* field,
                                  int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQrySettlementInfoConfirm);
  }
  // The vendor's and the CTP-style names are the same but for the namespace, so the qualification
  // on each side is what selects the right type.
  int ReqQryInvestorPositionCombineDetail(
      KingstarAPI::CThostFtdcQryInvestorPositionCombineDetailField* field,
      int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryInvestorPositionCombineDetail);
  }
  int ReqQryCFMMCTradingAccountKey(KingstarAPI::CThostFtdcQryCFMMCTradingAccountKeyField* field,
                                   int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryCFMMCTradingAccountKey);
  }
  int ReqQryTransferSerial(KingstarAPI::CThostFtdcQryTransferSerialField* field,
                           int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryTransferSerial);
  }
  int ReqQryContractBank(KingstarAPI::CThostFtdcQryContractBankField* field,
                         int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryContractBank);
  }
  int ReqQryParkedOrder(KingstarAPI::CThostFtdcQryParkedOrderField* field,
                        int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryParkedOrder);
  }
  int ReqQryParkedOrderAction(KingstarAPI::CThostFtdcQryParkedOrderActionField* field,
                              int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryParkedOrderAction);
  }
  int ReqQryTradingNotice(KingstarAPI::CThostFtdcQryTradingNoticeField* field,
                          int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryTradingNotice);
  }
  int ReqQryBrokerTradingParams(KingstarAPI::CThostFtdcQryBrokerTradingParamsField* field,
                                int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryBrokerTradingParams);
  }
  int ReqQryBrokerTradingAlgos(KingstarAPI::CThostFtdcQryBrokerTradingAlgosField* field,
                               int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryBrokerTradingAlgos);
  }
  // Takes the same record type as ReqFromFutureToBankByFuture below. The direction lies in the
  // member pointer alone, so swapping the two would compile and move money the wrong way.
  int ReqFromBankToFutureByFuture(KingstarAPI::CThostFtdcReqTransferField* field,
                                  int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqFromBankToFutureByFuture);
  }
  int ReqFromFutureToBankByFuture(KingstarAPI::CThostFtdcReqTransferField* field,
                                  int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqFromFutureToBankByFuture);
  }
  // Replies come under two names: OnRspQueryBankAccountMoneyByFuture with the request_id, and the
  // QueryBankBalance callbacks without it.
  int ReqQueryBankAccountMoneyByFuture(KingstarAPI::CThostFtdcReqQueryAccountField* field,
                                       int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQueryBankAccountMoneyByFuture);
  }
  int ReqQryAccountregister(KingstarAPI::CThostFtdcQryAccountregisterField* field,
                            int request_id) override {
    return Forward(field, request_id, &::CThostFtdcTraderApi::ReqQryAccountregister);
  }

 private:
  // Private, so the object must come from new and end through Release. A TraderApi on the stack
  // does not compile outside the class, which keeps delete this valid.
  ~TraderApi() override = default;

  // Common path of all requests. Vendor is deduced from the field and Ctp from the member pointer,
  // so for ReqQryTrade they become the two CThostFtdcQryTradeField types. The name Vendor is a
  // type here and has nothing to do with the bridge's method of that name. Deduction needs each
  // request name to have a single overload in the wrapped API.
  template <class Vendor, class Ctp>
  int Forward(Vendor* field, int request_id, int (::CThostFtdcTraderApi::*request)(Ctp*, int)) {
    // Must come before the field is dereferenced below. A null field gives an error code at once,
    // with no callback to follow.
    if (!field) return ctp::kReqNotConnected;
    // Lives on the stack for this one call, so the wrapped request has to be done with it, or have
    // copied it, when it returns.
    Ctp record;
    kingstar::Convert(*field, &record);
    // Works on the vendor's record and not on the converted one. It has to come before the request
    // goes out: the reply may reach the bridge on another thread before this method returns, and
    // its conversion uses the same table.
    ids_.RememberOf(*field);
    // A call through a pointer to a virtual member still dispatches on the real object, so the
    // wrapped implementation runs. Its return code goes back to the client unchanged.
    return (inner_->*request)(&record, request_id);
  }

  ::CThostFtdcTraderApi* const inner_;
  // Written by requests on the client's threads and used by the bridge on the callback thread, so
  // any change to LongIds has to keep it usable from both at once. It must stay declared above
  // bridge_, which is given its address.
  LongIds ids_;
  // Held by value, so its address is fixed for the life of this object. The wrapped object keeps
  // that address until it is released.
  SpiBridge bridge_;
};

}  // namespace kssim

KingstarAPI::CThostFtdcTraderApi* KS_CreateFtdcTraderApi(const char* flow_path) {
  // The catch below covers both creations, so an exception from either reaches the caller as null
  // and does not leave this function.
  try {
    ::CThostFtdcTraderApi* inner = ::CreateFtdcTraderApi(flow_path ? flow_path : "");
    // Tested before the wrapper is built, because the TraderApi constructor calls inner_ right
    // away.
    if (!inner) return nullptr;
    return new kssim::TraderApi(inner);
  } catch (...) {
    return nullptr;
  }
}

namespace KingstarAPI {

// Both ways of creating the API lead to the same function, so null handling and failure behave
// alike whether the client uses the class or the free function.
CThostFtdcTraderApi* CThostFtdcTraderApi::CreateFtdcTraderApi(const char* flow_path) {
  return ::KS_CreateFtdcTraderApi(flow_path);
}

// A literal with static storage: the caller may keep the pointer for good and must not free it. No
// API object is needed to ask for it.
const char* CThostFtdcTraderApi::GetApiVersion() { return "KSTradeAPI stand-in 1.0"; }

}  // namespace KingstarAPI
