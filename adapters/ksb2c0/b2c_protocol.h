// The Kingstar B2C text protocol: the request texts the adapter sends and the reading of
// the replies. Texts are GBK, fields separated by '|'. A request is "R", the station
// (the first MAC address without '-'), one blank, the function number, then the
// function's fields; every function but the login starts them with the login head
// (an empty field, "other#C#", the account, the password).
#pragma once

#include <climits>
#include <string>

#include "adapters/ksb2c0/ksb2c_functions.h"
#include "common/string_list.h"
#include "common/text_helpers.h"

namespace b2c {

// Error id of a reply that is neither a success ("Y") nor a refusal ("N"), or has fewer
// than five items.
constexpr int kMalformedReply = -8005;
// Error id of a refusal ("N") whose code is 0 or no number.
constexpr int kRefusalWithoutCode = -8006;
// Error id of a damaged answer: a head whose count is no number, negative or above
// kMaxAnswerRecords; a fetch that brought no record before the count was reached; a
// record whose required number is no number.
constexpr int kDamagedAnswer = -8007;
// Error id of an order whose insert timed out and which the order query proved absent.
constexpr int kOrderAbsent = -8008;
// Error id of a login whose user id or password holds the separator '|'.
constexpr int kSeparatorInSecret = -8009;
// The most records one answer may announce: far above the largest real answer (the
// instrument list, a few thousand records).
constexpr int kMaxAnswerRecords = 100000;
// Volumes, counts and traded totals read from a text lie in [0, kVolumeMax]: two of them
// add up inside int.
constexpr int kVolumeMax = 100000000;
// Longest answer text (bytes of GBK) an answer status carries.
constexpr size_t kStatusTextMax = 80;

// The login head and the station, as every request after the login carries them.
struct LoginHead {
  std::string station;
  std::string account;
  std::string password;
};

// One answer's status: error id (0 = success), text, the request id answered and the
// last flag.
struct AnswerStatus {
  int error_id = 0;
  std::string text;
  unsigned rid = 0;
  bool last = true;
};

// The fields of a 6021 order insert after the login head.
struct OrderInsertText {
  std::string exchange;  // one letter, "-" when the instrument is unknown
  std::string instrument;
  char direction = '0';
  char offset = '0';  // '0' open, '1' close, '2' close today
  char hedge = '0';   // '0' speculation, '1' hedge
  int volume = 0;
  double price = 0;
  std::string client_id;
  std::string broker_id;
  char price_type = '0';  // '0' limit, '1' market
  double stop_price = 0;
  std::string order_ref;
  int request_id = 0;
};

std::string login_text(const std::string& station, const std::string& user_id,
                       const std::string& password, const std::string& local_ip);
std::string logout_text(const LoginHead& head);
std::string order_insert_text(const LoginHead& head, const OrderInsertText& order);
std::string cancel_text(const LoginHead& head, int order_number, const std::string& cancel1,
                        const std::string& cancel2);
std::string max_volume_text(const LoginHead& head, const std::string& instrument, char direction,
                            char hedge);
// The request for the next record of a multi-record answer.
std::string fetch_text(const LoginHead& head);
// A query without fields of its own ("R|station| |function|head|"): 6012, 6018, 6038,
// 6040 and 6071.
std::string query_text(const LoginHead& head, int function);
// The order query (6019), five blank fields, the last without a closing bar.
std::string order_query_text(const LoginHead& head);
// The trade query (6013) of one day (YYYYMMDD) from and to.
std::string trade_query_text(const LoginHead& head, const std::string& day);
// The position query (6014) of one day.
std::string position_query_text(const LoginHead& head, const std::string& day);
// The settlement statement (6072) of a trading day.
std::string statement_text(const LoginHead& head, const std::string& trading_day);
// The status of one order (6020) by its number and the back end's reference.
std::string order_status_text(const LoginHead& head, int order_number,
                              const std::string& reference);

// The exchange id of a B2C exchange letter (A SHFE, B DCE, C CZCE, D CFFEX, E INE,
// F GFEX); the letter itself for any other (an empty text for none). The letters stay
// inside the protocol: every record the adapter posts carries the id.
std::string exchange_id(char letter);
// The letter of an exchange id, or the id's first character when it is none of the six.
char exchange_letter(const std::string& id);

// The request text as the log shows it: every item equal to the secret (the password,
// wherever it stands) written as a fixed "******". An empty secret masks nothing.
std::string masked_request(const std::string& request, const std::string& secret);

// True when a text holds the item separator '|' (a user id or password that would shift
// every later item of a request).
inline bool holds_separator(const std::string& text) { return text.find('|') != std::string::npos; }

// Reads a reply the library delivered with code 0 into status and returns the result:
// - item 3 "Y": success; returns item 4 as a number in [0, INT_MAX], or -1 when item 4
//   is no such number (callers that need a count or an order number treat -1 as a
//   damaged answer);
// - item 3 "N": a refusal; 0 with error id item 4 (kRefusalWithoutCode when item 4 is 0
//   or no number) and text item 5;
// - anything else, or fewer than five items: 0 with kMalformedReply (the reply's text
//   in the status text). Only "Y" is success.
int read_reply(const char* reply, AnswerStatus& status);

// Reads a reply to a fetch (function 0): true when it is a record ("A", station, "0",
// then the record's items, item 3 not "N"). A refusal ("N": no more records) sets its
// error as read_reply does; any other text is no record (kMalformedReply).
bool read_record(const char* reply, AnswerStatus& status);

// Reads the items of one B2C text (a reply, a record or a push) with the checked number
// reader (adapters/skeleton/text_number.h). The first item that is not what its field
// needs marks the text damaged; every later read still returns a value (0), so a caller
// reads all fields and checks Damaged() once.
class ItemReader {
 public:
  explicit ItemReader(const char* text) { items_.Split(text ? text : "", '|'); }
  int Count() const { return items_.GetCount(); }
  // Item i (" " when missing) and its first character.
  const char* Item(int i) const { return items_.GetItem(i); }
  char Letter(int i) const { return items_.GetItem(i)[0]; }
  // Item i without its surrounding blanks.
  std::string Trimmed(int i) const;
  // A required integer in [min, max].
  int Int(int i, int min = 0, int max = INT_MAX);
  // An integer in [min, max], 0 when the item is blank.
  int OptionalInt(int i, int min = 0, int max = INT_MAX);
  // A required finite number.
  double Number(int i);
  // A finite number, 0 when the item is blank.
  double OptionalNumber(int i);
  // A required text: damaged when blank.
  std::string RequiredText(int i);
  // Marks the text damaged at item i (the caller's own check failed).
  void MarkDamaged(int i);
  bool Damaged() const { return damaged_item_ >= 0; }
  // "item <i> [<text>]" of the first damaged item, for the log.
  std::string Damage() const;

 private:
  CSList items_;
  int damaged_item_ = -1;
};

// False (and one log line naming the record, the damaged item and the whole text) when
// the reader found the text damaged: such a record is never posted.
bool record_usable(const ItemReader& reader, const char* what, const char* text);

// Copies item text into a fixed field, cut to at most max bytes (and the field's width)
// on a GBK character boundary.
template <size_t N>
void copy_item(char (&field)[N], const std::string& item, size_t max = N - 1);

// The library's text for a code, cut to kStatusTextMax bytes on a character boundary.
std::string library_error_text(const KsB2cFunctions& functions, int code);

// A GBK text cut to at most max bytes, never inside a character.
std::string cut_text(const std::string& gbk, size_t max);

template <size_t N>
void copy_item(char (&field)[N], const std::string& item, size_t max) {
  copy_field(field, cut_text(item, max < N - 1 ? max : N - 1).c_str());
}

}  // namespace b2c
