// The per-user settings file of an Esunny account (section [APP]: AppID, Cer, secretKey,
// HQLoginName, HQPassword, AuthCode) in the working folder. The file holds secrets: no
// value is ever logged, only the file's name.
#pragma once

#include <string>

namespace yswp {

// True for a bare file name ending in ".ini": no '/', '\\' or ".." (so never absolute).
bool is_bare_ini_name(const std::string& name);

// The file a connect uses ("./<name>"). A named file (the server entry's scusttypes) is
// taken when it is a bare ".ini" name; another is refused (logged) and the default is
// used. Without a name the reporter keeps current when it has one. The default is
// "./YSConfig_<account>.ini", or "./YSConfig.ini" when that file does not exist.
std::string choose_config_file(const std::string& named, const std::string& current,
                               const std::string& account);

// Logs a warning when the file is readable by group or others (it should be 0600). The
// file is left as its owner wrote it.
void warn_if_readable_by_others(const std::string& path);

// [APP] key of the file ("" when missing), read with at most size-1 bytes.
std::string read_app_value(const std::string& path, const char* key, int size);

}  // namespace yswp
