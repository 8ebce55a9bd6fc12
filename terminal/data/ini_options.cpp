/*
 * Loads the terminal's settings from an INI file into TIniOptions and writes part of them back.
 * The file holds GBK and the program UTF-8, so texts are converted in both directions. The typed
 * readers rest on read_raw, which tells a missing key from a stored one, and fall back to the
 * defaults listed in ReadOptions. WriteOptions covers fewer keys than are read; the SUB section,
 * for one, is not written.
 */
#include "terminal/data/ini_options.h"

#include <charconv>

#include "common/gbk.h"
#include "common/ini_reader.h"

namespace {

// A key whose value cannot be a default: tells a missing key from any stored value.
constexpr const char* kAbsent = "\x01";

// Leaves out untouched when the key is missing, so callers must test the result before using it.
bool read_raw(const std::string& path, const char* section, const char* key, std::string* out) {
  std::string value = get_profile_string(section, key, kAbsent, path.c_str());
  if (value == kAbsent) return false;
  *out = std::move(value);
  return true;
}

std::string read_text(const std::string& path, const char* section, const char* key,
                      const char* default_value) {
  std::string raw;
  // Only a missing key brings the default: an ITEMS value read as empty stays empty and does not
  // become *.
  if (!read_raw(path, section, key, &raw)) return default_value;
  return gbk_to_utf8(raw);
}

int read_int(const std::string& path, const char* section, const char* key, int default_value) {
  std::string raw;
  if (!read_raw(path, section, key, &raw) || raw.empty()) return default_value;
  const char* begin = raw.data();
  const char* end = raw.data() + raw.size();
  // from_chars accepts no leading plus, so it is stepped over by hand: +5 gives 5, +-5 is turned
  // away here, and a lone + fails below on the empty range.
  if (*begin == '+' && ++begin != end && *begin == '-') return default_value;
  int value = 0;
  auto [stop, error] = std::from_chars(begin, end, value);
  // The whole text must be a number that fits an int: 12x stops early and 99999999999 overflows,
  // and both give the default.
  if (error != std::errc() || stop != end || begin == end) return default_value;
  return value;
}

// Any non-zero number is true, so 2 or -1 counts as set. A word such as true is not a number and
// leaves the default.
bool read_bool(const std::string& path, const char* section, const char* key, bool default_value) {
  return read_int(path, section, key, default_value ? 1 : 0) != 0;
}

bool write_text(const std::string& path, const char* section, const char* key,
                const std::string& utf8) {
  return write_profile_string(section, key, utf8_to_gbk(utf8).c_str(), path.c_str());
}

bool write_int(const std::string& path, const char* section, const char* key, int value) {
  return write_profile_string(section, key, std::to_string(value).c_str(), path.c_str());
}

}  // namespace

void TIniOptions::ReadOptions(const std::string& path) {
  investor_id = read_text(path, "FUTURES", "INVESTOR_ID", "");
  // Kept as raw bytes, without the conversion the texts get, because converting could change the
  // key.
  cipher_key = [&] {
    std::string raw;
    return read_raw(path, "FUTURES", "CIPHERKEY", &raw) ? raw : std::string("QWPZX");
  }();
  confirm = read_bool(path, "APP", "CONFIRM1", false);
  default_size = read_int(path, "APP", "DEFAULTSIZE", 1);
  single_click = read_bool(path, "APP", "SINGLECLICK", true);
  main_instrument = read_text(path, "APP", "MAININSTRUMENT", "");
  jzjy = read_bool(path, "APP", "JZJY", false);
  skin = read_text(path, "APP", "SKIN", "");
  server_name = read_text(path, "APP", "SVRNAME", "");
  auto_login = read_bool(path, "APP", "AUTO", false);
  admin = read_bool(path, "APP", "ADMIN", false);
  check_instruments = read_bool(path, "APP", "CHECKINST", false);
  gd = read_bool(path, "APP", "GD", false);
  celue = read_bool(path, "APP", "CELUE", false);
  title = read_text(path, "APP", "TITLE", "对冲交易");
  check_position = read_bool(path, "APP", "CHECKPOS", false);
  app_version = read_int(path, "APP", "APPVer", 1);
  default_md_fronts = read_text(path, "APP", "DEFAULTMDFRONTS", "");
  receive = read_bool(path, "SUB", "RECV", false);
  server_ip = read_text(path, "SUB", "SERVERIP", "127.0.0.1");
  port = read_int(path, "SUB", "PORT", 19000);
  items = read_text(path, "SUB", "ITEMS", "*");
}

// The &= does not short-circuit, so one failed write does not keep the later keys from being
// tried. On false, some keys may already have been stored.
bool TIniOptions::WriteOptions(const std::string& path) const {
  bool ok = true;
  ok &= write_text(path, "FUTURES", "INVESTOR_ID", investor_id);
  // Flags are stored as 1 or 0, the numeric form read_bool needs to read them back.
  ok &= write_int(path, "APP", "CONFIRM1", confirm ? 1 : 0);
  ok &= write_int(path, "APP", "DEFAULTSIZE", default_size);
  ok &= write_int(path, "APP", "SINGLECLICK", single_click ? 1 : 0);
  ok &= write_text(path, "APP", "MAININSTRUMENT", main_instrument);
  ok &= write_int(path, "APP", "JZJY", jzjy ? 1 : 0);
  ok &= write_text(path, "APP", "SKIN", skin);
  ok &= write_text(path, "APP", "SVRNAME", server_name);
  ok &= write_int(path, "APP", "AUTO", auto_login ? 1 : 0);
  ok &= write_int(path, "APP", "APPVer", app_version);
  return ok;
}
