// The trader client library: CThostFtdcTraderApi over a connection to the simulated
// broker's trade front.
//
// The code is compiled once and linked under every trader library name (see
// CMakeLists.txt); library_name() tells the front which one this is.
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "api/ctp/ctp_trader_api.h"
#include "common/intervals.h"
#include "common/log.h"
#include "common/platform.h"
#include "sim/broker/protocol.h"
#include "sim/ctp/dispatch.h"
#include "sim/ctp/flow_position.h"
#include "sim/ctp/front_link.h"
#include "sim/ctp/library_name.h"
#include "sim/ctp/trading_day.h"

namespace simctp {

namespace kind = simbroker::kind;

namespace {
// Pause between connection attempts and the bound of one attempt (connect + welcome).
constexpr int kReconnectMs = 1000;
constexpr int kConnectTimeoutMs = 3000;
// The names are appended directly to the folder prefix, so an object created without a flow path
// keeps both files in the working directory. Two objects given the same path would open the same
// two files; each needs a folder of its own.
constexpr const char* kPrivateFlowFile = "private.flow";
constexpr const char* kPublicFlowFile = "public.flow";
}  // namespace

// The client's thread sends requests through Request to the link, while everything that comes back
// arrives on the link's thread and passes through OnFrame and Dispatch to the registered spi. The
// handler base is private, so clients see only the public API. The object must live on the heap,
// because Release and OnThreadEndAfterSelfStop end it with "delete this".
class TraderApi final : public CThostFtdcTraderApi, private FrontLink::Handler {
 public:
  // Building the object starts no connection: the link receives the handler pointer and the two
  // time limits here, and begins its work only when Init calls Start.
  explicit TraderApi(const char* flow_path)
      : link_(this, scaled_ms(kReconnectMs), scaled_ms(kConnectTimeoutMs)) {
    flow_folder_ = flow_path ? flow_path : "";
    // The folder ends up either empty or with a trailing slash, so a file name can be appended as
    // it is: "flow" becomes "flow/" and then "flow/private.flow", while "flow/" stays unchanged.
    // The empty test must come first because back() on an empty string is undefined.
    if (!flow_folder_.empty() && flow_folder_.back() != '/') flow_folder_ += '/';
  }

  void Release() override;
  void Init() override;
  int Join() override;
  // This day comes from the login answer handled in Dispatch. It is separate from flow_day_, which
  // comes from the flow file or the welcome and exists to number the flows.
  const char* GetTradingDay() override { return trading_day_.Get(); }
  // Each call adds one more address to the link, so several fronts can be registered. A null
  // address is ignored.
  void RegisterFront(char* front_address) override {
    if (front_address) link_.AddFront(front_address);
  }
  // The pointer can be replaced while the link's thread is running. A callback already under way
  // keeps the pointer it loaded, so the previous object has to outlive that callback.
  void RegisterSpi(CThostFtdcTraderSpi* spi) override { spi_ = spi; }
  // The type picks the starting position only in the first MakeHello, so it has to be set before
  // Init to have that effect. A later call changes just the resume byte sent in following hellos.
  // Without a call the flow restarts.
  void SubscribePrivateTopic(THOST_TE_RESUME_TYPE resume_type) override {
    private_resume_ = resume_type;
  }
  void SubscribePublicTopic(THOST_TE_RESUME_TYPE resume_type) override {
    public_resume_ = resume_type;
  }

