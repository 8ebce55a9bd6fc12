// Checks on order records that hold for every adapter.
#pragma once

#include "api/ctp/ctp_fields.h"

namespace adapter_test {

// Whether an order record's status says what its traded volume says: all traded is the
// whole volume, part traded is some of it, no trade is none, cancelled is less than the
// whole (what traded before the cancel); VolumeTotal is what is left.
inline bool status_agrees_with_traded(const CThostFtdcOrderField& o) {
  if (o.VolumeTotal != o.VolumeTotalOriginal - o.VolumeTraded) return false;
  switch (o.OrderStatus) {
    case '0':
      return o.VolumeTraded == o.VolumeTotalOriginal;
    case '1':
    case '2':
      return o.VolumeTraded > 0 && o.VolumeTraded < o.VolumeTotalOriginal;
    case '3':
    case '4':
      return o.VolumeTraded == 0;
    case '5':
      return o.VolumeTraded < o.VolumeTotalOriginal;
    default:
      return true;
  }
}

}  // namespace adapter_test
