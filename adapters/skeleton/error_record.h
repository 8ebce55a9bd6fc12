// The error record of an adapter's answer from a code and a GBK text, the text cut on a
// character boundary (a cut never leaves half a character for the terminal to show).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "common/gbk.h"

// ErrorID = id, ErrorMsg = gbk_text cut to at most n bytes (and the field) on a
// character boundary, terminated.
inline CThostFtdcRspInfoField gbk_error_record(int id, const std::string& gbk_text, size_t n = 80) {
  CThostFtdcRspInfoField error{};
  error.ErrorID = id;
  const size_t max = std::min(n, sizeof error.ErrorMsg - 1);
  const size_t len = gbk_boundary(gbk_text.data(), gbk_text.size(), max);
  std::memcpy(error.ErrorMsg, gbk_text.data(), len);
  return error;
}