  int ReqAuthenticate(CThostFtdcReqAuthenticateField* field, int request_id) override;
  int ReqUserLogin(CThostFtdcReqUserLoginField* field, int request_id) override;
  int ReqUserLogout(CThostFtdcUserLogoutField* field, int request_id) override;
  int ReqUserPasswordUpdate(CThostFtdcUserPasswordUpdateField* field, int request_id) override;
  int ReqTradingAccountPasswordUpdate(CThostFtdcTradingAccountPasswordUpdateField* field,
                                      int request_id) override;
  int ReqOrderInsert(CThostFtdcInputOrderField* field, int request_id) override;
  int ReqParkedOrderInsert(CThostFtdcParkedOrderField* field, int request_id) override;
  int ReqParkedOrderAction(CThostFtdcParkedOrderActionField* field, int request_id) override;
  int ReqOrderAction(CThostFtdcInputOrderActionField* field, int request_id) override;
  int ReqQueryMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField* field, int request_id) override;
  int ReqSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField* field,
                               int request_id) override;
  int ReqRemoveParkedOrder(CThostFtdcRemoveParkedOrderField* field, int request_id) override;
  int ReqRemoveParkedOrderAction(CThostFtdcRemoveParkedOrderActionField* field,
                                 int request_id) override;
  int ReqQryOrder(CThostFtdcQryOrderField* field, int request_id) override;
  int ReqQryTrade(CThostFtdcQryTradeField* field, int request_id) override;
  int ReqQryInvestorPosition(CThostFtdcQryInvestorPositionField* field, int request_id) override;
  int ReqQryTradingAccount(CThostFtdcQryTradingAccountField* field, int request_id) override;
  int ReqQryInvestor(CThostFtdcQryInvestorField* field, int request_id) override;
  int ReqQryTradingCode(CThostFtdcQryTradingCodeField* field, int request_id) override;
  int ReqQryInstrumentMarginRate(CThostFtdcQryInstrumentMarginRateField* field,
                                 int request_id) override;
  int ReqQryInstrumentCommissionRate(CThostFtdcQryInstrumentCommissionRateField* field,
                                     int request_id) override;
  int ReqQryExchange(CThostFtdcQryExchangeField* field, int request_id) override;
  int ReqQryInstrument(CThostFtdcQryInstrumentField* field, int request_id) override;
  int ReqQryDepthMarketData(CThostFtdcQryDepthMarketDataField* field, int request_id) override;
  int ReqQrySettlementInfo(CThostFtdcQrySettlementInfoField* field, int request_id) override;
  int ReqQryTransferBank(CThostFtdcQryTransferBankField* field, int request_id) override;
  int ReqQryInvestorPositionDetail(CThostFtdcQryInvestorPositionDetailField* field,
                                   int request_id) override;
  int ReqQryNotice(CThostFtdcQryNoticeField* field, int request_id) override;
  int ReqQrySettlementInfoConfirm(CThostFtdcQrySettlementInfoConfirmField* field,
                                  int request_id) override;
  int ReqQryInvestorPositionCombineDetail(CThostFtdcQryInvestorPositionCombineDetailField* field,
                                          int request_id) override;
  int ReqQryCFMMCTradingAccountKey(CThostFtdcQryCFMMCTradingAccountKeyField* field,
                                   int request_id) override;
  int ReqQryTransferSerial(CThostFtdcQryTransferSerialField* field, int request_id) override;
  int ReqQryContractBank(CThostFtdcQryContractBankField* field, int request_id) override;
  int ReqQryParkedOrder(CThostFtdcQryParkedOrderField* field, int request_id) override;
  int ReqQryParkedOrderAction(CThostFtdcQryParkedOrderActionField* field, int request_id) override;
  int ReqQryTradingNotice(CThostFtdcQryTradingNoticeField* field, int request_id) override;
  int ReqQryBrokerTradingParams(CThostFtdcQryBrokerTradingParamsField* field,
                                int request_id) override;
  int ReqQryBrokerTradingAlgos(CThostFtdcQryBrokerTradingAlgosField* field,
                               int request_id) override;
  int ReqFromBankToFutureByFuture(CThostFtdcReqTransferField* field, int request_id) override;
  int ReqFromFutureToBankByFuture(CThostFtdcReqTransferField* field, int request_id) override;
  int ReqQueryBankAccountMoneyByFuture(CThostFtdcReqQueryAccountField* field,
                                       int request_id) override;
  int ReqQryAccountregister(CThostFtdcQryAccountregisterField* field, int request_id) override;

 private:
  // Private, so that a client cannot delete the object directly and bypass stopping the link's
  // thread.
  ~TraderApi() override = default;

  // FrontLink::Handler, all on the link's thread.
  simbroker::Hello MakeHello(bool reconnect) override;
  void OnSessionOpened(const simbroker::Welcome& welcome) override;
  // False reports a frame that was not delivered: a malformed flow head, a kind Dispatch does not
  // know, or a false result from a delivery helper. A duplicate flow record counts as handled and
  // gives true.
  bool OnFrame(const simbroker::FrameHeader& h, const uint8_t* payload) override;
  void OnSessionClosed(int reason) override;
  // This destroys link_ as well, from inside a call made by the link's own thread. The link must
  // therefore touch neither itself nor this handler once the call returns.
  void OnThreadEndAfterSelfStop() override { delete this; }

  bool Dispatch(CThostFtdcTraderSpi* spi, const simbroker::FrameHeader& h,
                const simbroker::PayloadParts& parts);

  // The record type is deduced from the field pointer and the structure's raw bytes become the
  // payload, so both ends must agree on its layout. The compiler does not check that the kind
  // belongs to the record type; each caller has to pair them correctly.
  template <class Rec>
  int Request(uint32_t kind, Rec* field, int request_id) {
    // A null field is answered with the not-connected code before anything reaches the link.
    // Otherwise the caller gets the link's own result unchanged.
    if (!field) return ctp::kReqNotConnected;
    return link_.Send(kind, request_id, field, sizeof(Rec));
  }

  std::string flow_folder_;
  // Atomic because the client's thread stores it while the link's thread loads it for callbacks.
  // It may be null, which is why the session callbacks test it first.
  std::atomic<CThostFtdcTraderSpi*> spi_{nullptr};
  std::atomic<THOST_TE_RESUME_TYPE> private_resume_{THOST_TERT_RESTART};
  std::atomic<THOST_TE_RESUME_TYPE> public_resume_{THOST_TERT_RESTART};
  std::atomic<bool> initialised_{false};
  TradingDay trading_day_;

  // Flow positions; the link's thread only (opened by Init before the thread starts).
  FlowPosition private_file_;
  FlowPosition public_file_;
  // One day serves both flows: it goes out in the hello, is compared with the day in each welcome,
  // and is written to both files with every position.
  std::string flow_day_;       // trading day of the flows below
  // Survives a lost connection, so records the front sends again after a reconnect are recognised
  // and skipped.
  uint32_t private_seen_ = 0;  // last private-flow sequence delivered by this object
  uint32_t public_seen_ = 0;

  // Members are destroyed in reverse order, so the link goes first, while the flow files and
  // counters its handler calls use still exist.
  FrontLink link_;  // last: its thread calls into the members above
};

