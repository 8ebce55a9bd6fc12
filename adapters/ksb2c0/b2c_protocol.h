// The Kingstar B2C text protocol: the request texts the adapter sends and the reading of
// the replies. Texts are GBK, fields separated by '|'. A request is "R", the station
// (the first MAC address without '-'), one blank, the function number, then the
// function's fields; every function but the login starts them with the login head
// (an empty field, "other#C#", the account, the password).
#pragma once

#include <string>

#include "adapters/ksb2c0/ksb2c_functions.h"

namespace b2c {

// Error id of a reply with fewer than five items.
constexpr int kMalformedReply = -8005;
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

// The request text as the log shows it: the password field (item 7, both for the login
// and for every login head) written as a fixed "******".
std::string masked_request(const std::string& request);

// Reads a reply the library delivered with code 0 into status and returns the result:
// item 4 as a number when item 3 is not "N"; 0 with error id item 4 and text item 5 when
// item 3 is "N"; 0 with kMalformedReply when the reply has fewer than five items.
int read_reply(const char* reply, AnswerStatus& status);

// The library's text for a code, cut to kStatusTextMax bytes on a character boundary.
std::string library_error_text(const KsB2cFunctions& functions, int code);

// A GBK text cut to at most max bytes, never inside a character.
std::string cut_text(const std::string& gbk, size_t max);

}  // namespace b2c
