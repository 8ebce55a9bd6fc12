// FlowPosition: where a flow (the private or the public flow of one trader API object)
// stopped, kept in a small file of the object's flow folder so that a later object
// started with resume type "resume" continues after it.
//
// The file holds one line, "<trading day> <last sequence>", rewritten in place after
// every record. Not thread-safe: only the link's thread uses it.
#pragma once

#include <cstdint>
#include <string>

namespace simctp {

class FlowPosition {
 public:
  FlowPosition() = default;
  ~FlowPosition();
  FlowPosition(const FlowPosition&) = delete;
  FlowPosition& operator=(const FlowPosition&) = delete;

  // Opens (creating when missing) the file at path and reads it. A missing, empty or
  // unreadable file reads as no day and sequence 0. false when the file cannot be
  // opened: the position then lives in memory only.
  bool Open(const std::string& path);
  const std::string& trading_day() const { return trading_day_; }
  uint32_t last() const { return last_; }
  // Records a new position and writes it to the file.
  void Set(const std::string& trading_day, uint32_t last);

 private:
  int fd_ = -1;
  std::string trading_day_;
  uint32_t last_ = 0;
};

}  // namespace simctp
