// Instrument ids longer than the CTP-style records hold (30 characters): the Kingstar
// libraries cut them on the way to the simulated broker and give them back whole in
// the records that come back, so a vendor record keeps its id across a round trip.
//
// Threads: Remember runs on the caller's threads, Restore on the API's thread: one lock.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "common/text_helpers.h"

namespace kssim {

class LongIds {
 public:
  // Keeps id when it is longer than a CTP-style id field holds.
  void Remember(const char* id, size_t max_len) {
    size_t n = strnlen(id, max_len);
    if (n < sizeof(TThostFtdcInstrumentIDType)) return;
    std::string full(id, n);
    std::lock_guard<std::mutex> lock(mutex_);
    ids_[full.substr(0, sizeof(TThostFtdcInstrumentIDType) - 1)] = full;
  }
  // Puts the whole id back into field when field holds the cut form of a kept one.
  template <size_t N>
  void Restore(char (&field)[N]) {
    size_t n = strnlen(field, N);
    if (n != sizeof(TThostFtdcInstrumentIDType) - 1) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ids_.find(std::string(field, n));
    if (it != ids_.end()) copy_text_bounded(field, N, it->second.c_str());
  }
  // The same for the InstrumentID of any record that has one.
  template <class Rec>
  void RememberOf(const Rec& r) {
    if constexpr (requires { r.InstrumentID; }) Remember(r.InstrumentID, sizeof(r.InstrumentID));
  }
  template <class Rec>
  void RestoreOf(Rec& r) {
    if constexpr (requires { r.InstrumentID; }) Restore(r.InstrumentID);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> ids_;  // cut id -> whole id
};

}  // namespace kssim
