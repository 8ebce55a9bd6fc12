/*
 * Converts between st_cpack records and the service's '|'-separated texts, and handles the
 * settings the service pushes. Requests are checked for stray delimiters before a RecordBuilder
 * joins their fields. Replies are split into items, which fill the record, while a session id or
 * pushed setting leaves through ReplyExtras for the caller to apply. A pushed pair has to pass
 * check_config_push before write_config_push stores it. No state is kept between calls, so the
 * saved login and session id are passed in.
 */
#include "gateway/account_service/service_texts.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/gbk.h"
#include "common/ini_reader.h"
#include "common/string_list.h"
#include "gateway/type_codes.h"

namespace {

// Takes the width from the array type, so a field filled to its last byte without a NUL is still
// read within bounds.
template <size_t N>
std::string_view field(const char (&text)[N]) {
  return std::string_view(text, strnlen(text, N));
}

// Joins items with '|' behind the leading "R".
class RecordBuilder {
 public:
  RecordBuilder& add(std::string_view item) {
    text_ += '|';
    text_.append(item);
    return *this;
  }
  RecordBuilder& add(int number) { return add(std::to_string(number)); }
  // Moves the text out, so the builder is finished after this call.
  std::string take() { return std::move(text_); }

 private:
  std::string text_ = "R";
};

// The search is byte-wise, like the splitting of replies. A GBK character whose second byte is
// 0x7C therefore counts as a delimiter too.
bool holds_delimiter(std::initializer_list<std::string_view> items) {
  for (std::string_view item : items) {
    if (item.find('|') != std::string_view::npos) return true;
  }
  return false;
}

// Copies a reply item into a fixed text field, cut to the field on a character boundary.
template <size_t N>
void put_item(char (&dest)[N], const char* item) {
  const size_t len = std::strlen(item);
  // At most N - 1 bytes are kept so the NUL fits; the boundary may fall one byte earlier rather
  // than split a two-byte character.
  const size_t keep = gbk_boundary(item, len, N - 1);
  std::memcpy(dest, item, keep);
  dest[keep] = '\0';
}

// The leading number of an item (sign and digits after blanks), saturated; 0 when none.
long long item_number(const char* item) {
  errno = 0;
  const long long value = std::strtoll(item, nullptr, 10);
  return errno == ERANGE ? (value < 0 ? LLONG_MIN : LLONG_MAX) : value;
}

// Clamps instead of truncating: 4294967296 becomes INT_MAX, where a plain cast could yield 0,
// which reads as success in an error number.
int item_int(const char* item) {
  const long long value = item_number(item);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The text after the n-th '|' (n counted from 1); empty when there are fewer.
std::string after_delimiter(const std::string& text, int n) {
  // For "R|2003|0|1|KEY|a|b" and n = 5 the search stops behind KEY's delimiter and returns "a|b".
  size_t pos = 0;
  for (int seen = 0; seen < n; ++seen) {
    pos = text.find('|', pos);
    if (pos == std::string::npos) return "";
    ++pos;
  }
  return text.substr(pos);
}

}  // namespace

// Each case checks its text fields before adding them, since a name such as "a|b" would become two
// items and shift all later ones. The station's strings are not checked here; the caller
// guarantees them. *text is written only on kReady, so after the other results it keeps its old
// content.
RequestText format_service_request(const st_cpack& request, const st_cpack& saved_login,
                                   int session_id, const ClientStation& station,
                                   std::string* text) {
  const st_cpack_body& body = request.body;
  const st_cpack_body& saved = saved_login.body;
  RecordBuilder record;
  switch (request.rt) {
    case TID_SvcLogout:
      if (holds_delimiter({field(body.sname), field(saved.sname2)}))
        return RequestText::kDelimiterInField;
      // The name comes from the request but sname2 from the saved login, so a logout depends on
      // the login record having been kept.
      record.add(1000).add(session_id).add(field(body.sname)).add(field(saved.sname2)).add(0);
      record.add(station.client_version).add(station.local_ip).add(station.mac_list);
      record.add(station.station_id);
      break;
    case TID_SvcLogin:
      if (holds_delimiter({field(body.sname), field(body.sname2)}))
        return RequestText::kDelimiterInField;
      record.add(1001).add(session_id).add(field(body.sname)).add(field(body.sname2)).add(0);
      record.add(station.client_version).add(station.local_ip).add(station.mac_list);
      record.add(station.station_id);
      break;
    case TID_SvcSaveServer:
      if (holds_delimiter({field(saved.sname), field(body.scusttypes), field(body.sbankname),
                           field(body.sbankname2), field(body.scert_addr), field(body.ssectypes),
                           field(body.vsvarstr0), field(body.vsvarstr1), field(body.vsvarstr2)}))
        return RequestText::kDelimiterInField;
      // Here and in 1003 the success value stands before the session id, unlike in the other
      // records. The user name is the saved login's.
      record.add(1002).add(request.success).add(session_id).add(field(saved.sname));
      record.add(field(body.scusttypes)).add(field(body.sbankname)).add(field(body.sbankname2));
      record.add(field(body.scert_addr)).add(field(body.ssectypes)).add(field(body.vsvarstr0));
      record.add(field(body.vsvarstr1)).add(field(body.vsvarstr2));
      break;
    case TID_SvcDeleteServer:
      if (holds_delimiter({field(saved.sname), field(body.scusttypes)}))
        return RequestText::kDelimiterInField;
      record.add(1003).add(request.success).add(session_id).add(field(saved.sname));
      record.add(field(body.scusttypes));
      break;
    case TID_SvcPasswordUpdate:
      if (holds_delimiter({field(body.sname), field(body.sname2), field(body.sall_name)}))
        return RequestText::kDelimiterInField;
      record.add(1004).add(session_id).add(field(body.sname)).add(field(body.sname2)).add(0);
      record.add(station.client_version).add(station.local_ip).add(station.mac_list);
      record.add(station.station_id).add(field(body.sall_name));
      break;
    case TID_SvcQryServer:
      if (holds_delimiter({field(body.sname)})) return RequestText::kDelimiterInField;
      record.add(2002).add(session_id).add(field(body.sname));
      break;
    default:
      return RequestText::kNotARequest;
  }
  *text = record.take();
  return RequestText::kReady;
}

void make_local_refusal(const st_cpack& request, const char* message_utf8, st_cpack* reply) {
  // The request is read after this, so reply must not be the same object.
  std::memset(reply, 0, sizeof *reply);
  reply->rt = request.rt;
  reply->error_id = kLocalRefusalError;
  reply->more = 0;
  reply->rec_count = 1;
  reply->rid = request.rid;
  std::memcpy(reply->account, request.account, sizeof reply->account);
  reply->account[sizeof reply->account - 1] = '\0';
  put_gbk(reply->body.vsmess, message_utf8);
}

bool parse_service_reply(const std::string& text, uint32_t rid, st_cpack* reply,
                         ReplyExtras* extras) {
  *extras = ReplyExtras();
  std::memset(reply, 0, sizeof *reply);
  CSList items;
  items.Split(text.c_str(), '|');
  // A missing item reads as " ", which converts to 0, so an empty or cut-off text is refused by
  // the range check.
  const long long type = item_number(items.GetItem(1));
  if (type < 1 || type >= 10000) return false;

  reply->rt = static_cast<uint32_t>(type);
  reply->error_id = item_int(items.GetItem(2));
  // Anything but 1 means more answers follow, including a missing item.
  reply->more = item_number(items.GetItem(3)) == 1 ? 0 : 1;
  reply->rec_count = 1;
  reply->rid = rid;
  st_cpack_body& body = reply->body;
  put_item(body.vsmess, items.GetItem(4));

  if (reply->rt == TID_SvcLogin) {
    // Set for a refused login as well, so that the caller replaces an old session id with 0.
    extras->has_session = true;
    if (reply->error_id == 0) {
      extras->session_id = item_int(items.GetItem(5));
      body.lcert_code = extras->session_id;
      put_item(body.sname, items.GetItem(6));
    }
    return true;
  }
  if (reply->error_id != 0) return true;
  if (reply->rt == TID_SvcQryServer) {
    // Item 4 was already copied to vsmess as the message; in a good 2002 reply it is also the
    // first data field.
    put_item(body.scusttypes, items.GetItem(4));
    put_item(body.sbankname, items.GetItem(5));
    put_item(body.sbankname2, items.GetItem(6));
    put_item(body.scert_addr, items.GetItem(7));
    put_item(body.ssectypes, items.GetItem(8));
    put_item(body.vsvarstr0, items.GetItem(9));
    put_item(body.vsvarstr1, items.GetItem(10));
    put_item(body.vsvarstr2, items.GetItem(11));
  } else if (reply->rt == TID_SvcConfigPush) {
    extras->is_push = true;
    extras->push_key = items.GetItem(4);
    // Taken from the raw text because the split items would cut a value at its first '|'.
    extras->push_value = after_delimiter(text, 5);
  }
  return true;
}

uint32_t parse_correlation_id(std::string_view id) {
  if (id.size() > 31) id = id.substr(0, 31);
  uint64_t value = 0;
  for (char c : id) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Stopping here keeps value below 2^32 before each multiplication, so the 64-bit sum cannot
    // overflow. "12a" gives 12, and "4294967296" gives 4294967295.
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

PushCheck check_config_push(std::string_view key, std::string_view value) {
  // This also catches a push without a key, whose missing item arrives as " ".
  if (key.find_first_not_of(" \t") == std::string_view::npos) return PushCheck::kEmptyKey;
  // These characters could end the line, split the pair early or look like a section header. The
  // test is byte-wise, so a GBK character with '[' or ']' as its second byte is refused as well.
  if (key.find_first_of("\r\n=[]") != std::string_view::npos) return PushCheck::kKeyBreaksFile;
  if (value.find_first_of("\r\n") != std::string_view::npos) return PushCheck::kValueBreaksLine;
  return PushCheck::kAccepted;
}

const char* describe(PushCheck check) {
  switch (check) {
    case PushCheck::kAccepted:
      return "accepted";
    case PushCheck::kEmptyKey:
      return "the key is empty";
    case PushCheck::kKeyBreaksFile:
      return "the key holds a line break, '=', '[' or ']'";
    case PushCheck::kValueBreaksLine:
      return "the value holds a line break";
  }
  return "?";
}

bool write_config_push(const std::string& key, const std::string& value,
                       const std::string& ini_path) {
  // A failure does not stop the loop, so false can mean that some sections already hold the new
  // value.
  bool written = true;
  for (const char* section : {"APP", "ESHQ", "ZDHQ"}) {
    if (!write_profile_string(section, key.c_str(), value.c_str(), ini_path.c_str()))
      written = false;
  }
  return written;
}

std::string loggable(std::string_view gbk) {
  std::string text = gbk_to_utf8(gbk);
  for (char& c : text) {
    // Checked after conversion, when the bytes of multi-byte UTF-8 characters are all 0x80 or
    // above. Without the cast a signed char would make them negative and turn them into '?'.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}