// The result of Stop decides who frees the object, so that it happens exactly once: true means
// here, false leaves it to the link's thread. In both cases the caller must not use the pointer
// after Release.
void TraderApi::Release() {
  // From another thread the link's thread has ended when Stop returns; from inside a
  // callback it ends after the callback and then frees us (OnThreadEndAfterSelfStop).
  if (link_.Stop()) delete this;
}

void TraderApi::Init() {
  // The exchange sets the flag and reads its old value in one step, so of several callers, even
  // concurrent ones, only the first goes on. A second start would reopen the files under a running
  // link.
  if (initialised_.exchange(true)) return;
  // The folder has to exist before the files in it are opened, and both files must be open before
  // Start, since the link's thread reads their positions for its first hello. An empty prefix
  // means the working directory, where there is nothing to create.
  if (!flow_folder_.empty()) platform::make_dirs(flow_folder_);
  private_file_.Open(flow_folder_ + kPrivateFlowFile);
  public_file_.Open(flow_folder_ + kPublicFlowFile);
  link_.Start();
}

// Blocks the caller until the link's thread has ended. The result is always 0, as the wait reports
// no failure.
int TraderApi::Join() {
  link_.WaitEnded();
  return 0;
}

// On a reconnect the day and both counters stay as they are in memory, so the hello continues from
// what this object has delivered, whatever the resume types say.
simbroker::Hello TraderApi::MakeHello(bool reconnect) {
  if (!reconnect) {
    // The first connection of this object starts each flow as its resume type says;
    // only "resume" continues from the flow file.
    flow_day_ = private_file_.trading_day();
    // With 120 stored in the file, "resume" starts at 120 and any other type at 0. Starting at 0
    // leaves the file alone for now; the first record delivered then overwrites the old position.
    private_seen_ = private_resume_ == THOST_TERT_RESUME ? private_file_.last() : 0;
    // The hello has room for a single trading day, taken from the private file, so the public
    // position counts only if it belongs to that same day. If the private file holds Tuesday at 40
    // and the public file Monday at 300, the public flow starts at 0, because 300 would otherwise
    // pass for a Tuesday number.
    public_seen_ = public_resume_ == THOST_TERT_RESUME && public_file_.trading_day() == flow_day_
                       ? public_file_.last()
                       : 0;
  }
  // Value initialisation zeroes the whole record first, so any field not set below goes out as
  // zero.
  simbroker::Hello hello{};
  hello.protocol_version = simbroker::kProtocolVersion;
  hello.client_kind = simbroker::kClientTrader;
  hello.reconnect = reconnect ? 1 : 0;
  hello.private_resume = static_cast<uint8_t>(private_resume_.load());
  hello.public_resume = static_cast<uint8_t>(public_resume_.load());
  // These are the last numbers already delivered, not the next ones wanted; 0 means that nothing
  // has been delivered yet.
  hello.private_last_seq = private_seen_;
  hello.public_last_seq = public_seen_;
  simbroker::SetText(hello.library_name, library_name());
  simbroker::SetText(hello.flow_trading_day, flow_day_);
  hello.flavour = library_flavour();
  return hello;
}

