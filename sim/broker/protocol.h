// The wire protocol between the simulated broker (simbrokerd) and the CTP-style client
// libraries of sim/ctp (trader and market data).
//
// Header-only and free of the CTP declarations, so both sides include it alone. Every
// multi-byte number is little-endian; the records inside payloads are the CTP field
// records byte for byte (natural alignment, as api/ctp declares them).
//
// A connection carries frames: a 20-byte header followed by `length` payload bytes.
//   offset 0  uint32 length      payload bytes after the header (<= kMaxPayload)
//   offset 4  uint32 kind        what the frame is (kinds below)
//   offset 8  int32  request_id  the request id of a request, echoed by its answers; 0 in pushes
//   offset 12 uint32 sequence    flow records: the record's number in its flow (1, 2, ...); else 0
//   offset 16 uint8  last        answers: 1 on the last answer of a request; pushes: 1
//   offset 17 uint8  has_error   1: the payload ends with an ErrorInfo (88 bytes)
//   offset 18 uint8  flow        kFlowNone, kFlowPrivate or kFlowPublic
//   offset 19 uint8  reserved    0
// An answer or push whose callback has a record and an error record carries
// record bytes + ErrorInfo; an answer without a record carries the ErrorInfo alone (or
// nothing). The receiver knows each kind's record size (api/ctp) and tells the two apart
// by has_error.
//
// Order of a connection: the client sends kHello first; the server answers kWelcome
// (front id, session id, trading day) and only then reads requests. A frame longer than
// kMaxPayload, a header that fails ValidateHeader, a payload of the wrong size, or any
// frame before the hello makes the server log the reason and close that connection only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace simbroker {

static_assert(std::endian::native == std::endian::little,
              "the wire format is little-endian; a big-endian port must swap the numbers");

constexpr uint32_t kProtocolVersion = 1;
constexpr size_t kHeaderSize = 20;
// Largest payload a side accepts. The largest CTP record is well below 1 KiB; the limit
// leaves room for a subscription of about 2000 instruments in one frame.
constexpr uint32_t kMaxPayload = 64 * 1024;

// Flows of a frame (header field `flow`).
constexpr uint8_t kFlowNone = 0;
constexpr uint8_t kFlowPrivate = 1;  // per account: every order, trade and error return
constexpr uint8_t kFlowPublic = 2;   // shared by all: nothing is published on it today

// Resume types of SubscribePrivateTopic / SubscribePublicTopic, as the API numbers them.
constexpr uint8_t kResumeRestart = 0;  // the trading day's flow from its first record
constexpr uint8_t kResumeResume = 1;   // after the last record this client received
constexpr uint8_t kResumeQuick = 2;    // only records appended after the login

// Client kinds of the hello.
constexpr uint8_t kClientTrader = 1;
constexpr uint8_t kClientMd = 2;
// A control tool (simctl). Taken only from a loopback address; when the broker's
// configuration sets a control secret, the first frame after the welcome must be
// kControlAuth with that secret.
constexpr uint8_t kClientControl = 3;

// Flavours of the hello: the vendor API a client library stands in for. Every flavour
// speaks this protocol; the flavour only selects the login rules (README.md) and is
// shown by the controls. Clients that predate the field send 0 (CTP-style).
constexpr uint8_t kFlavourCtp = 0;
constexpr uint8_t kFlavourKingstarApi = 1;  // KSTradeAPI / KSMarketDataAPI
constexpr uint8_t kFlavourB2c = 2;          // KSInterB2C (Kingstar B2C text library)
constexpr uint8_t kFlavourXt = 3;
constexpr uint8_t kFlavourZhiDa = 4;
constexpr uint8_t kFlavourEsunnyTrade = 5;
constexpr uint8_t kFlavourEsunnyQuote = 6;
constexpr uint8_t kFlavourTapQuote = 7;
constexpr uint8_t kLastFlavour = kFlavourTapQuote;

