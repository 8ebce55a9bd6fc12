/*
 * Turns the text tags of ZhiDa messages into the codes, numbers and keys the adapter works with,
 * and turns directions and prices back into text for sending. The readings all start from tag(),
 * which makes an absent value an empty string. The functions keep no shared state; only a
 * TagNumbers object remembers something, namely the first bad number of its message.
 */
#include "adapters/zdwp/zd_text.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "adapters/skeleton/order_check.h"
#include "adapters/skeleton/text_number.h"
#include "api/zhida/shzd_trade_lib.h"

namespace zd {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string tag(const CShZdMessage& m, int tag) {
  const char* value = m.GetString(tag);
  // A null must be caught here, because building a std::string from it is undefined.
  return value ? value : "";
}

std::string tag_no_blanks(const CShZdMessage& m, int t) {
  std::string out;
  for (char c : tag(m, t))
    if (c != ' ') out += c;
  return out;
}

std::string tag_trimmed(const CShZdMessage& m, int t) { return trimmed(tag(m, t)); }

// Bad text also returns 0, the same as a blank tag, so the result alone does not tell them apart:
// read the numbers needed, then ask damaged() before using them.
int TagNumbers::whole(int t, int min, int max) {
  const std::string text = tag(m_, t);
  if (text_number::is_blank(text)) return 0;
  if (const std::optional<int> value = text_number::read_int(text, min, max)) return *value;
  if (bad_.empty()) bad_ = "tag " + std::to_string(t) + " [" + text + "]";
  return 0;
}

double TagNumbers::real(int t) {
  const std::string text = tag(m_, t);
  if (text_number::is_blank(text)) return 0;
  if (const std::optional<double> value = text_number::read_double(text)) return *value;
  if (bad_.empty()) bad_ = "tag " + std::to_string(t) + " [" + text + "]";
  return 0;
}

// The lower bound of 1 sends "0" to the failing branch, where the key is "?0". The key is written
// in both cases, so the caller can still file the order when this returns false.
bool order_key(const std::string& number_text, std::string* key) {
  if (const std::optional<int> number = text_number::read_int(number_text, 1)) {
    *key = std::to_string(*number);
    return true;
  }
  *key = "?" + number_text;
  return false;
}

char agreed_status(char reported, int traded, int total) {
  // A full count wins over whatever was reported, even a cancel. Without the total > 0 test, an
  // order with no volume and no fills would count as all traded. With 4 of 10 counted, a reported
  // '0' gives '1' below and a reported '5' gives '2'.
  if (total > 0 && traded >= total) return '0';
  switch (reported) {
    case '0':  // all traded
    case '1':  // part traded, queueing
      return traded > 0 ? '1' : '3';
    case '2':  // part traded, not queueing
      return traded > 0 ? '2' : '3';
    case '5':  // cancelled
      return traded > 0 ? '2' : '5';
    case '3':  // queueing, nothing traded
      return traded > 0 ? '1' : '3';
    default:
      return reported;
  }
}

std::string result_code(const CShZdMessage& m) { return tag_no_blanks(m, 404); }

bool in_error(const CShZdMessage& m) {
  const std::string code = result_code(m);
  return !code.empty() && code != "00000";
}

char order_status(const std::string& s) {
  if (s == "1") return 'c';
  if (s == "2") return '3';
  if (s == "3") return '1';
  if (s == "4") return '0';
  if (s == "5") return '2';
  if (s == "6") return '5';
  return 'a';
}

char direction(const std::string& side) {
  if (side == "1") return '0';
  if (side == "2") return '1';
  // This is the null character, not '0', which means buy; a caller must test for it before using
  // the result.
  return 0;
}

const char* side_text(char d) {
  if (d == '0') return "1";
  if (d == '1') return "2";
  return "";
}

std::string currency_code(const std::string& currency) {
  std::string c = currency;
  // Replaced before the cut to three characters, which would otherwise turn it into "HKD" and mix
  // it up with the plain currency.
  if (c == "HKD-HKFE") c = "HKF";
  if (c.empty()) c = "BAS";
  return c.substr(0, 3);
}

std::string date_digits(const std::string& date) {
  std::string out;
  for (char c : date)
    if (c != '-') out += c;
  return out;
}

// In HKEX_HSI_1612 the separators are at 4 and 8, so characters 5 to 7 and the rest from 9 are
// joined. Later separators stay in the text: A_B_C_D gives BC_D.
std::string transform_contract_code(const std::string& code) {
  const size_t first = code.find_first_of("_ ");
  if (first == std::string::npos) return code;
  const size_t second = code.find_first_of("_ ", first + 1);
  if (second == std::string::npos)
    return trimmed(code.substr(0, first)) + trimmed(code.substr(first + 1));
  return trimmed(code.substr(first + 1, second - first - 1)) + trimmed(code.substr(second + 1));
}

int tick_decimals(double tick) {
  // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
  if (!(tick > 0) || !std::isfinite(tick)) return 0;
  double scaled = tick;
  for (int d = 0; d <= 8; ++d, scaled *= 10) {
    // Multiplying by 10 leaves small binary errors, hence a tolerance that grows with the value. A
    // tick of 0.25 goes 0.25, 2.5, 25 and returns 2.
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) return d;
  }
  return 8;
}

namespace {
int price_decimals(double tick) { return std::max(3, tick_decimals(tick)); }
}  // namespace

double round_price(double price, double tick) {
  return order_check::text_rounded_price(price, price_decimals(tick));
}

std::string price_text(double price, double tick) {
  return order_check::price_text(price, price_decimals(tick));
}

}  // namespace zd