// The positions are settled before the client hears of the connection, so the counters already
// match the front's day when OnFrontConnected runs. If the day is unchanged, they are kept.
void TraderApi::OnSessionOpened(const simbroker::Welcome& welcome) {
  std::string day = simbroker::GetText(welcome.trading_day);
  if (day != flow_day_) {
    // A new trading day: the front numbers both flows from 1 again.
    flow_day_ = day;
    // Suppose 120 records were seen yesterday. Without this reset, today's records 1 to 120 would
    // compare as already seen in OnFrame and be dropped.
    private_seen_ = 0;
    public_seen_ = 0;
    // Both files take the new day at once, even before any record arrives, so a later object that
    // resumes does not pick up the old day's numbers.
    private_file_.Set(flow_day_, 0);
    public_file_.Set(flow_day_, 0);
  }
  // The pointer is loaded once, so the null test and the call use the same object even if
  // RegisterSpi swaps it in between.
  if (CThostFtdcTraderSpi* spi = spi_) spi->OnFrontConnected();
}

void TraderApi::OnSessionClosed(int reason) {
  // The counters and files are left untouched, as the next hello needs them to continue the flows.
  // The link's reason code is passed on as it is.
  if (CThostFtdcTraderSpi* spi = spi_) spi->OnFrontDisconnected(reason);
}

// Frames take one of three paths: a flow head is checked against the private position, an
// unnumbered frame goes straight to Dispatch, and a numbered flow record is filtered for
// duplicates before delivery and recorded after it.
bool TraderApi::OnFrame(const simbroker::FrameHeader& h, const uint8_t* payload) {
  simbroker::PayloadParts parts = simbroker::SplitPayload(h, payload);
  CThostFtdcTraderSpi* spi = spi_;
  if (h.kind == kind::kFlowHead) {
    simbroker::FlowHead head{};
    // The size must match exactly before the copy below, or it would read past a short record. A
    // flow head with an error part is also refused.
    if (parts.record_size != sizeof(head) || parts.has_error) return false;
    // Copied rather than cast, because nothing guarantees that the payload bytes are aligned for
    // the structure.
    std::memcpy(&head, parts.record, sizeof(head));
    // Say 120 records were delivered but the front now ends at 100. Its next records, 101 to 120,
    // would all look like duplicates; moving the position back to 100 lets them through. Only the
    // private flow is compared here, and the public position stays as it is.
    if (head.private_last < private_seen_) {
      // The front's private flow ends before what this object has delivered: the broker
      // lost records (its day was reset by hand). Its new records reuse numbers this
      // object has seen and would be skipped; continue after the front's last record and
      // tell the client through a disconnection and a new connection.
      print_log(
          "simctp: the front's private flow of trading day %s went back from %u to %u "
          "records: the broker lost its day; records after %u are delivered again",
          flow_day_.c_str(), private_seen_, head.private_last, head.private_last);
      private_seen_ = head.private_last;
      // The file is moved back too, otherwise a later object resuming from it would start at the
      // old, too high number.
      private_file_.Set(flow_day_, private_seen_);
      // The position has to be corrected before the drop, since the hello of the next connection
      // sends private_seen_. The frame itself was valid, so the method still returns true.
      link_.DropSession(ctp::kDisconnectBadMessage);
    }
    return true;
  }
  // Frames outside the flows are neither filtered nor recorded. Number 0 must leave here as well:
  // it is never greater than a counter, so the duplicate test below would always discard it.
  if (h.flow == simbroker::kFlowNone || h.sequence == 0) return Dispatch(spi, h, parts);

  // A flow record: delivered once per object, however often the front sends it.
  bool is_private = h.flow == simbroker::kFlowPrivate;
  // A reference, so the update after delivery reaches the right member. Any flow other than the
  // private one is treated as public here.
  uint32_t& seen = is_private ? private_seen_ : public_seen_;
  // The test relies on ascending numbers. With 57 seen, 57 is skipped and 58 delivered; if 60
  // arrived first, 58 and 59 would be skipped afterwards.
  if (h.sequence <= seen) return true;
  // Delivery comes before recording, so a process that dies inside the callback gets the record
  // again on resume instead of losing it. A failed delivery leaves the position unchanged. If the
  // callback calls Release, the object still exists for the lines below, because it is freed only
  // when the link's thread ends.
  if (!Dispatch(spi, h, parts)) return false;
  seen = h.sequence;
  (is_private ? private_file_ : public_file_).Set(flow_day_, seen);
  return true;
}