// Frame kinds. Requests and their answers share the CTP adapter's type codes; the
// payload of a request is the request record the API call takes, the payload of an
// answer the record of the matching OnRsp callback (see README.md for each kind).
namespace kind {
// Connection.
constexpr uint32_t kHello = 1;      // client -> server, payload Hello
constexpr uint32_t kWelcome = 2;    // server -> client, payload Welcome
constexpr uint32_t kHeartbeat = 3;  // either way, no payload; ignored by the receiver
// Server -> trader client, after a good login and before its answer: payload FlowHead,
// where the account's flows stand. A client that has delivered more than that knows the
// broker lost records (a day reset by hand) and must not skip the numbers again.
constexpr uint32_t kFlowHead = 6;

// Control connections only (kClientControl).
//   kControlAuth: control -> server, payload the control secret's bytes (at most
//     kMaxControlSecret); answer: the same kind, payload one int32 ControlStatus. A wrong
//     secret is answered with kControlNotAuthorized and the connection is closed.
//   kControlCommand: control -> server, payload the command's words, each followed by a
//     NUL byte (as simctl's command line has them); answers: the same kind and request_id,
//     payload one int32 ControlStatus followed by a piece of the UTF-8 output, `last` on
//     the final piece. The status is the same in every piece.
constexpr uint32_t kControlAuth = 4;
constexpr uint32_t kControlCommand = 5;

// Server -> client, any connection: OnRspError; payload ErrorInfo only (has_error = 1).
constexpr uint32_t kRspError = 100001;

// Market data.
constexpr uint32_t kRtnDepthMarketData = 300005;     // push, CThostFtdcDepthMarketDataField (408)
constexpr uint32_t kSubscribeMarketData = 500003;    // req: n x 31-byte InstrumentID fields;
                                                     // ans: CThostFtdcSpecificInstrumentField
constexpr uint32_t kUnSubscribeMarketData = 500004;  // as kSubscribeMarketData
constexpr uint32_t kMdReqUserLogin = 500005;         // req CThostFtdcReqUserLoginField,
                                                     // ans CThostFtdcRspUserLoginField
constexpr uint32_t kMdReqUserLogout = 500006;        // CThostFtdcUserLogoutField both ways

// Trader pushes (all on the private flow, with a sequence number).
constexpr uint32_t kRtnOrder = 400003;           // CThostFtdcOrderField (576)
constexpr uint32_t kRtnTrade = 400004;           // CThostFtdcTradeField (320)
constexpr uint32_t kErrRtnOrderInsert = 400005;  // CThostFtdcInputOrderField + ErrorInfo
constexpr uint32_t kErrRtnOrderAction = 400006;  // CThostFtdcOrderActionField + ErrorInfo
// Bank-futures transfers and bank balance queries started by the futures side.
constexpr uint32_t kRtnFromBankToFutureByFuture = 400014;  // CThostFtdcRspTransferField (792)
constexpr uint32_t kRtnFromFutureToBankByFuture = 400015;  // CThostFtdcRspTransferField (792)
constexpr uint32_t kRtnQueryBankBalanceByFuture = 400018;  // CThostFtdcNotifyQueryAccountField
constexpr uint32_t kErrRtnBankToFutureByFuture = 400019;   // CThostFtdcReqTransferField + Error
constexpr uint32_t kErrRtnFutureToBankByFuture = 400020;   // CThostFtdcReqTransferField + Error
constexpr uint32_t kErrRtnQueryBankBalanceByFuture =
    400023;  // CThostFtdcReqQueryAccountField + Error

// Trader requests and answers (request record -> answer record, as the API pairs them).
constexpr uint32_t kReqAuthenticate = 600000;
constexpr uint32_t kReqUserLogin = 600005;
constexpr uint32_t kReqUserLogout = 600006;
constexpr uint32_t kReqUserPasswordUpdate = 600007;
constexpr uint32_t kReqTradingAccountPasswordUpdate = 600008;
constexpr uint32_t kReqOrderInsert = 600009;
constexpr uint32_t kReqParkedOrderInsert = 600010;
constexpr uint32_t kReqParkedOrderAction = 600011;
constexpr uint32_t kReqOrderAction = 600012;
constexpr uint32_t kReqQueryMaxOrderVolume = 600013;
constexpr uint32_t kReqSettlementInfoConfirm = 600014;
constexpr uint32_t kReqRemoveParkedOrder = 600015;
constexpr uint32_t kReqRemoveParkedOrderAction = 600016;
constexpr uint32_t kReqQryOrder = 600017;
constexpr uint32_t kReqQryTrade = 600018;
constexpr uint32_t kReqQryInvestorPosition = 600019;
constexpr uint32_t kReqQryTradingAccount = 600020;
constexpr uint32_t kReqQryInvestor = 600021;
constexpr uint32_t kReqQryTradingCode = 600022;
constexpr uint32_t kReqQryInstrumentMarginRate = 600023;
constexpr uint32_t kReqQryInstrumentCommissionRate = 600024;
constexpr uint32_t kReqQryExchange = 600025;
constexpr uint32_t kReqQryInstrument = 600026;
constexpr uint32_t kReqQryDepthMarketData = 600027;
constexpr uint32_t kReqQrySettlementInfo = 600028;
constexpr uint32_t kReqQryTransferBank = 600029;
constexpr uint32_t kReqQryInvestorPositionDetail = 600030;
constexpr uint32_t kReqQryNotice = 600031;
constexpr uint32_t kReqQrySettlementInfoConfirm = 600032;
constexpr uint32_t kReqQryInvestorPositionCombineDetail = 600033;
constexpr uint32_t kReqQryCFMMCTradingAccountKey = 600034;
constexpr uint32_t kReqQryTransferSerial = 600035;
constexpr uint32_t kReqQryContractBank = 600036;
constexpr uint32_t kReqQryParkedOrder = 600037;
constexpr uint32_t kReqQryParkedOrderAction = 600038;
constexpr uint32_t kReqQryTradingNotice = 600039;
constexpr uint32_t kReqQryBrokerTradingParams = 600040;
constexpr uint32_t kReqQryBrokerTradingAlgos = 600041;
constexpr uint32_t kReqFromBankToFutureByFuture = 600042;
constexpr uint32_t kReqFromFutureToBankByFuture = 600043;
constexpr uint32_t kReqQueryBankAccountMoneyByFuture = 600044;
constexpr uint32_t kReqQryAccountregister = 600045;

constexpr uint32_t kFirstTraderRequest = kReqAuthenticate;
constexpr uint32_t kLastTraderRequest = kReqQryAccountregister;
}  // namespace kind

