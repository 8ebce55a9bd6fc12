// INI files with the Windows profile rules: sections and keys case-insensitive, the
// first matching key wins, values trimmed, quotes around a whole value removed, read
// fresh from the file on every call. Writes keep every other line, keep the file's
// mode, are serialised within the process and replace the file atomically.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Reads [section] key from path; default_value (less its trailing blanks) when the file,
// section or key is missing. At most size-1 bytes are written to out, cut on a GBK
// character boundary and always terminated. Returns the number of bytes written. Any
// thread; reads the file afresh on every call.
int get_profile_string(const char* section, const char* key, const char* default_value, char* out,
                       int size, const char* path);
std::string get_profile_string(const char* section, const char* key, const char* default_value,
                               const char* path);
// The leading decimal number of the value (optionally signed, saturated); default_value
// when the key is missing or its value empty.
int get_profile_int(const char* section, const char* key, int default_value, const char* path);
// Sets [section] key=value (creating the section or the file), keeping every other line
// byte for byte. A null value removes the key; a null key removes the section. Any
// thread; writers are serialised within the process and, through a lock on the file's
// folder, with other libraries and processes. The file is replaced atomically and keeps
// its mode (new files 0644). Returns false when the file cannot be read or written, or
// when a name or value would break the file's structure (line breaks, '=' in a key, ...).
// Rules in docs/ini-files.md.
bool write_profile_string(const char* section, const char* key, const char* value,
                          const char* path);

class IniReader {
 public:
  IniReader();
  ~IniReader();
  void Clear();
  // Stores the path (at most 1023 characters; null stores an empty path). Returns true.
  bool SetFile(const char* path);
  const char* File() const { return path_; }
  int ReadInt(const char* section, const char* key, int default_value) const;
  // get_profile_string into out; returns 0.
  int ReadString(const char* section, const char* key, const char* default_value, char* out,
                 int size) const;
  // ReadString, then blanks and tabs removed at both ends of out; returns out.
  char* ReadStringTrim(const char* section, const char* key, const char* default_value, char* out,
                       int size) const;

 private:
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections_;
  char path_[1024];
};
