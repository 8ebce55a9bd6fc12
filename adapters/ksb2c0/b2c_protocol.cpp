/*
 * Builds the '|'-separated requests and takes the replies apart again. The request functions
 * differ in their printf pattern, where the position of an item is its whole meaning, so blank
 * items must stay. A reply goes first through read_reply or read_record, which judge it as a whole
 * and fill an AnswerStatus; ItemReader then reads single items, remembers the first bad one, and
 * record_usable turns that into one verdict and a log line. The exchange table translates in both
 * directions.
 */
#include "adapters/ksb2c0/b2c_protocol.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "adapters/skeleton/text_number.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/string_list.h"

namespace b2c {
namespace {

constexpr const char* kHeadField2 = "other#C#";
constexpr const char* kClientVersion = "1.6.2011.725";
constexpr int kClientCode = 13256;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The first vsnprintf only measures, and it uses up the list it is given; the copy leaves args
  // intact for the second call, which writes.
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // One extra byte makes room for the null vsnprintf writes; the second resize drops it again,
    // so size() is the text's length.
    out.resize(static_cast<size_t>(n) + 1);
    vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

}  // namespace

std::string login_text(const std::string& station, const std::string& user_id,
                       const std::string& password, const std::string& local_ip) {
  return format("R|%s| |6011| |%s|%s|%s|%s|1|1| | |%s| | | | | | | | | |%d| ", station.c_str(),
                kHeadField2, user_id.c_str(), password.c_str(), local_ip.c_str(), kClientVersion,
                kClientCode);
}

std::string logout_text(const LoginHead& head) {
  return format("R|%s| |6061|%s|%s|%s|%s| |%s|", head.station.c_str(), "", kHeadField2,
                head.account.c_str(), head.password.c_str(), "");
}

std::string order_insert_text(const LoginHead& head, const OrderInsertText& o) {
  // The price is rounded to three decimals: 4.0256 is sent as 4.026.
  return format("R|%s| |6021|%s|%s|%s|%s|%s|%s|%c|%c|%c|%d|%.3f|%s|%s|%c|%c|%.2f|%s| |%d|",
                head.station.c_str(), "", kHeadField2, head.account.c_str(), head.password.c_str(),
                o.exchange.c_str(), o.instrument.c_str(), o.direction, o.offset, o.hedge, o.volume,
                o.price, o.client_id.c_str(), o.broker_id.c_str(), o.price_type, '0', o.stop_price,
                o.order_ref.c_str(), o.request_id);
}

std::string cancel_text(const LoginHead& head, int order_number, const std::string& cancel1,
                        const std::string& cancel2) {
  // Counted from 0, the seven blank items put the order number at item 15, and the two after it
  // put the cancel texts at 18 and 19. Dropping one would shift all that follow.
  return format("R|%s| |6022|%s|%s|%s|%s| | | | | | | |%d| | |%s|%s|", head.station.c_str(), "",
                kHeadField2, head.account.c_str(), head.password.c_str(), order_number,
                cancel1.c_str(), cancel2.c_str());
}

std::string max_volume_text(const LoginHead& head, const std::string& instrument, char direction,
                            char hedge) {
  return format("R|%s| |6068|%s|%s|%s|%s|%s| |%c|%c| | |", head.station.c_str(), "", kHeadField2,
                head.account.c_str(), head.password.c_str(), instrument.c_str(), direction, hedge);
}

std::string fetch_text(const LoginHead& head) {
  return format("R|%s| |0|%s|%s|%s|%s|", head.station.c_str(), "", kHeadField2,
                head.account.c_str(), head.password.c_str());
}

std::string query_text(const LoginHead& head, int function) {
  return format("R|%s| |%d|%s|%s|%s|%s|", head.station.c_str(), function, "", kHeadField2,
                head.account.c_str(), head.password.c_str());
}

std::string order_query_text(const LoginHead& head) {
  return format("R|%s| |6019|%s|%s|%s|%s| | | | | | ", head.station.c_str(), "", kHeadField2,
                head.account.c_str(), head.password.c_str());
}

std::string trade_query_text(const LoginHead& head, const std::string& day) {
  return format("R|%s| |6013|%s|%s|%s|%s|%s|%s|", head.station.c_str(), "", kHeadField2,
                head.account.c_str(), head.password.c_str(), day.c_str(), day.c_str());
}

std::string position_query_text(const LoginHead& head, const std::string& day) {
  return format("R|%s| |6014|%s|%s|%s|%s|%s|", head.station.c_str(), "", kHeadField2,
                head.account.c_str(), head.password.c_str(), day.c_str());
}

std::string statement_text(const LoginHead& head, const std::string& trading_day) {
  return format("R|%s| |6072|%s|%s|%s|%s|%s|%s|", head.station.c_str(), "", kHeadField2,
                head.account.c_str(), head.password.c_str(), "1", trading_day.c_str());
}

std::string order_status_text(const LoginHead& head, int order_number,
                              const std::string& reference) {
  return format("R|%s| |6020|%s|%s|%s|%s|%d|%s|", head.station.c_str(), "", kHeadField2,
                head.account.c_str(), head.password.c_str(), order_number, reference.c_str());
}

namespace {
// Both lookups below search this table, so a new exchange needs one entry here and no other change
// in them.
constexpr struct {
  char letter;
  const char* id;
} kExchanges[] = {{'A', "SHFE"},  {'B', "DCE"}, {'C', "CZCE"},
                  {'D', "CFFEX"}, {'E', "INE"}, {'F', "GFEX"}};
}  // namespace

std::string exchange_id(char letter) {
  for (const auto& e : kExchanges)
    if (e.letter == letter) return e.id;
  // An unlisted letter passes through as a one-letter id, which exchange_letter turns back into
  // the same letter. A letter of 0 needs its own case, or the id would be a string holding one
  // null character.
  return letter ? std::string(1, letter) : std::string();
}

char exchange_letter(const std::string& id) {
  for (const auto& e : kExchanges)
    if (id == e.id) return e.letter;
  return id.empty() ? '-' : id[0];
}

// Compares whole items, not substrings: with the secret "ab", "R|ab|abc|" becomes "R|******|abc|".
// The fixed mask does not show the secret's length.
std::string masked_request(const std::string& request, const std::string& secret) {
  // Without this return every empty item would equal the secret and be masked.
  if (secret.empty()) return request;
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t end = request.find('|', start);
    const std::string item = request.substr(start, end == std::string::npos ? end : end - start);
    out += item == secret ? "******" : item;
    if (end == std::string::npos) return out;
    out += '|';
    start = end + 1;
  }
}

