/*
 * Picks an account's settings file, checks its mode and reads single values from it. Nothing is
 * kept between calls: the caller stores the chosen path and passes it back as current.
 */
#include "adapters/yswp/ys_config_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/ini_reader.h"
#include "common/log.h"

namespace yswp {

bool is_bare_ini_name(const std::string& name) {
  // The size test keeps size() - 4 from wrapping and refuses ".ini" alone; the match is
  // case-sensitive, so "a.INI" fails.
  if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".ini") != 0) return false;
  return name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

std::string choose_config_file(const std::string& named, const std::string& current,
                               const std::string& account) {
  if (!named.empty()) {
    if (is_bare_ini_name(named)) return "./" + named;
    // A refused name skips the current branch, so the default wins even over a file already in
    // use.
    print_log("[%s] settings file name refused (not a bare .ini name); the default is used",
              account.c_str());
  } else if (!current.empty()) {
    return current;
  }
  std::string own = "./YSConfig_" + account + ".ini";
  if (access(own.c_str(), F_OK) == 0) return own;
  return "./YSConfig.ini";
}

void warn_if_readable_by_others(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  // Mode 0640 warns through its group bit; 0600 does not.
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0)
    print_log("warning: %s is readable by others (mode %03o); it holds secrets and should be 0600",
              path.c_str(), static_cast<unsigned>(st.st_mode & 0777));
}

std::string read_app_value(const std::string& path, const char* key, int size) {
  // size must be at least 1, for the terminating NUL that the return relies on.
  std::vector<char> out(static_cast<size_t>(size), '\0');
  get_profile_string("APP", key, "", out.data(), size, path.c_str());
  return out.data();
}

}  // namespace yswp
