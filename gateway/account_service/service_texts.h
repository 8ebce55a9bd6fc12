// The account service's text records: the '|'-separated requests the service thread
// sends and the replies it turns back into st_cpack records.
//
// Texts are GBK bytes and numbers decimal. Replies are split byte-wise on '|' with CSList
// (items counted from 0: item 0 is the leading "R", item 1 the type, item 2 the error
// number, item 3 the last flag, item 4 the message); a missing item reads as " ".
// Everything here is pure: no I/O except write_config_push.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/st_cpack.h"

// The client version sent in records 1000, 1001 and 1004.
constexpr int kClientVersion = 20160622;
// error_id of the reply the thread itself gives a request it refuses to send.
constexpr int kLocalRefusalError = -1;

// The values the service thread adds to requests; none of them may hold '|'.
struct ClientStation {
  std::string local_ip;    // "a.b.c.d"
  std::string mac_list;    // "00-1A-2B-3C-4D-5E,..."
  std::string station_id;  // this machine's host name
  int client_version = kClientVersion;
};

enum class RequestText {
  kReady,             // *text holds the record
  kNotARequest,       // a type the service does not take: drop the record
  kDelimiterInField,  // a text field holds '|', which would shift the service's items
};

// Builds the text record of a request of type 1000, 1001, 1002, 1003, 1004 or 2002.
// saved_login is the last 1001 request sent (records 1000, 1002 and 1003 take the user or
// the password from it). Fixed-width fields are read with their width as the limit.
RequestText format_service_request(const st_cpack& request, const st_cpack& saved_login,
                                   int session_id, const ClientStation& station, std::string* text);

// Fills *reply with the answer a request gets when the thread refuses it: the request's
// type, account and rid, error_id kLocalRefusalError, the last of its answers, and
// message_utf8 (converted to GBK) in vsmess.
void make_local_refusal(const st_cpack& request, const char* message_utf8, st_cpack* reply);

// What a reply carries beside its record.
struct ReplyExtras {
  bool has_session = false;  // a 1001 reply: the thread's session id becomes session_id
  int session_id = 0;        // item 5 of a good 1001 reply, 0 after a refused one
  bool is_push = false;      // a good 2003 reply: push_key=push_value goes into config.ini
  std::string push_key;      // item 4
  std::string push_value;    // the whole text after the key's '|' (it may hold '|')
};

// Builds the reply record from a deciphered text: all zero, rt (item 1), error_id (item 2),
// more = 1 unless item 3 is 1, rec_count 1, rid, vsmess (item 4), and the fields of a good
// 1001 or 2002 reply. Items are cut to their fields on a character boundary. false when
// item 1 is not a service type (1..9999): such a text must not reach the fan-out.
bool parse_service_reply(const std::string& text, uint32_t rid, st_cpack* reply,
                         ReplyExtras* extras);

// The request id carried as a correlation id: its leading decimal digits (at most 31
// characters are read); 0 when there are none.
uint32_t parse_correlation_id(std::string_view id);

enum class PushCheck {
  kAccepted,
  kEmptyKey,         // the key is missing or blank
  kKeyBreaksFile,    // CR, LF, '=', '[' or ']' in the key
  kValueBreaksLine,  // CR or LF in the value
};
// Whether a pushed setting may be written into config.ini.
PushCheck check_config_push(std::string_view key, std::string_view value);
const char* describe(PushCheck check);

// Writes key=value into [APP], [ESHQ] and [ZDHQ] of ini_path (each write atomic). The
// caller checks the pair with check_config_push first. false when a write failed.
bool write_config_push(const std::string& key, const std::string& value,
                       const std::string& ini_path);

// A GBK text as UTF-8 for the log, control characters shown as '?'.
std::string loggable(std::string_view gbk);
