// The CTP adapter's own refusals: requests it answers with an error record without
// sending anything to the broker. The codes lie outside the broker's error numbers (small
// positive codes) and the trader API's return codes (negative), which are answered with
// an error record too when the request was an order or a cancel.
#pragma once

#include "adapters/skeleton/order_check.h"
#include "api/ctp/ctp_constants.h"
#include "api/ctp/ctp_fields.h"
#include "common/gbk.h"

namespace ctp_local {

// An open beyond the [APP] LIMIT of its product.
constexpr int kOpenLimitRefused = 999;
// A connect whose account text is not a bare account (it names the flow folders).
constexpr int kBadAccount = 991;
// An order with a negative limit price (one of the order check's codes, order_check.h).
constexpr int kNegativePrice = order_check::kNegativePrice;
// A 600003/600004 whose resume type is not 0, 1 or 2.
constexpr int kBadResumeType = 993;
// An order that would need an order reference past the largest one.
constexpr int kOrderRefExhausted = 994;
// A login while the last login of this connection was refused (a new connect first).
constexpr int kLoginGateClosed = 995;
// A login before any connect request: there is no connection to send it on.
constexpr int kNotConnected = 996;

// The message of a code (UTF-8): the adapter's own codes (the order check's too), and the
// trader API's return codes (negative: the request never left this process, so the
// answer must say why); empty for other codes (the broker's, which come with their own
// text).
inline const char* message(int code) {
  switch (code) {
    case ctp::kReqNotConnected:
      return "未连接交易前置, 请求未发出";
    case ctp::kReqTooManyPending:
      return "未处理的请求过多, 请求未发出";
    case ctp::kReqTooManyPerSecond:
      return "每秒请求数超过许可, 请求未发出";
    case kOpenLimitRefused:
      return "超过开仓数量限制!";
    case kBadAccount:
      return "账号无效: 不能含有路径字符";
    case kBadResumeType:
      return "流重传方式无效(只能是0、1、2)";
    case kOrderRefExhausted:
      return "报单引用已用完, 请重新登录";
    case kLoginGateClosed:
      return "上次登录被拒绝, 请先重新连接";
    case kNotConnected:
      return "尚未连接交易前置, 请先连接";
    default:
      if (const char* text = order_check::fault_message(code)) return text;
      return code < 0 ? "交易接口拒绝了请求, 请求未发出" : "";
  }
}

// The error record of a code: ErrorID = code, ErrorMsg = its message in GBK (empty for
// the broker's codes).
inline CThostFtdcRspInfoField error_record(int code) {
  CThostFtdcRspInfoField error{};
  error.ErrorID = code;
  put_gbk(error.ErrorMsg, message(code));
  return error;
}

}  // namespace ctp_local