// Error numbers the simulated broker answers with (ErrorInfo::error_id). The texts are
// GBK on the wire; README.md lists them.
namespace err {
constexpr int32_t kNotLoggedIn = 1;          // "CTP:还没有登录"
constexpr int32_t kInvalidLogin = 3;         // "CTP:不合法的登录"
constexpr int32_t kDuplicateLogin = 8;       // "CTP:重复的登录"
constexpr int32_t kOrderFieldError = 15;     // "CTP:报单字段有误"
constexpr int32_t kInstrumentNotFound = 16;  // "CTP:找不到合约"
constexpr int32_t kDuplicateOrder = 22;      // "CTP:不允许重复报单"
constexpr int32_t kOrderNotFound = 25;       // "CTP:撤单找不到相应报单"
constexpr int32_t kOrderFinished = 26;       // "CTP:报单已全成交或已撤销，不能再撤"
constexpr int32_t kCloseExceedsPosition = 30;  // "CTP:平仓量超过持仓量"
constexpr int32_t kInsufficientMoney = 31;     // "CTP:资金不足"
constexpr int32_t kCloseTodayShort = 50;       // "CTP:平今仓位不足"
constexpr int32_t kCloseYesterdayShort = 51;   // "CTP:平昨仓位不足"
constexpr int32_t kNotAuthenticated = 62;      // "CTP:客户端未认证"
constexpr int32_t kAuthenticateFailed = 63;    // "CTP:客户端认证失败"
constexpr int32_t kPriceTypeRefused = 95;      // "CTP:交易所不支持的价格类型"
constexpr int32_t kOutOfTradingHours = 98;     // "CTP:非交易时段"
constexpr int32_t kNotSupported = 99;          // "CTP:不支持的功能"
// Bank-futures transfers.
constexpr int32_t kBankAccountNotFound = 120;   // "CTP:未找到签约银行账户"
constexpr int32_t kBankPasswordWrong = 121;     // "CTP:银行密码错误"
constexpr int32_t kFundPasswordWrong = 122;     // "CTP:资金密码错误"
constexpr int32_t kBankBalanceShort = 123;      // "CTP:银行账户余额不足"
constexpr int32_t kWithdrawQuotaShort = 124;    // "CTP:可取资金不足"
constexpr int32_t kTransferAmountWrong = 125;   // "CTP:转账金额有误"
constexpr int32_t kTransferAccountWrong = 126;  // "CTP:资金账户不符"
constexpr int32_t kCurrencyNotSupported = 127;  // "CTP:不支持的币种"
}  // namespace err