// A GBK character can take two bytes, so a plain cut at max could leave half of one at the end.
std::string cut_text(const std::string& gbk, size_t max) {
  if (gbk.size() <= max) return gbk;
  return gbk.substr(0, gbk_boundary(gbk.data(), gbk.size(), max));
}

namespace {

void set_malformed(const char* reply, AnswerStatus& status) {
  status.error_id = kMalformedReply;
  status.text = cut_text(
      format("%d-%s[%s]", kMalformedReply, "recv text error!", reply ? reply : ""), kStatusTextMax);
}

void set_refusal(const CSList& items, AnswerStatus& status) {
  const std::optional<int> code = text_number::read_int(items.GetItem(4));
  // An error id of 0 means success to the caller, so a refusal must not pass on a code of 0.
  status.error_id = code && *code != 0 ? *code : kRefusalWithoutCode;
  status.text = cut_text(items.GetItem(5), kStatusTextMax);
}

}  // namespace

// Success leaves status untouched, so pass a fresh one. A result of 0 can be a failure or a true
// count of 0, and only status.error_id tells them apart. An item 4 of "12" after "Y" gives 12,
// while "-3" or "x" gives -1 with no error set.
int read_reply(const char* reply, AnswerStatus& status) {
  CSList items;
  items.Split(reply ? reply : "", '|');
  const std::string verdict = items.GetItem(3);
  if (items.GetCount() < 5 || (verdict != "Y" && verdict != "N")) {
    set_malformed(reply, status);
    return 0;
  }
  if (verdict == "N") {
    set_refusal(items, status);
    return 0;
  }
  return text_number::read_int(items.GetItem(4), 0).value_or(-1);
}

bool read_record(const char* reply, AnswerStatus& status) {
  CSList items;
  items.Split(reply ? reply : "", '|');
  // The refusal is tested before the shape of a record; otherwise the normal end of the records
  // could be reported as a malformed reply.
  if (items.GetCount() >= 5 && std::string(items.GetItem(3)) == "N") {
    set_refusal(items, status);
    return false;
  }
  if (items.GetCount() < 4 || std::string(items.GetItem(0)) != "A" ||
      std::string(items.GetItem(2)) != "0") {
    set_malformed(reply, status);
    return false;
  }
  return true;
}

std::string ItemReader::Trimmed(int i) const {
  std::string s = items_.GetItem(i);
  // For an all-blank item find_first_not_of returns npos, and the erase then empties the whole
  // string.
  s.erase(0, s.find_first_not_of(' '));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The 0 returned for a bad item may lie outside [min, max]: an order number read with min 1 still
// comes back as 0. The value means nothing until Damaged() has been checked.
int ItemReader::Int(int i, int min, int max) {
  const std::optional<int> value = text_number::read_int(items_.GetItem(i), min, max);
  if (!value) MarkDamaged(i);
  return value.value_or(0);
}

// A blank item skips the range check too, so 0 is returned even when min is above 0.
int ItemReader::OptionalInt(int i, int min, int max) {
  return text_number::is_blank(items_.GetItem(i)) ? 0 : Int(i, min, max);
}

double ItemReader::Number(int i) {
  const std::optional<double> value = text_number::read_double(items_.GetItem(i));
  if (!value) MarkDamaged(i);
  return value.value_or(0);
}

double ItemReader::OptionalNumber(int i) {
  return text_number::is_blank(items_.GetItem(i)) ? 0 : Number(i);
}

std::string ItemReader::RequiredText(int i) {
  std::string text = Trimmed(i);
  if (text.empty()) MarkDamaged(i);
  return text;
}

void ItemReader::MarkDamaged(int i) {
  // -1 stands for undamaged, so i must not be negative, or the mark would be lost. Later failures
  // do not replace the first, since one missing item can shift all those after it.
  if (damaged_item_ < 0) damaged_item_ = i;
}

std::string ItemReader::Damage() const {
  if (damaged_item_ < 0) return std::string();
  return format("item %d [%s]", damaged_item_, items_.GetItem(damaged_item_));
}

bool record_usable(const ItemReader& reader, const char* what, const char* text) {
  if (!reader.Damaged()) return true;
  // The protocol's texts are GBK, so both are converted to UTF-8 before they go into the log line.
  write_log(kLogLevelError, 0, "损坏的记录 %s %s [%s]", what, gbk_to_utf8(reader.Damage()).c_str(),
            gbk_to_utf8(text ? text : "").c_str());
  return false;
}

std::string library_error_text(const KsB2cFunctions& functions, int code) {
  char text[1024] = {};
  if (functions.error_text) functions.error_text(code, text, sizeof text);
  // Ends the text even if the library filled the whole buffer. Without an error_text function the
  // text stays empty.
  text[sizeof text - 1] = '\0';
  return cut_text(text, kStatusTextMax);
}

}  // namespace b2c
