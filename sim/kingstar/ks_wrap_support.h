// What KSTradeAPI and KSMarketDataAPI share around the wrapped CTP-style objects: the
// long instrument ids, the converted copy a callback hands on, the front list.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "api/kingstar/ks_convert.h"
#include "common/text_helpers.h"

namespace kssim {

// Instrument ids longer than the CTP-style records hold (30 characters): the libraries
// cut them on the way to the simulated broker and give them back whole in the records
// that come back, so a vendor record keeps its id across a round trip.
// Threads: Remember runs on the caller's threads, Restore on the API's thread: one lock.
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

// A callback's record converted into the vendor's layout, for the duration of the
// callback (null stays null).
template <class Ctp>
class VendorCopy {
 public:
  using Vendor = typename kingstar::VendorRecord<Ctp>::type;
  VendorCopy(const Ctp* from, LongIds* ids) {
    if (!from) return;
    kingstar::Convert(*from, &record_);
    ids->RestoreOf(record_);
    // The vendor's order and trade records name the order by OrderLocalID: it carries
    // BrokerOrderSeq, right-aligned, and clients read the sequence from it.
    if constexpr (requires { record_.OrderLocalID, record_.BrokerOrderSeq; }) {
      if (record_.BrokerOrderSeq != 0) {
        std::snprintf(record_.OrderLocalID, sizeof(record_.OrderLocalID), "%12d",
                      record_.BrokerOrderSeq);
      }
    }
    ptr_ = &record_;
  }
  Vendor* get() { return ptr_; }

 private:
  Vendor record_;
  Vendor* ptr_ = nullptr;
};

// Calls add(front) for each address of a comma-separated list (empty pieces skipped).
template <class Add>
void ForEachFront(const char* list, Add add) {
  if (!list) return;
  std::string text = list;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string front = text.substr(start, comma - start);
    if (!front.empty()) add(front);
    start = comma + 1;
  }
}

}  // namespace kssim