// Maps each frame kind to one spi callback and returns the delivery helper's result. Answers pass
// the header along with the payload, while pushes, which belong to no request, pass the payload
// alone. The spi may be null here and is handed on unchecked.
bool TraderApi::Dispatch(CThostFtdcTraderSpi* spi, const simbroker::FrameHeader& h,
                         const simbroker::PayloadParts& parts) {
  switch (h.kind) {
    case kind::kRspError:
      return DeliverRspError(spi, h, parts);
    case kind::kReqUserLogin:
      // The day is stored before the callback, so a client that calls GetTradingDay inside
      // OnRspUserLogin already gets the new one. The login answer carries the same kind as its
      // request.
      trading_day_.SetFromLogin(parts);
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspUserLogin, h, parts);
    // The 4000xx cases are pushes. These literals have to agree with the numbers the front sends:
    // a wrong one either lands in the default branch or hands the payload to the wrong callback.
    case 400003:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnOrder, parts);
    case 400004:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnTrade, parts);
    // The OnErrRtn callbacks go through DeliverErrorPush because they take error information in
    // addition to the record.
    case 400005:
      return DeliverErrorPush(spi, &CThostFtdcTraderSpi::OnErrRtnOrderInsert, parts);
    case 400006:
      return DeliverErrorPush(spi, &CThostFtdcTraderSpi::OnErrRtnOrderAction, parts);
    case 400007:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnInstrumentStatus, parts);
    case 400008:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnTradingNotice, parts);
    case 400009:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnErrorConditionalOrder, parts);
    case 400010:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnFromBankToFutureByBank, parts);
    case 400011:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnFromFutureToBankByBank, parts);
    case 400012:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnRepealFromBankToFutureByBank, parts);
    case 400013:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnRepealFromFutureToBankByBank, parts);
    case 400014:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnFromBankToFutureByFuture, parts);
    case 400015:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnFromFutureToBankByFuture, parts);
    case 400016:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnRepealFromBankToFutureByFutureManual,
                         parts);
    case 400017:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnRepealFromFutureToBankByFutureManual,
                         parts);
    case 400018:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnQueryBankBalanceByFuture, parts);
    case 400019:
      return DeliverErrorPush(spi, &CThostFtdcTraderSpi::OnErrRtnBankToFutureByFuture, parts);
    case 400020:
      return DeliverErrorPush(spi, &CThostFtdcTraderSpi::OnErrRtnFutureToBankByFuture, parts);
    case 400021:
      return DeliverErrorPush(spi, &CThostFtdcTraderSpi::OnErrRtnRepealBankToFutureByFutureManual,
                              parts);
    case 400022:
      return DeliverErrorPush(spi, &CThostFtdcTraderSpi::OnErrRtnRepealFutureToBankByFutureManual,
                              parts);
    case 400023:
      return DeliverErrorPush(spi, &CThostFtdcTraderSpi::OnErrRtnQueryBankBalanceByFuture, parts);
    case 400024:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnRepealFromBankToFutureByFuture, parts);
    case 400025:
      return DeliverPush(spi, &CThostFtdcTraderSpi::OnRtnRepealFromFutureToBankByFuture, parts);
    // The 6000xx cases are answers to requests; login is missing from the run because it is
    // handled by name above. A new request needs its own case here as well as a Req method, or its
    // answer ends in the default branch.
    case 600000:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspAuthenticate, h, parts);
    case 600006:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspUserLogout, h, parts);
    case 600007:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspUserPasswordUpdate, h, parts);
    case 600008:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspTradingAccountPasswordUpdate, h, parts);
    case 600009:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspOrderInsert, h, parts);
    case 600010:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspParkedOrderInsert, h, parts);
    case 600011:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspParkedOrderAction, h, parts);
    case 600012:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspOrderAction, h, parts);
    case 600013:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQueryMaxOrderVolume, h, parts);
    case 600014:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspSettlementInfoConfirm, h, parts);
    case 600015:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspRemoveParkedOrder, h, parts);
    case 600016:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspRemoveParkedOrderAction, h, parts);
    case 600017:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryOrder, h, parts);
    case 600018:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryTrade, h, parts);
    case 600019:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryInvestorPosition, h, parts);
    case 600020:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryTradingAccount, h, parts);
    case 600021:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryInvestor, h, parts);
    case 600022:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryTradingCode, h, parts);
    case 600023:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryInstrumentMarginRate, h, parts);
    case 600024:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryInstrumentCommissionRate, h, parts);
    case 600025:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryExchange, h, parts);
    case 600026:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryInstrument, h, parts);
    case 600027:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryDepthMarketData, h, parts);
    case 600028:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQrySettlementInfo, h, parts);
    case 600029:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryTransferBank, h, parts);
    case 600030:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryInvestorPositionDetail, h, parts);
    case 600031:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryNotice, h, parts);
    case 600032:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQrySettlementInfoConfirm, h, parts);
    case 600033:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryInvestorPositionCombineDetail, h,
                           parts);
    case 600034:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryCFMMCTradingAccountKey, h, parts);
    case 600035:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryTransferSerial, h, parts);
    case 600036:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryContractBank, h, parts);
    case 600037:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryParkedOrder, h, parts);
    case 600038:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryParkedOrderAction, h, parts);
    case 600039:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryTradingNotice, h, parts);
    case 600040:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryBrokerTradingParams, h, parts);
    case 600041:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryBrokerTradingAlgos, h, parts);
    case 600042:
      // This is only the answer to the transfer request. The transfer itself is reported by the
      // push 400014, or by the error push 400019.
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspFromBankToFutureByFuture, h, parts);
    case 600043:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspFromFutureToBankByFuture, h, parts);
    case 600044:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQueryBankAccountMoneyByFuture, h, parts);
    case 600045:
      return DeliverAnswer(spi, &CThostFtdcTraderSpi::OnRspQryAccountregister, h, parts);

    default:
      // For a numbered flow record, this result also keeps OnFrame from advancing the position
      // past it.
      return false;
  }
}

