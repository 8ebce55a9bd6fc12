// Control connections: the secret, and commands run as simctl sends them.
#include <algorithm>

#include "common/log.h"
#include "sim/broker/connection.h"
#include "sim/broker/control.h"

namespace simbroker {

namespace {

// Control output travels in pieces of at most this many bytes.
constexpr size_t kControlPiece = 60000;

}  // namespace

// Handles one frame on a control connection: a secret to check or a command to run. Malformed
// requests close the connection at once, while refusals are answered first and close it after the
// flush.
void SimBroker::HandleControl(Connection* c, uint32_t kind, int32_t request_id,
                              const uint8_t* payload, uint32_t length) {
  // Splits text into frames that each repeat the status in front. 130000 bytes go out as 60000,
  // 60000 and 10000, with only the third marked last. The do-while matters for empty text: it
  // still sends one frame, without which the client would wait until its timeout.
  auto answer = [&](uint32_t answer_kind, ControlStatus status, const std::string& text) {
    size_t at = 0;
    do {
      size_t n = std::min(kControlPiece, text.size() - at);
      std::string body(sizeof(int32_t), '\0');
      int32_t code = status;
      std::memcpy(body.data(), &code, sizeof(code));
      body.append(text, at, n);
      at += n;
      Answer(c, answer_kind, request_id, at >= text.size(), body.data(), body.size());
    } while (at < text.size());
  };
  if (c->close_after_flush) return;  // refused already: nothing more is read
  if (kind == kind::kControlAuth) {
    if (length > kMaxControlSecret) {
      Close(c, "control secret longer than the limit");
      return;
    }
    // Taken by length, so a NUL inside the secret does not cut it short.
    std::string given(reinterpret_cast<const char*>(payload), length);
    const std::string& secret = engine_.config().control_secret;
    if (secret.empty() || SameSecret(given, secret)) {
      c->control_authorized = true;
      answer(kind, kControlDone, "");
    } else {
      // The secret itself is never logged.
      print_log("simbroker: session %d: wrong control secret", c->session_id);
      answer(kind, kControlNotAuthorized, "wrong control secret\n");
      c->close_after_flush = true;
    }
    return;
  }
  if (kind != kind::kControlCommand) {
    Close(c, "kind " + std::to_string(kind) + " is no control request");
    return;
  }
  // Comes before the payload is parsed, so an unauthorized command is neither split into words nor
  // run.
  if (!c->control_authorized) {
    print_log("simbroker: session %d: control command without the control secret", c->session_id);
    answer(kind, kControlNotAuthorized, "the broker asks for its control secret\n");
    c->close_after_flush = true;
    return;
  }
  std::vector<std::string> words;
  const char* text = reinterpret_cast<const char*>(payload);
  size_t at = 0;
  // Splits at the NULs: "a\0\0b\0" gives "a", an empty word and "b", and an empty payload gives no
  // words. The search is bounded by length, so it cannot run past the payload.
  while (at < length) {
    const void* end = std::memchr(text + at, '\0', length - at);
    if (!end) {
      Close(c, "control command word without its terminating NUL");
      return;
    }
    size_t n = static_cast<size_t>(static_cast<const char*>(end) - (text + at));
    words.emplace_back(text + at, n);
    at += n + 1;
  }
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
  print_log("simbroker: session %d control: %s", c->session_id, joined.c_str());
  std::string output;
  ControlStatus status = Control(words, &output);
  answer(kind, status, output);
}

}  // namespace simbroker
