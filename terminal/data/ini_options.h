// TIniOptions: the terminal's settings in config.ini ([FUTURES], [APP], [SUB]).
//
// config.ini is GBK (docs/ini-files.md); texts here are UTF-8. Reading takes every key
// with its default, so a missing file or key gives the default; writing changes only the
// ten keys the terminal owns and leaves every other line (the gateway's keys, the
// account service's pushed settings, comments) as it was. GUI thread only.
#pragma once

#include <string>

struct TIniOptions {
  // Every field starts zero, false or empty; LoadOptions gives them their values.
  std::string investor_id;         // [FUTURES] INVESTOR_ID: the remembered service user
  bool confirm = false;            // [APP] CONFIRM1
  int default_size = 0;            // [APP] DEFAULTSIZE (1): the ladder's default volume
  bool single_click = false;       // [APP] SINGLECLICK (true): single-click ladder orders
  std::string main_instrument;     // [APP] MAININSTRUMENT
  bool jzjy = false;               // [APP] JZJY
  std::string skin;                // [APP] SKIN
  std::string server_name;         // [APP] SVRNAME: the login dialog's server
  bool auto_login = false;         // [APP] AUTO: the login dialog's "自动"
  bool admin = false;              // [APP] ADMIN: shows the restrictions entry (read only)
  bool check_instruments = false;  // [APP] CHECKINST (read only)
  bool gd = false;                 // [APP] GD (read only)
  bool celue = false;              // [APP] CELUE (read only)
  std::string title;               // [APP] TITLE ("对冲交易", read only)
  bool check_position = false;     // [APP] CHECKPOS (read only)
  int app_version = 0;             // [APP] APPVer (1)
  bool receive = false;            // [SUB] RECV (read only)
  std::string server_ip;           // [SUB] SERVERIP ("127.0.0.1", read only)
  int port = 0;                    // [SUB] PORT (19000, read only)
  std::string items;               // [SUB] ITEMS ("*", read only)
  std::string cipher_key;          // [FUTURES] CIPHERKEY ("QWPZX", read only; bytes as stored)
  std::string default_md_fronts;   // [APP] DEFAULTMDFRONTS ("", read only): "host:port,..."

  // Reads every key of path with its default (a missing file reads as one without keys).
  // Bools: any non-zero whole number is true. An int or bool whose value is not a whole
  // number (digits with an optional sign, in range) takes its default.
  void ReadOptions(const std::string& path);
  // Writes [FUTURES] INVESTOR_ID and [APP] CONFIRM1, DEFAULTSIZE, SINGLECLICK,
  // MAININSTRUMENT, JZJY, SKIN, SVRNAME, AUTO, APPVer, in this order (bools as 1/0),
  // creating the file when it is missing. false when a key could not be written (the
  // file cannot be written, or a text holds a line break); the others are still written.
  bool WriteOptions(const std::string& path) const;

  void LoadOptions(const std::string& path) { ReadOptions(path); }
  bool SaveOptions(const std::string& path) const { return WriteOptions(path); }
};