// Like the Req methods below, this only hands the record to the link, and the returned code speaks
// of the sending alone. The broker's answer comes later, on the link's thread, through Dispatch.
int TraderApi::ReqAuthenticate(CThostFtdcReqAuthenticateField* field, int request_id) {
  return Request(kind::kReqAuthenticate, field, request_id);
}

int TraderApi::ReqUserLogin(CThostFtdcReqUserLoginField* field, int request_id) {
  return Request(kind::kReqUserLogin, field, request_id);
}

// Nothing is cleared on this side: the trading day, flow positions and link stay as they were.
int TraderApi::ReqUserLogout(CThostFtdcUserLogoutField* field, int request_id) {
  return Request(kind::kReqUserLogout, field, request_id);
}

int TraderApi::ReqUserPasswordUpdate(CThostFtdcUserPasswordUpdateField* field, int request_id) {
  return Request(kind::kReqUserPasswordUpdate, field, request_id);
}

int TraderApi::ReqTradingAccountPasswordUpdate(CThostFtdcTradingAccountPasswordUpdateField* field,
                                               int request_id) {
  return Request(kind::kReqTradingAccountPasswordUpdate, field, request_id);
}

// The outcome can come back by several routes: the answer 600009, the order push 400003 or the
// error push 400005. A client that watches just one of them can miss the result.
int TraderApi::ReqOrderInsert(CThostFtdcInputOrderField* field, int request_id) {
  return Request(kind::kReqOrderInsert, field, request_id);
}

