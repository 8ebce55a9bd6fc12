// The market-data client library: CThostFtdcMdApi over a connection to the simulated
// broker's market-data front.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "api/ctp/ctp_md_api.h"
#include "common/intervals.h"
#include "common/text_helpers.h"
#include "sim/broker/protocol.h"
#include "sim/ctp/dispatch.h"
#include "sim/ctp/front_link.h"
#include "sim/ctp/library_name.h"
#include "sim/ctp/trading_day.h"

namespace simctp {

namespace kind = simbroker::kind;

namespace {
constexpr int kReconnectMs = 1000;
constexpr int kConnectTimeoutMs = 3000;
// Instrument ids per subscription frame: a longer list goes out in several frames.
constexpr int kIdsPerFrame =
    static_cast<int>(simbroker::kMaxPayload / simbroker::kInstrumentIdSize);
// Ids travel as a bare array of these fields, so the slot size used by SendIds has to match the
// record that OnFrame copies out of a subscription answer.
static_assert(simbroker::kInstrumentIdSize == sizeof(CThostFtdcSpecificInstrumentField));
}  // namespace

// Turns API calls into frames for link_ and received frames into calls on spi_. The object lives
// on the heap and deletes itself, either in Release or, when Release was called inside a callback,
// at the very end of the link's thread.
class MdApi final : public CThostFtdcMdApi, private FrontLink::Handler {
 public:
  MdApi() : link_(this, scaled_ms(kReconnectMs), scaled_ms(kConnectTimeoutMs)) {}

  void Release() override {
    // Stop returns false on the link's own thread. Deleting here would then destroy the object
    // under the running callback, so OnThreadEndAfterSelfStop does it later.
    if (link_.Stop()) delete this;
  }
  void Init() override { link_.Start(); }
  int Join() override {
    link_.WaitEnded();
    return 0;
  }
  const char* GetTradingDay() override { return trading_day_.Get(); }
  void RegisterFront(char* front_address) override {
    if (front_address) link_.AddFront(front_address);
  }
  // spi_ is atomic because the link's thread reads it while the client may replace it. With a null
  // spi, frames are still checked and consumed, but no callback is made.
  void RegisterSpi(CThostFtdcMdSpi* spi) override { spi_ = spi; }
  int SubscribeMarketData(char* ids[], int count) override {
    return SendIds(kind::kSubscribeMarketData, ids, count);
  }
  int UnSubscribeMarketData(char* ids[], int count) override {
    return SendIds(kind::kUnSubscribeMarketData, ids, count);
  }
  int ReqUserLogin(CThostFtdcReqUserLoginField* field, int request_id) override {
    if (!field) return ctp::kReqNotConnected;
    // The struct's bytes are the payload as they stand, so its layout is part of the wire format.
    return link_.Send(kind::kMdReqUserLogin, request_id, field, sizeof(*field));
  }
  int ReqUserLogout(CThostFtdcUserLogoutField* field, int request_id) override {
    if (!field) return ctp::kReqNotConnected;
    return link_.Send(kind::kMdReqUserLogout, request_id, field, sizeof(*field));
  }

 private:
  // Private, so client code cannot delete the object and bypass the stop of the link's thread.
  ~MdApi() override = default;

  // Sends the ids as 31-byte fields (each cut to 30 characters), in frames of at most
  // kIdsPerFrame. Returns 0, or the first failure (later frames are not sent).
  int SendIds(uint32_t frame_kind, char* ids[], int count) {
    if (!ids || count <= 0) return ctp::kReqNotConnected;
    std::string payload;
    // If a frame held 100 ids, a list of 250 would go out as 100, 100 and 50. Frames accepted
    // before a failure are not taken back, so an error can leave part of the list requested.
    for (int first = 0; first < count; first += kIdsPerFrame) {
      int n = std::min(kIdsPerFrame, count - first);
      // Refills the whole buffer with zeros, so nothing of the previous frame's ids remains behind
      // shorter ones.
      payload.assign(static_cast<size_t>(n) * simbroker::kInstrumentIdSize, '\0');
      for (int i = 0; i < n; ++i) {
        // A null entry becomes an empty id instead of being skipped, which keeps each id at its
        // own position.
        const char* id = ids[first + i] ? ids[first + i] : "";
        copy_text_bounded(&payload[static_cast<size_t>(i) * simbroker::kInstrumentIdSize],
                          simbroker::kInstrumentIdSize, id);
      }
      int result = link_.Send(frame_kind, 0, payload.data(), payload.size());
      if (result != ctp::kReqSent) return result;
    }
    return ctp::kReqSent;
  }