// Result of a control command (kControlAuth, kControlCommand); also simctl's exit code.
enum ControlStatus : int32_t {
  kControlDone = 0,           // done; the text is the command's output
  kControlRefused = 1,        // the broker refused it; the text says why
  kControlUsage = 2,          // not a command, or wrong arguments; the text shows the usage
  kControlNotAuthorized = 3,  // the control secret is missing or wrong
};
// Longest control secret the broker takes.
constexpr size_t kMaxControlSecret = 256;

// The error record that follows a payload when has_error is set; the same layout as
// CThostFtdcRspInfoField (ErrorID, ErrorMsg[81], padding), so it can be copied into it.
struct ErrorInfo {
  int32_t error_id;
  char error_msg[81];  // GBK, terminated
  char reserved[3];
};
static_assert(sizeof(ErrorInfo) == 88);

// First frame of every connection (client -> server).
struct Hello {
  uint32_t protocol_version;  // kProtocolVersion
  uint8_t client_kind;        // kClientTrader or kClientMd
  // 1 when this is an automatic reconnection of the same API object: both flows then
  // continue after the last sequences below, whatever the resume types say.
  uint8_t reconnect;
  uint8_t private_resume;     // kResume*, as given to SubscribePrivateTopic
  uint8_t public_resume;      // kResume*, as given to SubscribePublicTopic
  uint32_t private_last_seq;  // last private-flow sequence received (0: none)
  uint32_t public_last_seq;   // last public-flow sequence received (0: none)
  char library_name[64];      // the client library's file name, e.g. "thosttraderapi_se.so"
  char flow_trading_day[9];   // the trading day the last sequences belong to ("" unknown)
  uint8_t flavour;            // kFlavour*: which vendor API the client library stands in for
  char reserved[6];
};
static_assert(sizeof(Hello) == 96);

// The server's answer to the hello.
struct Welcome {
  uint32_t protocol_version;  // kProtocolVersion
  int32_t front_id;
  int32_t session_id;
  char trading_day[9];  // "YYYYMMDD"
  char reserved[3];
};
static_assert(sizeof(Welcome) == 24);

// Where a logged-in account's flows stand (kFlowHead).
struct FlowHead {
  uint32_t private_last;  // sequence of the private flow's last record (0: empty)
  uint32_t public_last;   // the same for the public flow
};
static_assert(sizeof(FlowHead) == 8);

// One instrument id in a subscribe or unsubscribe request: the layout of
// CThostFtdcSpecificInstrumentField.
constexpr size_t kInstrumentIdSize = 31;

struct FrameHeader {
  uint32_t length = 0;
  uint32_t kind = 0;
  int32_t request_id = 0;
  uint32_t sequence = 0;
  uint8_t last = 1;
  uint8_t has_error = 0;
  uint8_t flow = kFlowNone;
  uint8_t reserved = 0;
};

inline void EncodeHeader(const FrameHeader& h, uint8_t out[kHeaderSize]) {
  std::memcpy(out + 0, &h.length, 4);
  std::memcpy(out + 4, &h.kind, 4);
  std::memcpy(out + 8, &h.request_id, 4);
  std::memcpy(out + 12, &h.sequence, 4);
  out[16] = h.last;
  out[17] = h.has_error;
  out[18] = h.flow;
  out[19] = h.reserved;
}

inline FrameHeader DecodeHeader(const uint8_t in[kHeaderSize]) {
  FrameHeader h;
  std::memcpy(&h.length, in + 0, 4);
  std::memcpy(&h.kind, in + 4, 4);
  std::memcpy(&h.request_id, in + 8, 4);
  std::memcpy(&h.sequence, in + 12, 4);
  h.last = in[16];
  h.has_error = in[17];
  h.flow = in[18];
  h.reserved = in[19];
  return h;
}

