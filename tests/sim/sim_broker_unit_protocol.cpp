// The wire protocol's framing helpers, shared by the broker and the client libraries.
#include <gtest/gtest.h>

#include <string>

#include "sim/broker/protocol.h"

namespace simbroker {
namespace {

// Builds frames in memory and hands them to the reader and the header check, covering split input,
// an oversized length and an error record that does not fit. The helper adds an error record only
// when given one.
std::string Frame(uint32_t kind, int32_t request_id, const std::string& record,
                  const ErrorInfo* error = nullptr) {
  std::string out;
  FrameHeader h;
  h.kind = kind;
  h.request_id = request_id;
  AppendFrame(out, h, record.data(), record.size(), error);
  return out;
}

TEST(FrameReader, ReassemblesFramesFedByteByByte) {
  ErrorInfo e{};
  e.error_id = 31;
  SetText(e.error_msg, "money");
  std::string stream = Frame(600009, 7, std::string(184, 'x'), &e) + Frame(3, 0, "") +
                       Frame(600017, 8, std::string(576, 'o'));
  FrameReader reader;
  std::vector<std::pair<FrameHeader, std::string>> frames;
  for (char byte : stream) {
    // Single bytes put a split at each position, within headers and payloads alike. The payload is
    // copied as soon as a frame is complete, so nothing depends on the reader's pointer after the
    // next Feed.
    reader.Feed(&byte, 1);
    FrameHeader h;
    const uint8_t* payload;
    while (reader.Next(&h, &payload) == FrameReader::Result::kFrame) {
      frames.emplace_back(h, std::string(reinterpret_cast<const char*>(payload), h.length));
    }
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].first.kind, 600009u);
  EXPECT_EQ(frames[0].first.request_id, 7);
  PayloadParts parts =
      SplitPayload(frames[0].first, reinterpret_cast<const uint8_t*>(frames[0].second.data()));
  // The frame's length counts the error record too; the split must give back the 184 bytes of the
  // record alone.
  EXPECT_EQ(parts.record_size, 184u);
  EXPECT_TRUE(parts.has_error);
  EXPECT_EQ(parts.error.error_id, 31);
  EXPECT_STREQ(parts.error.error_msg, "money");
  EXPECT_EQ(frames[1].first.length, 0u);
  EXPECT_EQ(frames[2].second, std::string(576, 'o'));
  EXPECT_EQ(reader.buffered(), 0u);
}

TEST(FrameReader, StaysMalformedAfterABadHeader) {
  FrameHeader h;
  h.kind = 600017;
  h.length = kMaxPayload + 1;
  uint8_t raw[kHeaderSize];
  EncodeHeader(h, raw);
  FrameReader reader;
  reader.Feed(raw, sizeof(raw));
  FrameHeader out;
  const uint8_t* payload;
  EXPECT_EQ(reader.Next(&out, &payload), FrameReader::Result::kMalformed);
  EXPECT_FALSE(reader.reason().empty());
  std::string good = Frame(3, 0, "");
  reader.Feed(good.data(), good.size());
  // Even a valid frame cannot revive the reader: after a length that cannot be believed, the start
  // of the next frame is unknown.
  EXPECT_EQ(reader.Next(&out, &payload), FrameReader::Result::kMalformed);
}

TEST(FrameHeader, ErrorFrameMustHoldItsErrorRecord) {
  FrameHeader h;
  h.kind = 600009;
  h.has_error = 1;
  // One byte short of the error record is refused; the exact size, with an empty record before it,
  // is accepted.
  h.length = sizeof(ErrorInfo) - 1;
  EXPECT_NE(ValidateHeader(h), nullptr);
  h.length = sizeof(ErrorInfo);
  EXPECT_EQ(ValidateHeader(h), nullptr);
}

}  // namespace
}  // namespace simbroker
