// Text helpers for the broker's own files: the configuration and the replay file.
#pragma once

#include <cctype>
#include <string>

namespace simbroker {

// s without leading and trailing blanks, tabs and line ends.
inline std::string TrimText(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// s with its ASCII letters in lower case (keys and column names are matched this way).
inline std::string LowerText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace simbroker
