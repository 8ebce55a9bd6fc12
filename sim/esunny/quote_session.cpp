/*
 * Runs one market-data connection as blocking calls plus two callbacks. The constructor installs
 * both handlers before Open can be called, so no early push or loss is missed. Login and Subscribe
 * each build a zeroed record and pass it to Ask, which waits for the answers and reduces them to a
 * single result.
 */
#include "sim/esunny/quote_session.h"

#include <vector>

#include "common/intervals.h"
#include "common/text_helpers.h"
#include "sim/broker/protocol.h"

namespace esunny {

namespace {
namespace kind = simbroker::kind;
constexpr int kCallBoundMs = 10000;
constexpr int kOpenBoundMs = 3000;
}  // namespace

QuoteSession::QuoteSession(const std::string& library_name, uint8_t flavour, DepthSink depth,
                           LostSink lost) {
  simbridge::SessionOptions options;
  options.library_name = library_name;
  options.flavour = flavour;
  options.client_kind = simbroker::kClientMd;
  options.reconnect = false;
  session_ = std::make_unique<simbridge::Session>(options);
  // The handler owns the depth sink; pushes of another kind, or ones that do not decode into the
  // record, are dropped.
  session_->SetPushHandler([depth = std::move(depth)](const simbridge::Frame& f) {
    CThostFtdcDepthMarketDataField d;
    if (f.header.kind == kind::kRtnDepthMarketData && f.Get(&d)) depth(d);
  });
  session_->SetClosedHandler(std::move(lost));
}

bool QuoteSession::Open(const std::string& front) {
  return session_->Open(front, scaled_ms(kOpenBoundMs));
}

int QuoteSession::Ask(uint32_t kind, const void* record, size_t size) {
  std::vector<simbridge::Frame> frames;
  int status = session_->CallAnswers(kind, record, size, &frames, scaled_ms(kCallBoundMs));
  if (status == simbridge::kCallTimeout) return kTimeout;
  // Any outcome other than done or timeout counts as a lost session.
  if (status != simbridge::kCallDone) return kLost;
  // The first non-zero error wins: answers carrying 0, 3 and 5 return 3, and an empty answer list
  // returns 0.
  for (const auto& f : frames) {
    if (f.error_id() != 0) return f.error_id();
  }
  return 0;
}

int QuoteSession::Login(const std::string& user, const std::string& password) {
  CThostFtdcReqUserLoginField login{};
  copy_field(login.UserID, user.c_str());
  copy_field(login.Password, password.c_str());
  return Ask(kind::kMdReqUserLogin, &login, sizeof(login));
}

int QuoteSession::Subscribe(const std::string& instrument_id, bool on) {
  char id[simbroker::kInstrumentIdSize] = {};
  copy_text_bounded(id, sizeof(id), instrument_id.c_str());
  // The whole zero-padded buffer is sent, not just the text length.
  return Ask(on ? kind::kSubscribeMarketData : kind::kUnSubscribeMarketData, id, sizeof(id));
}

}  // namespace esunny
