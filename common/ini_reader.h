// INI files with the Windows profile rules: sections and keys case-insensitive, the
// first matching key wins, values trimmed, quotes around a whole value removed, read
// fresh from the file on every call. Writes keep every other line, keep the file's
// mode, are serialised within the process and replace the file atomically.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Reads [section] key from path; default_value when the file, section or key is missing.
// At most size-1 characters are written to out, which is always terminated. Returns the
// number of characters written.
int get_profile_string(const char* section, const char* key, const char* default_value,
                       char* out, int size, const char* path);
std::string get_profile_string(const char* section, const char* key,
                               const char* default_value, const char* path);
// The leading decimal number of the value (optionally signed); default_value when the
// key is missing.
int get_profile_int(const char* section, const char* key, int default_value, const char* path);
// Sets [section] key=value (creating the section or the file). A null value removes the
// key. Returns false when the file cannot be written.
bool write_profile_string(const char* section, const char* key, const char* value,
                          const char* path);

class IniReader {
 public:
  IniReader();
  ~IniReader();
  void Clear();
  // Stores the path (at most 1023 characters). Returns true.
  bool SetFile(const char* path);
  const char* File() const { return path_; }
  int ReadInt(const char* section, const char* key, int default_value) const;
  int ReadString(const char* section, const char* key, const char* default_value, char* out,
                 int size) const;
  char* ReadStringTrim(const char* section, const char* key, const char* default_value,
                       char* out, int size) const;

 private:
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections_;
  char path_[1024];
};
