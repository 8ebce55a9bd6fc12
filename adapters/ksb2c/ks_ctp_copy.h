// A vendor callback's record in the CTP layout, for the duration of the callback.
#pragma once

#include "adapters/skeleton/field_text.h"
#include "api/kingstar/ks_convert.h"

namespace ksb2c {

// Converts *from into the CTP record of its type (null stays null). Texts longer than the
// CTP field (an InstrumentID over 30 characters) are cut on a GBK character boundary, so
// the adapter's caches key the cut id. Order and trade records take BrokerOrderSeq from
// OrderLocalID (read within its width), where the vendor carries the sequence.
template <class Vendor>
class CtpCopy {
 public:
  using Ctp = typename kingstar::CtpRecord<Vendor>::type;
  explicit CtpCopy(const Vendor* from) {
    if (!from) return;
    kingstar::Convert(*from, &record_);
    if constexpr (requires { from->OrderLocalID, record_.BrokerOrderSeq; }) {
      // Read within the field: a full OrderLocalID has no terminator of its own.
      const int seq = ctp_text::field_int(from->OrderLocalID);
      if (seq != 0) record_.BrokerOrderSeq = seq;
    }
    ptr_ = &record_;
  }
  Ctp* get() { return ptr_; }

 private:
  Ctp record_;
  Ctp* ptr_ = nullptr;
};

template <class Vendor>
CtpCopy<Vendor> Ctp(const Vendor* record) {
  return CtpCopy<Vendor>(record);
}

}  // namespace ksb2c
