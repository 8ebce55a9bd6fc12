#include "adapters/skeleton/order_check.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <system_error>

#include "adapters/skeleton/adapter_skeleton.h"
#include "common/gbk.h"
#include "common/log.h"

namespace order_check {

int order_fault(double price, int volume, double max_price) {
  if (std::isnan(price) || std::fabs(price) >= DBL_MAX) {
    // -infinity and the negative of the "no value" mark are negative prices all the same.
    if (price < 0) return kNegativePrice;
    return kPriceWithoutValue;
  }
  if (price < 0) return kNegativePrice;
  if (price > max_price) return kPriceAboveBound;
  if (volume < 1) return kVolumeBelowOne;
  return 0;
}

const char* fault_message(int code) {
  switch (code) {
    case kNegativePrice:
      return "委托价格不能为负数";
    case kPriceWithoutValue:
      return "委托价格无效(不是数值), 委托未发出";
    case kPriceAboveBound:
      return "委托价格超出上限, 委托未发出";
    case kVolumeBelowOne:
      return "委托数量必须至少为1手, 委托未发出";
    default:
      return nullptr;
  }
}

CThostFtdcRspInfoField fault_record(int code) {
  CThostFtdcRspInfoField error{};
  error.ErrorID = code;
  if (const char* text = fault_message(code)) put_gbk(error.ErrorMsg, text);
  return error;
}

std::string price_text(double price, int decimals) {
  // std::to_chars: the same text in every C locale (a decimal comma would reach the broker).
  // 1e12 with 8 decimals is 22 characters; a larger price (refused before it comes here)
  // gives "?", never a cut number.
  char text[64];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, price, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "?";
  std::string out(text, end);
  // A price that rounds to zero from below (-0, -0.0001) is written without a sign.
  if (out[0] == '-' && out.find_first_not_of("0.", 1) == std::string::npos) out.erase(0, 1);
  return out;
}

double text_rounded_price(double price, int decimals) {
  const std::string text = price_text(price, decimals);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return value;
}

int check_order(const CThostFtdcInputOrderField& order, uint32_t request_id) {
  const double bound = skeleton::traits().settings.max_order_price;
  const int fault = order_fault(order.LimitPrice, order.VolumeTotalOriginal, bound);
  if (fault != 0)
    print_log("DoReqOrderInsert %u refused %d: price=%g vol=%d (%s)", request_id, fault,
              order.LimitPrice, order.VolumeTotalOriginal, fault_message(fault));
  return fault;
}

}  // namespace order_check
