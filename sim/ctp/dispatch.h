// Turns received frames into callback calls: copies the record and the error record out
// of the (unaligned) payload and calls one slot of the client's callback class.
//
// Each helper returns false when the payload does not fit the slot (a record of another
// size); the link then drops the connection as a bad message.
#pragma once

#include <cstring>

#include "api/ctp/ctp_fields.h"
#include "sim/broker/protocol.h"

namespace simctp {

static_assert(sizeof(simbroker::ErrorInfo) == sizeof(CThostFtdcRspInfoField));

// The error record of a frame, or null when it carries none.
inline CThostFtdcRspInfoField* ErrorOf(const simbroker::PayloadParts& parts,
                                       CThostFtdcRspInfoField* storage) {
  if (!parts.has_error) return nullptr;
  std::memcpy(storage, &parts.error, sizeof(*storage));
  storage->ErrorMsg[sizeof(storage->ErrorMsg) - 1] = '\0';
  return storage;
}

// An answer: record (may be absent), error record, request id, last flag.
template <class Spi, class Rec>
bool DeliverAnswer(Spi* spi, void (Spi::*slot)(Rec*, CThostFtdcRspInfoField*, int, bool),
                   const simbroker::FrameHeader& h, const simbroker::PayloadParts& parts) {
  Rec record;
  Rec* record_ptr = nullptr;
  if (parts.record_size == sizeof(Rec)) {
    std::memcpy(&record, parts.record, sizeof(Rec));
    record_ptr = &record;
  } else if (parts.record_size != 0) {
    return false;
  }
  CThostFtdcRspInfoField error;
  CThostFtdcRspInfoField* error_ptr = ErrorOf(parts, &error);
  if (spi) (spi->*slot)(record_ptr, error_ptr, h.request_id, h.last != 0);
  return true;
}

// A push: one record, no error.
template <class Spi, class Rec>
bool DeliverPush(Spi* spi, void (Spi::*slot)(Rec*), const simbroker::PayloadParts& parts) {
  if (parts.record_size != sizeof(Rec)) return false;
  Rec record;
  std::memcpy(&record, parts.record, sizeof(Rec));
  if (spi) (spi->*slot)(&record);
  return true;
}

// An error push: the refused record and its error record.
template <class Spi, class Rec>
bool DeliverErrorPush(Spi* spi, void (Spi::*slot)(Rec*, CThostFtdcRspInfoField*),
                      const simbroker::PayloadParts& parts) {
  if (parts.record_size != sizeof(Rec)) return false;
  Rec record;
  std::memcpy(&record, parts.record, sizeof(Rec));
  CThostFtdcRspInfoField error;
  CThostFtdcRspInfoField* error_ptr = ErrorOf(parts, &error);
  if (spi) (spi->*slot)(&record, error_ptr);
  return true;
}

// OnRspError: the error record alone.
template <class Spi>
bool DeliverRspError(Spi* spi, const simbroker::FrameHeader& h,
                     const simbroker::PayloadParts& parts) {
  if (!parts.has_error || parts.record_size != 0) return false;
  CThostFtdcRspInfoField error;
  ErrorOf(parts, &error);
  if (spi) spi->OnRspError(&error, h.request_id, h.last != 0);
  return true;
}

}  // namespace simctp