int TraderApi::ReqParkedOrderInsert(CThostFtdcParkedOrderField* field, int request_id) {
  return Request(kind::kReqParkedOrderInsert, field, request_id);
}

int TraderApi::ReqParkedOrderAction(CThostFtdcParkedOrderActionField* field, int request_id) {
  return Request(kind::kReqParkedOrderAction, field, request_id);
}

// A refusal can arrive as the answer 600012 or as the error push 400006.
int TraderApi::ReqOrderAction(CThostFtdcInputOrderActionField* field, int request_id) {
  return Request(kind::kReqOrderAction, field, request_id);
}

int TraderApi::ReqQueryMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField* field, int request_id) {
  return Request(kind::kReqQueryMaxOrderVolume, field, request_id);
}

int TraderApi::ReqSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField* field,
                                        int request_id) {
  return Request(kind::kReqSettlementInfoConfirm, field, request_id);
}

int TraderApi::ReqRemoveParkedOrder(CThostFtdcRemoveParkedOrderField* field, int request_id) {
  return Request(kind::kReqRemoveParkedOrder, field, request_id);
}

int TraderApi::ReqRemoveParkedOrderAction(CThostFtdcRemoveParkedOrderActionField* field,
                                          int request_id) {
  return Request(kind::kReqRemoveParkedOrderAction, field, request_id);
}

// Answer frames of a query are passed on one at a time as they arrive; this class does not collect
// rows or match them to the request.
int TraderApi::ReqQryOrder(CThostFtdcQryOrderField* field, int request_id) {
  return Request(kind::kReqQryOrder, field, request_id);
}

int TraderApi::ReqQryTrade(CThostFtdcQryTradeField* field, int request_id) {
  return Request(kind::kReqQryTrade, field, request_id);
}

int TraderApi::ReqQryInvestorPosition(CThostFtdcQryInvestorPositionField* field, int request_id) {
  return Request(kind::kReqQryInvestorPosition, field, request_id);
}

int TraderApi::ReqQryTradingAccount(CThostFtdcQryTradingAccountField* field, int request_id) {
  return Request(kind::kReqQryTradingAccount, field, request_id);
}

int TraderApi::ReqQryInvestor(CThostFtdcQryInvestorField* field, int request_id) {
  return Request(kind::kReqQryInvestor, field, request_id);
}

int TraderApi::ReqQryTradingCode(CThostFtdcQryTradingCodeField* field, int request_id) {
  return Request(kind::kReqQryTradingCode, field, request_id);
}

int TraderApi::ReqQryInstrumentMarginRate(CThostFtdcQryInstrumentMarginRateField* field,
                                          int request_id) {
  return Request(kind::kReqQryInstrumentMarginRate, field, request_id);
}

int TraderApi::ReqQryInstrumentCommissionRate(CThostFtdcQryInstrumentCommissionRateField* field,
                                              int request_id) {
  return Request(kind::kReqQryInstrumentCommissionRate, field, request_id);
}

int TraderApi::ReqQryExchange(CThostFtdcQryExchangeField* field, int request_id) {
  return Request(kind::kReqQryExchange, field, request_id);
}

int TraderApi::ReqQryInstrument(CThostFtdcQryInstrumentField* field, int request_id) {
  return Request(kind::kReqQryInstrument, field, request_id);
}

int TraderApi::ReqQryDepthMarketData(CThostFtdcQryDepthMarketDataField* field, int request_id) {
  return Request(kind::kReqQryDepthMarketData, field, request_id);
}

int TraderApi::ReqQrySettlementInfo(CThostFtdcQrySettlementInfoField* field, int request_id) {
  return Request(kind::kReqQrySettlementInfo, field, request_id);
}

int TraderApi::ReqQryTransferBank(CThostFtdcQryTransferBankField* field, int request_id) {
  return Request(kind::kReqQryTransferBank, field, request_id);
}

int TraderApi::ReqQryInvestorPositionDetail(CThostFtdcQryInvestorPositionDetailField* field,
                                            int request_id) {
  return Request(kind::kReqQryInvestorPositionDetail, field, request_id);
}

