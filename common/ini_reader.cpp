#include "common/ini_reader.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "common/atomic_file.h"
#include "common/gbk.h"
#include "common/text_helpers.h"

namespace {

// ---------------------------------------------------------------------------------------
// Parsing. A file is a run of lines ended by LF (a CR before it belongs to the ending).
// Texts are bytes: GBK passes through unchanged.

inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim_view(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

enum class LineKind { kOther, kSection, kKey };

struct Line {
  size_t begin = 0;   // offset of the line in the file
  size_t length = 0;  // bytes before the line ending
  size_t full = 0;    // bytes including the line ending
  LineKind kind = LineKind::kOther;
  std::string_view name;    // section or key name, trimmed
  std::string_view value;   // key value, trimmed (quotes still on)
  size_t value_offset = 0;  // offset in the line where the replaceable value starts
};

Line classify(std::string_view content, size_t begin, size_t length, size_t full) {
  Line line;
  line.begin = begin;
  line.length = length;
  line.full = full;
  std::string_view text = content.substr(begin, length);
  std::string_view body = trim_view(text);
  if (body.empty() || body[0] == ';') return line;
  if (body[0] == '[') {
    size_t close = body.rfind(']');
    if (close == std::string_view::npos) return line;
    line.kind = LineKind::kSection;
    line.name = trim_view(body.substr(1, close - 1));
    return line;
  }
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return line;
  std::string_view key = trim_view(text.substr(0, eq));
  if (key.empty()) return line;
  line.kind = LineKind::kKey;
  line.name = key;
  size_t value_start = eq + 1;
  while (value_start < text.size() && (text[value_start] == ' ' || text[value_start] == '\t')) {
    ++value_start;
  }
  line.value_offset = value_start;
  line.value = trim_view(text.substr(eq + 1));
  return line;
}

std::vector<Line> split_lines(std::string_view content) {
  std::vector<Line> lines;
  size_t pos = 0;
  // A UTF-8 byte order mark before the first line is not part of it (a writer keeps it).
  if (content.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    size_t end = nl == std::string_view::npos ? content.size() : nl;
    size_t full_end = nl == std::string_view::npos ? content.size() : nl + 1;
    size_t length = end - pos;
    if (length > 0 && content[pos + length - 1] == '\r') --length;
    lines.push_back(classify(content, pos, length, full_end - pos));
    pos = full_end;
  }
  return lines;
}

// The quotes around a whole value go, as on the original platform.
std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool read_file(const char* path, std::string& content, bool* missing) {
  content.clear();
  if (missing) *missing = false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT;
    return false;
  }
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// Finds [section] key in content; first match wins for both.
bool find_value(std::string_view content, std::string_view section, std::string_view key,
                std::string_view* value) {
  bool in_section = false;
  for (const Line& line : split_lines(content)) {
    if (line.kind == LineKind::kSection) {
      // The first matching section is the one that counts.
      if (in_section) return false;
      in_section = equal_nocase(line.name, section);
    } else if (in_section && line.kind == LineKind::kKey && equal_nocase(line.name, key)) {
      *value = unquote(line.value);
      return true;
    }
  }
  return false;
}

// The value of [section] key, or false when the file, section or key is missing.
bool lookup(const char* section, const char* key, const char* path, std::string& content,
            std::string_view* value) {
  if (!section || !key || !path) return false;
  if (!read_file(path, content, nullptr)) return false;
  return find_value(content, trim_view(section), trim_view(key), value);
}

// Copies text into out (size bytes), cut on a GBK character boundary; returns its length.
int copy_out(std::string_view text, char* out, int size) {
  if (!out || size <= 0) return 0;
  size_t n = gbk_boundary(text.data(), text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

std::string_view default_text(const char* default_value) {
  std::string_view text = default_value ? default_value : "";
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// ---------------------------------------------------------------------------------------
// Writing.

// Serialises the writers of this copy of the common library. Writers in other
// libraries of the process, and in other processes, are kept out by the flock below.
std::mutex g_writer_mutex;

// Holds an exclusive flock on the folder of the file while alive. The folder, not the
// file: the file is replaced by rename, and a lock on the old inode would not stop a
// writer that opened the new one.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

bool has_line_break(std::string_view text) {
  return text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos;
}

// The file the path names; a link is followed so that it stays a link.
std::string resolve_target(const char* path) {
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(path, nullptr);
    if (real) {
      std::string target = real;
      std::free(real);
      return target;
    }
  }
  return path;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Returns the edited content, or false when nothing changes.
bool edit_content(const std::string& content, std::string_view section, const char* key,
                  const char* value, std::string& edited) {
  std::vector<Line> lines = split_lines(content);
  std::string_view newline = "\n";
  if (!lines.empty() && lines.front().full >= lines.front().length + 2) newline = "\r\n";

  // The first section of that name and the lines that belong to it.
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == LineKind::kSection && equal_nocase(lines[i].name, section)) {
      header = i;
      break;
    }
  }
  size_t section_end = lines.size();
  if (header < lines.size()) {
    for (size_t i = header + 1; i < lines.size(); ++i) {
      if (lines[i].kind == LineKind::kSection) {
        section_end = i;
        break;
      }
    }
  }
  auto line_text = [&](size_t i) {
    return std::string_view(content).substr(lines[i].begin, lines[i].full);
  };
  std::string_view key_name = key ? trim_view(key) : std::string_view();

  if (header == lines.size()) {
    if (!key || !value) return false;  // nothing to remove
    // A new section goes to the end of the file, after a blank line.
    edited = content;
    if (!lines.empty()) {
      if (edited.back() != '\n') edited += newline;
      const Line& last = lines.back();
      if (!trim_view(std::string_view(content).substr(last.begin, last.length)).empty()) {
        edited += newline;
      }
    }
    edited.append("[").append(section).append("]").append(newline);
    edited.append(key_name).append("=").append(value).append(newline);
    return true;
  }

  // Everything before the first line (a byte order mark) stays.
  edited.assign(content, 0, lines.front().begin);

  if (!key) {  // the whole section goes
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i < header || i >= section_end) edited.append(line_text(i));
    }
    return true;
  }

  // The first line of the key, else the section's last key line (or its header), after
  // which a new key goes; comments and blank lines that end the section stay below it.
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t found = kNone;
  size_t last_key = header;
  for (size_t i = header + 1; i < section_end; ++i) {
    if (lines[i].kind != LineKind::kKey) continue;
    if (equal_nocase(lines[i].name, key_name)) {
      found = i;
      break;
    }
    last_key = i;
  }
  if (found == kNone && !value) return false;  // nothing to remove

  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (i == found) {
      if (!value) continue;  // the key goes
      std::string_view text = line_text(i);
      edited.append(text.substr(0, line.value_offset));
      edited.append(value);
      edited.append(text.substr(line.length));  // the line's own ending
      continue;
    }
    edited.append(line_text(i));
    if (found == kNone && i == last_key) {
      if (line.full == line.length) edited += newline;  // the file ended without one
      edited.append(key_name).append("=").append(value);
      edited += newline;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The profile functions.

int get_profile_string(const char* section, const char* key, const char* default_value, char* out,
                       int size, const char* path) {
  if (!out || size <= 0) return 0;
  std::string content;
  std::string_view value;
  if (!lookup(section, key, path, content, &value)) value = default_text(default_value);
  return copy_out(value, out, size);
}

std::string get_profile_string(const char* section, const char* key, const char* default_value,
                               const char* path) {
  std::string content;
  std::string_view value;
  if (!lookup(section, key, path, content, &value)) value = default_text(default_value);
  return std::string(value);
}

int get_profile_int(const char* section, const char* key, int default_value, const char* path) {
  std::string content;
  std::string_view value;
  // An empty value counts as missing, as on the original platform.
  if (!lookup(section, key, path, content, &value) || value.empty()) return default_value;
  size_t i = 0;
  bool negative = false;
  if (value[0] == '-' || value[0] == '+') {
    negative = value[0] == '-';
    ++i;
  }
  long long number = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    number = number * 10 + (value[i] - '0');
    if (number > static_cast<long long>(INT_MAX) + 1) break;  // saturates below
  }
  if (negative) number = -number;
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

bool write_profile_string(const char* section, const char* key, const char* value,
                          const char* path) {
  if (!section || !path || !*path) return false;
  std::string_view section_name = trim_view(section);
  // A text that would change the file's structure is refused rather than written.
  if (has_line_break(section_name) || section_name.find(']') != std::string_view::npos) {
    return false;
  }
  if (key) {
    std::string_view key_name = trim_view(key);
    if (key_name.empty() || has_line_break(key_name) ||
        key_name.find('=') != std::string_view::npos || key_name[0] == '[' || key_name[0] == ';') {
      return false;
    }
  }
  if (value && has_line_break(value)) return false;

  std::lock_guard<std::mutex> process_lock(g_writer_mutex);
  std::string target = resolve_target(path);
  FolderLock folder_lock(folder_of(target));

  std::string content;
  bool missing = false;
  mode_t mode = 0644;
  if (read_file(target.c_str(), content, &missing)) {
    struct stat st;
    if (stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  } else if (!missing) {
    return false;  // unreadable: never replace what we could not read
  }
  std::string edited;
  if (!edit_content(content, section_name, key, value, edited) || edited == content) {
    return true;  // nothing changes: the file is left alone
  }
  return write_file_atomically(target, edited, mode);
}

// ---------------------------------------------------------------------------------------
// IniReader

IniReader::IniReader() { path_[0] = '\0'; }

IniReader::~IniReader() { Clear(); }

void IniReader::Clear() { sections_.clear(); }

bool IniReader::SetFile(const char* path) {
  copy_text_bounded(path_, sizeof(path_), path ? path : "");
  return true;
}

int IniReader::ReadInt(const char* section, const char* key, int default_value) const {
  return get_profile_int(section, key, default_value, path_);
}

int IniReader::ReadString(const char* section, const char* key, const char* default_value,
                          char* out, int size) const {
  get_profile_string(section, key, default_value, out, size, path_);
  return 0;
}

char* IniReader::ReadStringTrim(const char* section, const char* key, const char* default_value,
                                char* out, int size) const {
  ReadString(section, key, default_value, out, size);
  if (out && size > 0) trim_blanks(out);
  return out;
}