  // FrontLink::Handler, all on the link's thread.
  simbroker::Hello MakeHello(bool reconnect) override {
    // Value-initialised, so that fields not set below go out as zero and not as leftover stack
    // bytes.
    simbroker::Hello hello{};
    hello.protocol_version = simbroker::kProtocolVersion;
    hello.client_kind = simbroker::kClientMd;
    hello.reconnect = reconnect ? 1 : 0;
    simbroker::SetText(hello.library_name, library_name());
    hello.flavour = library_flavour();
    return hello;
  }
  void OnSessionOpened(const simbroker::Welcome&) override {
    // One load into a local makes the null test and the call use the same pointer, even if
    // RegisterSpi runs in between.
    if (CThostFtdcMdSpi* spi = spi_) spi->OnFrontConnected();
  }
  void OnSessionClosed(int reason) override {
    if (CThostFtdcMdSpi* spi = spi_) spi->OnFrontDisconnected(reason);
  }
  // The link has detached its thread before this call and touches nothing afterwards, so
  // destroying link_ on its own thread works.
  void OnThreadEndAfterSelfStop() override { delete this; }
  // Answers carry the same kind as their request, so one constant serves both directions. False,
  // from an unknown kind or a payload that does not fit its record, makes the link drop the
  // connection.
  bool OnFrame(const simbroker::FrameHeader& h, const uint8_t* payload) override {
    simbroker::PayloadParts parts = simbroker::SplitPayload(h, payload);
    CThostFtdcMdSpi* spi = spi_;
    switch (h.kind) {
      case kind::kRspError:
        return DeliverRspError(spi, h, parts);
      case kind::kRtnDepthMarketData:
        return DeliverPush(spi, &CThostFtdcMdSpi::OnRtnDepthMarketData, parts);
      case kind::kSubscribeMarketData:
        return DeliverAnswer(spi, &CThostFtdcMdSpi::OnRspSubMarketData, h, parts);
      case kind::kUnSubscribeMarketData:
        return DeliverAnswer(spi, &CThostFtdcMdSpi::OnRspUnSubMarketData, h, parts);
      case kind::kMdReqUserLogin:
        // Done before the callback, so that the login answer has been processed when the client
        // calls GetTradingDay from OnRspUserLogin.
        trading_day_.SetFromLogin(parts);
        return DeliverAnswer(spi, &CThostFtdcMdSpi::OnRspUserLogin, h, parts);
      case kind::kMdReqUserLogout:
        return DeliverAnswer(spi, &CThostFtdcMdSpi::OnRspUserLogout, h, parts);
      default:
        return false;
    }
  }

  std::atomic<CThostFtdcMdSpi*> spi_{nullptr};
  TradingDay trading_day_;
  FrontLink link_;  // last: its thread calls into the members above
};

}  // namespace simctp

extern "C" CThostFtdcMdApi* CreateFtdcMdApi(const char* flow_path, bool is_using_udp,
                                            bool is_multicast) {
  // The flow folder holds nothing for market data: quotes are not replayed.
  (void)flow_path;
  (void)is_using_udp;
  (void)is_multicast;
  // No exception may leave a function with C linkage that clients load from a library; a failed
  // construction is reported as null.
  try {
    return new simctp::MdApi();
  } catch (...) {
    return nullptr;
  }
}

CThostFtdcMdApi* CThostFtdcMdApi::CreateFtdcMdApi(const char* flow_path, bool is_using_udp,
                                                  bool is_multicast) {
  // The leading :: selects the global function; without it the name would find this member again
  // and recurse without end.
  return ::CreateFtdcMdApi(flow_path, is_using_udp, is_multicast);
}

// A string literal, so the pointer stays valid without any API object and must not be freed.
const char* CThostFtdcMdApi::GetApiVersion() { return "simctp md 1.0"; }