int TraderApi::ReqQryNotice(CThostFtdcQryNoticeField* field, int request_id) {
  return Request(kind::kReqQryNotice, field, request_id);
}

int TraderApi::ReqQrySettlementInfoConfirm(CThostFtdcQrySettlementInfoConfirmField* field,
                                           int request_id) {
  return Request(kind::kReqQrySettlementInfoConfirm, field, request_id);
}

int TraderApi::ReqQryInvestorPositionCombineDetail(
    CThostFtdcQryInvestorPositionCombineDetailField* field, int request_id) {
  return Request(kind::kReqQryInvestorPositionCombineDetail, field, request_id);
}

int TraderApi::ReqQryCFMMCTradingAccountKey(CThostFtdcQryCFMMCTradingAccountKeyField* field,
                                            int request_id) {
  return Request(kind::kReqQryCFMMCTradingAccountKey, field, request_id);
}

int TraderApi::ReqQryTransferSerial(CThostFtdcQryTransferSerialField* field, int request_id) {
  return Request(kind::kReqQryTransferSerial, field, request_id);
}

int TraderApi::ReqQryContractBank(CThostFtdcQryContractBankField* field, int request_id) {
  return Request(kind::kReqQryContractBank, field, request_id);
}

int TraderApi::ReqQryParkedOrder(CThostFtdcQryParkedOrderField* field, int request_id) {
  return Request(kind::kReqQryParkedOrder, field, request_id);
}

int TraderApi::ReqQryParkedOrderAction(CThostFtdcQryParkedOrderActionField* field, int request_id) {
  return Request(kind::kReqQryParkedOrderAction, field, request_id);
}

int TraderApi::ReqQryTradingNotice(CThostFtdcQryTradingNoticeField* field, int request_id) {
  return Request(kind::kReqQryTradingNotice, field, request_id);
}

int TraderApi::ReqQryBrokerTradingParams(CThostFtdcQryBrokerTradingParamsField* field,
                                         int request_id) {
  return Request(kind::kReqQryBrokerTradingParams, field, request_id);
}

int TraderApi::ReqQryBrokerTradingAlgos(CThostFtdcQryBrokerTradingAlgosField* field,
                                        int request_id) {
  return Request(kind::kReqQryBrokerTradingAlgos, field, request_id);
}

// Both transfer directions use the same record type, so the kind constant alone decides which way
// the money moves. The compiler would not notice if this one and the next were swapped.
int TraderApi::ReqFromBankToFutureByFuture(CThostFtdcReqTransferField* field, int request_id) {
  return Request(kind::kReqFromBankToFutureByFuture, field, request_id);
}

int TraderApi::ReqFromFutureToBankByFuture(CThostFtdcReqTransferField* field, int request_id) {
  return Request(kind::kReqFromFutureToBankByFuture, field, request_id);
}

// The answer is kind 600044, while the balance comes as the push 400018, or the error push 400023
// if the query fails.
int TraderApi::ReqQueryBankAccountMoneyByFuture(CThostFtdcReqQueryAccountField* field,
                                                int request_id) {
  return Request(kind::kReqQueryBankAccountMoneyByFuture, field, request_id);
}

int TraderApi::ReqQryAccountregister(CThostFtdcQryAccountregisterField* field, int request_id) {
  return Request(kind::kReqQryAccountregister, field, request_id);
}

}  // namespace simctp

// C linkage keeps the exported name unmangled, so a program that loads the library at run time can
// look it up by this plain name. The caller owns the object and gives it back through Release.
extern "C" CThostFtdcTraderApi* CreateFtdcTraderApi(const char* flow_path) {
  try {
    // An exception must not cross the C interface, so a failed allocation or constructor turns
    // into a null result, which the caller has to check.
    return new simctp::TraderApi(flow_path);
  } catch (...) {
    return nullptr;
  }
}

CThostFtdcTraderApi* CThostFtdcTraderApi::CreateFtdcTraderApi(const char* flow_path) {
  // The leading :: selects the global function. Without it the name would resolve to this member,
  // which would call itself without end.
  return ::CreateFtdcTraderApi(flow_path);
}

// A fixed text, the same under every library name the code is linked as, so it cannot be used to
// tell those libraries apart.
const char* CThostFtdcTraderApi::GetApiVersion() { return "simctp trader 1.0"; }