// Checks what can be checked without knowing the kind: the length limit, the flag bytes,
// the flow and the reserved byte, and that an error frame holds its ErrorInfo. Returns
// null when the header is sound, else a short reason (for the log).
inline const char* ValidateHeader(const FrameHeader& h) {
  if (h.length > kMaxPayload) return "frame longer than the limit";
  if (h.kind == 0) return "frame kind 0";
  if (h.last > 1 || h.has_error > 1) return "flag byte other than 0 or 1";
  if (h.flow > kFlowPublic) return "unknown flow";
  if (h.reserved != 0) return "reserved byte not zero";
  if (h.has_error && h.length < sizeof(ErrorInfo)) return "error frame without its error record";
  return nullptr;
}

// Appends one whole frame to out: header, record bytes, then the error when given.
inline void AppendFrame(std::string& out, FrameHeader h, const void* record, size_t record_size,
                        const ErrorInfo* error = nullptr) {
  h.length = static_cast<uint32_t>(record_size + (error ? sizeof(ErrorInfo) : 0));
  h.has_error = error ? 1 : 0;
  uint8_t head[kHeaderSize];
  EncodeHeader(h, head);
  out.append(reinterpret_cast<const char*>(head), kHeaderSize);
  if (record_size) out.append(static_cast<const char*>(record), record_size);
  if (error) out.append(reinterpret_cast<const char*>(error), sizeof(ErrorInfo));
}

// Splits a received frame's payload into its record part and its error (when has_error).
// The error is copied out (the payload may be unaligned).
struct PayloadParts {
  const uint8_t* record = nullptr;
  size_t record_size = 0;
  bool has_error = false;
  ErrorInfo error{};
};
inline PayloadParts SplitPayload(const FrameHeader& h, const uint8_t* payload) {
  PayloadParts p;
  p.record = payload;
  p.record_size = h.length;
  if (h.has_error && h.length >= sizeof(ErrorInfo)) {
    p.record_size = h.length - sizeof(ErrorInfo);
    p.has_error = true;
    std::memcpy(&p.error, payload + p.record_size, sizeof(ErrorInfo));
    p.error.error_msg[sizeof(p.error.error_msg) - 1] = '\0';
  }
  return p;
}

// Collects received bytes and hands out whole frames. Not thread-safe: one per
// connection, used by the thread that reads it.
class FrameReader {
 public:
  enum class Result { kFrame, kNeedMore, kMalformed };

  void Feed(const void* data, size_t size) { buffer_.append(static_cast<const char*>(data), size); }

  // kFrame: header and payload describe the next frame; the payload pointer stays valid
  // until the next call of Next or Feed. kMalformed: reason() says why; the connection
  // must be closed (the reader stays malformed).
  Result Next(FrameHeader* header, const uint8_t** payload) {
    if (malformed_) return Result::kMalformed;
    if (consumed_) {
      buffer_.erase(0, consumed_);
      consumed_ = 0;
    }
    if (buffer_.size() < kHeaderSize) return Result::kNeedMore;
    FrameHeader h = DecodeHeader(reinterpret_cast<const uint8_t*>(buffer_.data()));
    if (const char* why = ValidateHeader(h)) {
      malformed_ = true;
      reason_ = why;
      return Result::kMalformed;
    }
    if (buffer_.size() < kHeaderSize + h.length) return Result::kNeedMore;
    *header = h;
    *payload = reinterpret_cast<const uint8_t*>(buffer_.data()) + kHeaderSize;
    consumed_ = kHeaderSize + h.length;
    return Result::kFrame;
  }

  const std::string& reason() const { return reason_; }
  size_t buffered() const { return buffer_.size() - consumed_; }

 private:
  std::string buffer_;
  size_t consumed_ = 0;
  bool malformed_ = false;
  std::string reason_;
};

// Copies a text into a fixed field, always terminated (the wire structs above).
template <size_t N>
inline void SetText(char (&field)[N], std::string_view text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// Reads a fixed field that may lack its terminator.
template <size_t N>
inline std::string GetText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace simbroker
